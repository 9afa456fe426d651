// The split for one index and for its ends, written once for the portable split (split.cpp)
// and the variants' first indices (fft_kernels_split.h). In an unnamed namespace, as
// everything the variants' units compile (fft_internal.h says why).
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"

namespace fft {
namespace {

// Where the fine and the coarse entry of index m lie in a two-level split table.
inline const double* splitFine(const double* table, Index m) {
  return table + 2 * (m & (kSplitFineEntries - 1));
}
inline const double* splitCoarse(const double* table, Index m) {
  return table + 2 * kSplitFineEntries + 2 * (m >> kSplitFineBits);
}

// (cos, -sin) of 2 pi m / N from a two-level table: coarse times fine.
inline void twoLevelTwiddle(const double* table, Index m, double& c, double& s) {
  const double* f = splitFine(table, m);
  const double* k = splitCoarse(table, m);
  c = k[0] * f[0] - k[1] * f[1];
  s = k[0] * f[1] + k[1] * f[0];
}

// The first pair, the same sum and difference in both directions: X[0] and X[N/2] from Z[0]
// forward, Z2[0] from X[0] and X[N/2] inverse.
inline void splitFirstPair(double* a) {
  const double x = a[0], y = a[1];
  a[0] = x + y;
  a[1] = x - y;
}

// X[m] and X[M-m] over Z[m] and Z[M-m], for 0 < m < N/4 (n = N).
inline void forwardSplitOne(double* a, Index n, Index m, const double* table, bool twoLevel) {
  double* pa = a + 2 * m;
  double* pb = a + n - 2 * m;
  const double ar = pa[0], ai = pa[1], br = pb[0], bi = pb[1];
  if (!twoLevel) {
    const double c = table[2 * m], s = table[2 * m + 1];
    const double u = ai + bi, v = ar - br;
    const double h = u * c + v * s, g = u * s - v * c;
    pa[0] = br + h;
    pa[1] = g - bi;
    pb[0] = ar - h;
    pb[1] = g - ai;
    return;
  }
  double tr, ti;
  twoLevelTwiddle(table, m, tr, ti);
  const double er = (ar + br) * 0.5, ei = (ai - bi) * 0.5;
  const double orr = (ai + bi) * 0.5, oi = (br - ar) * 0.5;
  const double wr = tr * orr - ti * oi, wi = tr * oi + ti * orr;
  pa[0] = er + wr;
  pa[1] = ei + wi;
  pb[0] = er - wr;
  pb[1] = wi - ei;
}

// X[N/4] is the conjugate of Z[N/4].
inline void forwardSplitQuarter(double* a, Index n) { a[n / 2 + 1] = -a[n / 2 + 1]; }

// Z2[m] and Z2[M-m] over X[m] and X[M-m], for 0 < m < N/4.
inline void inverseSplitOne(double* a, Index n, Index m, const double* table, bool twoLevel) {
  double c, s;
  if (!twoLevel) {
    c = table[2 * m];
    s = table[2 * m + 1];
  } else {
    twoLevelTwiddle(table, m, c, s);
  }
  double* pa = a + 2 * m;
  double* pb = a + n - 2 * m;
  const double ar = pa[0], ai = pa[1], br = pb[0], bi = pb[1];
  const double v = ar - br, u = ai + bi;
  const double h = v * s - u * c, g = v * c + u * s;
  const double sr = ar + br, di = ai - bi;
  pa[0] = sr + h;
  pa[1] = di + g;
  pb[0] = sr - h;
  pb[1] = g - di;
}

inline void inverseSplitQuarter(double* a, Index n) {
  a[n / 2] = 2 * a[n / 2];
  a[n / 2 + 1] = -2 * a[n / 2 + 1];
}

}  // namespace
}  // namespace fft
