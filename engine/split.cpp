// Between the half-length complex spectrum Z of z[j] = x[2j] + i x[2j+1] and the packed
// spectrum of x, in place: X[m] = E[m] + W_N^m O[m] with E, O the spectra of the even and
// odd samples, taken from Z[m] and Z[M-m].
#include "engine/fft_internal.h"

namespace fft {

void forwardSplitStep(double* a, int32_t order, const double* table) {
  const int64_t n = int64_t{1} << order;
  const int64_t m2 = n / 2;  // M complex points are M * 2 = N/2 * 2 doubles
  const int64_t quarter = n / 4;
  const double z0r = a[0], z0i = a[1];
  a[0] = z0r + z0i;
  a[1] = z0r - z0i;
  if (!twoLevelSplit(order)) {
    for (int64_t m = 1; m < quarter; ++m) {
      double* pa = a + 2 * m;
      double* pb = a + n - 2 * m;
      const double ar = pa[0], ai = pa[1], br = pb[0], bi = pb[1];
      const double c = table[2 * m], s = table[2 * m + 1];
      const double u = ai + bi, v = ar - br;
      const double h = u * c + v * s, g = u * s - v * c;
      pa[0] = br + h;
      pa[1] = g - bi;
      pb[0] = ar - h;
      pb[1] = g - ai;
    }
  } else {
    const double* fine = table;
    const double* coarse = table + 2 * 512;
    for (int64_t m = 1; m < quarter; ++m) {
      const double* f = fine + 2 * (m & 511);
      const double* k = coarse + 2 * (m >> 9);
      const double tr = k[0] * f[0] - k[1] * f[1], ti = k[0] * f[1] + k[1] * f[0];
      double* pa = a + 2 * m;
      double* pb = a + n - 2 * m;
      const double ar = pa[0], ai = pa[1], br = pb[0], bi = pb[1];
      const double er = (ar + br) * 0.5, ei = (ai - bi) * 0.5;
      const double orr = (ai + bi) * 0.5, oi = (br - ar) * 0.5;
      const double wr = tr * orr - ti * oi, wi = tr * oi + ti * orr;
      pa[0] = er + wr;
      pa[1] = ei + wi;
      pb[0] = er - wr;
      pb[1] = wi - ei;
    }
  }
  a[m2 + 1] = -a[m2 + 1];
}

void inverseSplitStep(double* a, int32_t order, const double* table) {
  const int64_t n = int64_t{1} << order;
  const int64_t m2 = n / 2;
  const int64_t quarter = n / 4;
  const bool twoLevel = twoLevelSplit(order);
  const double x0 = a[0], xh = a[1];
  a[0] = x0 + xh;
  a[1] = x0 - xh;
  for (int64_t m = 1; m < quarter; ++m) {
    double c, s;
    if (!twoLevel) {
      c = table[2 * m];
      s = table[2 * m + 1];
    } else {
      const double* f = table + 2 * (m & 511);
      const double* k = table + 2 * 512 + 2 * (m >> 9);
      c = k[0] * f[0] - k[1] * f[1];
      s = k[0] * f[1] + k[1] * f[0];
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
  a[m2] = 2 * a[m2];
  a[m2 + 1] = -2 * a[m2 + 1];
}

}  // namespace fft
