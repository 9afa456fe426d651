// The variants' transforms of orders 4 and 5 (16 and 32 real values) in registers of two
// complex values from load to store: the half-length complex transform by the radix-4 steps
// of the larger orders, and the split on the same registers. Part of the kernels
// (fft_kernels.h).
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_butterflies.h"
#include "engine/fft_kernels_first_stages.h"
#include "engine/fft_kernels_split.h"

namespace fft {
namespace {

// The tables of N = 16 and 32 real values, made at compile time: the split's one-level
// entries and the radix-4 table of the N/2-point transform (read for 32 only: the first
// stages of 8 points take constants).
template <int N>
struct SmallTables {
  double forwardSplit[N / 2];
  double inverseSplit[N / 2];
  double radix4[6 * (N / 8 + 1)];
};
template <int N>
constexpr SmallTables<N> makeSmallTables() {
  SmallTables<N> t{};
  const SineTable sine{kSineTable32, 32};
  for (int64_t j = 0; j < N / 4; ++j) buildOneLevelSplitEntry(t.forwardSplit, t.inverseSplit, j, N, sine);
  buildRadix4Table(t.radix4, N / 2, sine);
  return t;
}
template <int N>
constexpr SmallTables<N> kSmallTables = makeSmallTables<N>();

constexpr int reverseBits(int k, int bits) {
  int r = 0;
  for (int b = 0; b < bits; ++b) r |= ((k >> b) & 1) << (bits - 1 - b);
  return r;
}

// The M = 2R complex values of v (register k holds positions 2k and 2k + 1 after the bit
// reversal: values rev k and rev k + R) in natural order, register k holding 2k and 2k + 1.
template <class V, bool Inverse, int R>
inline void smallComplexTransform(typename V::T* v) {
  using Tw = typename V::Tw;
  if constexpr (R == 4) {
    firstStagesOf8<V, Inverse>(v[0], v[1], v[2], v[3]);
  } else {
    static_assert(R == 8, "16 or 32 real values");
    const double* w = kSmallTables<32>.radix4;
    Tw tw[2][3];
    for (int h = 0; h < 2; ++h)
      for (int k = 0; k < 3; ++k) tw[h][k] = conjugated<V, Inverse>(V::twiddles(w + 12 * h + 2 * k, 6));
    firstStagesOf16<V, Inverse>(v, tw[0], tw[1]);
  }
}

// The split over the R registers of v in natural order, register k holding the values 2k and
// 2k + 1 of the M = 2R: index m = 2k, 2k + 1 with M - m, whose values are the low pair of
// register R - k and the high pair of R - 1 - k. Index 0 takes the first pair's sum and
// difference and index M/2 its own; out is in natural order as well.
template <class V, bool Inverse, int R>
inline void smallSplit(const typename V::T* v, typename V::T* out) {
  using T = typename V::T;
  const SmallTables<4 * R>& tables = kSmallTables<4 * R>;
  const double* table = Inverse ? tables.inverseSplit : tables.forwardSplit;
  T xm[R / 2], xn[R / 2 + 1];
  for (int k = 0; k < R / 2; ++k) {
    const T bc = V::conj(V::joinPairs(v[(R - k) % R], v[R - 1 - k]));
    if (Inverse)
      inverseSplitRegs<V>(v[k], bc, table, 2 * k, false, xm[k], xn[k]);
    else
      forwardSplitRegs<V>(v[k], bc, table, 2 * k, false, xm[k], xn[k]);
  }
  // X[N/4] = conj Z[N/4]; inverse Z2[N/4] = 2 conj X[N/4].
  xn[R / 2] = Inverse ? V::conj(V::add(v[R / 2], v[R / 2])) : V::conj(v[R / 2]);
  out[0] = V::joinPairs(V::sumAndDifference(v[0]), xm[0]);
  for (int k = 1; k < R / 2; ++k) out[k] = xm[k];
  for (int k = 1; k <= R / 2; ++k) out[R - k] = V::joinPairs(xn[k], xn[k - 1]);
}

template <class V, int R>
inline void storeScaled(double* a, const typename V::T* v, double scale) {
  // Always multiplied (by 1 exactly when unscaled), as in the 32-point transform.
  const typename V::T factor = V::set1(scale);
  for (int k = 0; k < R; ++k) V::store(a + 4 * k, V::mul(v[k], factor));
}

template <class V, int R>
void smallForward(double* a, double scale) {
  using T = typename V::T;
  constexpr int bits = R == 4 ? 2 : 3;
  T v[R], out[R];
  for (int k = 0; k < R; ++k) {
    const int r = reverseBits(k, bits);
    v[k] = V::loadPairs(a + 2 * r, a + 2 * (r + R));
  }
  smallComplexTransform<V, false, R>(v);
  smallSplit<V, false, R>(v, out);
  storeScaled<V, R>(a, out, scale);
}

template <class V, int R>
void smallInverse(double* a, double scale) {
  using T = typename V::T;
  constexpr int bits = R == 4 ? 2 : 3;
  T x[R], z[R], v[R];
  for (int k = 0; k < R; ++k) x[k] = V::load(a + 4 * k);
  smallSplit<V, true, R>(x, z);
  // Into the bit-reversed order: value r of the M lies in register r / 2, value r + R in
  // register r / 2 + R / 2, both in pair r mod 2.
  for (int k = 0; k < R; ++k) {
    const int r = reverseBits(k, bits);
    v[k] = r % 2 == 0 ? V::lowPairs(z[r / 2], z[r / 2 + R / 2]) : V::highPairs(z[r / 2], z[r / 2 + R / 2]);
  }
  smallComplexTransform<V, true, R>(v);
  storeScaled<V, R>(a, v, scale);
}

// Orders 4 and 5 in registers where they hold two complex values and 64-bit code has the
// sixteen registers that order 5 keeps busy; false leaves the order (and narrower registers,
// and 32-bit code) to the portable code.
template <class V, bool Inverse>
bool smallTransformV(double* a, int32_t order, double scale) {
  if constexpr (sizeof(void*) < 8) {
    return false;
  } else if constexpr (V::W == 2) {
    if (order == 4 || order == 5) {
      if (order == 4)
        Inverse ? smallInverse<V, 4>(a, scale) : smallForward<V, 4>(a, scale);
      else
        Inverse ? smallInverse<V, 8>(a, scale) : smallForward<V, 8>(a, scale);
      return true;
    }
    return false;
  } else if constexpr (V::W > 2) {
    return smallTransformV<typename V::Half, Inverse>(a, order, scale);
  } else {
    return false;
  }
}

}  // namespace
}  // namespace fft
