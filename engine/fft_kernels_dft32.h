// The variants' 32-point complex transform of order 6, by the same radix-4 steps as the
// larger ones, on tables made at compile time. Part of the kernels (fft_kernels.h).
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"
#include "engine/fft_kernels_butterflies.h"
#include "engine/fft_kernels_first_stages.h"
#include "engine/fft_kernels_radix4.h"

namespace fft {
namespace {

// The radix-4 table of 32 points (order 6 has none in its context).
struct Radix4Table32 {
  double values[6 * (32 / 4 + 1)];
};
constexpr Radix4Table32 makeRadix4Table32() {
  Radix4Table32 t{};
  buildRadix4Table(t.values, 32, SineTable{kSineTable32, 32});
  return t;
}
constexpr Radix4Table32 kRadix4Table32 = makeRadix4Table32();

// The twiddles of the last stage with two values per register, spread into registers:
// butterflies j and j + 1 (j = 2r) take lane pair 0 and 1 of re[r][k] and im[r][k], k = 0..2
// for W^j, W^2j, W^3j.
struct Spread32 {
  double re[4][3][4], im[4][3][4];
};
constexpr Spread32 makeSpread32() {
  Spread32 t{};
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 3; ++k)
      for (int lane = 0; lane < 4; ++lane) {
        const double* w = kRadix4Table32.values + 12 * r + 6 * (lane / 2) + 2 * k;
        t.re[r][k][lane] = w[0];
        t.im[r][k][lane] = w[1];
      }
  return t;
}
constexpr Spread32 kSpread32 = makeSpread32();

// With two values per register the transform runs in registers from start to end: each
// register is loaded from its two bit-reversed places (position 2k holds x[rev 2k], 2k + 1
// holds x[rev 2k + 16]), so the values are read and written once, and no wide load ever
// meets values just stored in halves.
// The transform of the values at lo (0 to 31) and hi (32 to 63) into v, unscaled, in
// registers of two complex values; register k holds results 2k and 2k + 1.
template <class V, bool Inverse>
inline void dft32Regs(const double* lo, const double* hi, typename V::T* v) {
  using Tw = typename V::Tw;
  static constexpr int8_t kReversed[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  for (int k = 0; k < 16; ++k) v[k] = V::loadPairs(lo + 2 * kReversed[k], hi + 2 * kReversed[k]);
  for (int g = 0; g < 16; g += 4) firstStagesOf8<V, Inverse>(v[g], v[g + 1], v[g + 2], v[g + 3]);
  // The last stage: butterflies j, j + 1 take registers j/2, j/2 + 4, j/2 + 8, j/2 + 12.
  for (int r = 0; r < 4; ++r) {
    Tw w[3];
    for (int k = 0; k < 3; ++k)
      w[k] = conjugated<V, Inverse>(Tw{V::load(kSpread32.re[r][k]), V::load(kSpread32.im[r][k])});
    butterflyRegs<V, Inverse>(v[r], v[r + 4], v[r + 8], v[r + 12], w[0], w[1], w[2]);
  }
}

template <class V, bool Inverse>
void dft32V(double* a, double scale) {
  using T = typename V::T;
  if constexpr (V::W == 2) {
    T v[16];
    dft32Regs<V, Inverse>(a, a + 32, v);
    const T factor = V::set1(scale);
    // Always multiplied (by 1 exactly when unscaled): a plain copy-out would be compiled as a
    // copy from a spilled array, whose wide loads stall on the narrower spills.
    for (int k = 0; k < 16; ++k) V::store(a + 4 * k, V::mul(v[k], factor));
  } else if constexpr (V::W > 2) {
    dft32V<typename V::Half, Inverse>(a, scale);  // 32 values are too few for wider registers
  } else {
    // The bit reversal of five bits as swaps of complex values.
    static constexpr int8_t kSwaps[12][2] = {{1, 16}, {2, 8},   {3, 24},  {5, 20},  {6, 12},  {7, 28},
                                             {9, 18}, {11, 26}, {13, 22}, {15, 30}, {19, 25}, {23, 29}};
    for (const auto& swap : kSwaps) {
      double* x = a + 2 * swap[0];
      double* y = a + 2 * swap[1];
      const T u = V::load(x), w = V::load(y);
      V::store(x, w);
      V::store(y, u);
    }
    radix4StagesV<V, Inverse, false, false>(a, 32, kRadix4Table32.values, scale);
  }
}

}  // namespace
}  // namespace fft
