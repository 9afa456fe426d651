// What the portable transforms and multiply and those of every processor variant share: the
// argument checks in their order, the scale a direction takes, the work-area rule and the
// order of the steps of a transform; the checks, real terms and last pairs of the multiply.
// In an unnamed namespace, as everything the variants' units compile (fft_internal.h says
// why).
#pragma once
#include <cstdint>

#include "engine/fft_internal.h"
#include "engine/real_fft.h"

namespace fft {
namespace {

inline uint8_t* alignUp(uint8_t* p) {
  const uintptr_t v = reinterpret_cast<uintptr_t>(p);
  return p + ((kAlignment - v % kAlignment) % kAlignment);
}

// Orders 6 and up: Steps' 32-point transform (order 6) or complex transform of the N/2
// values, with the split after it (forward) or before it (inverse).
template <bool Inverse, class Steps>
void halfLengthTransform(double* values, const RealFftSpec* spec, double* area, double scale) {
  const int32_t order = spec->order;
  if (!Inverse) {
    if (order == 6)
      Steps::template dft32<false>(values, scale);
    else
      Steps::template complexTransform<false>(values, spec, area, scale);
    Steps::forwardSplit(values, order, spec->forwardSplit);
  } else {
    Steps::inverseSplit(values, order, spec->inverseSplit);
    if (order == 6)
      Steps::template dft32<true>(values, scale);
    else
      Steps::template complexTransform<true>(values, spec, area, scale);
  }
}

// The straight-line transforms of orders 0 to 5 (small_transforms.cpp).
template <bool Inverse>
inline void portableSmall(double* values, int32_t order, double scale) {
  if (Inverse)
    inverseSmall(values, order, scale);
  else
    forwardSmall(values, order, scale);
}

// RealFftForward and RealFftInverse up to the transform itself, which up to order 5 is
// small(values, order, scale) and from order 6 on body(values, spec, area, scale): area is
// the work area, taken from `work` or allocated for the call, null when the order needs
// none; scale is 1 when the direction is unscaled.
template <bool Inverse, class Small, class Body>
int32_t checkedTransform(double* values, const RealFftSpec* spec, uint8_t* work, Small small, Body body) {
  if (!spec) return FftNullPointer;
  if (spec->id != kRealFftValidId) return FftWrongContext;
  if (!values) return FftNullPointer;
  const int32_t order = spec->order;
  const bool scaled = Inverse ? spec->scaleInverse == 1 : spec->scaleForward == 1;
  const double scale = scaled ? spec->scale : 1.0;
  if (order <= 5) {
    small(values, order, scale);
    return FftOk;
  }
  void* owned = nullptr;
  double* area = nullptr;
  if (spec->workBytes > 0) {
    if (work) {
      area = reinterpret_cast<double*>(alignUp(work));
    } else {
      owned = AlignedAlloc(spec->workBytes);
      if (!owned) return FftNoMemory;
      area = static_cast<double*>(owned);
    }
  }
  body(values, spec, area, scale);
  AlignedFree(owned);
  return FftOk;
}

// One complex pair (at k, k + 1) of the packed multiply, dst = src x other; both operands
// are read before the product is stored, so dst may be either of them.
inline void multiplyPair(const double* src, const double* other, double* dst, int32_t k) {
  const double sr = src[k], si = src[k + 1];
  const double dr = other[k], di = other[k + 1];
  dst[k] = sr * dr - si * di;
  dst[k + 1] = si * dr + sr * di;
}

// PackedSpectrumMultiply, its product stored in dst (other for the operation itself), around
// pairs(k), which multiplies what it takes of the complex pairs from index k on and returns
// the index of the first pair it left; the rest go one by one.
template <class Pairs>
int32_t checkedMultiply(const double* src, const double* other, double* dst, int32_t count, Pairs pairs) {
  if (!src || !other || !dst) return FftNullPointer;
  if (count <= 0) return FftBadLength;
  dst[0] = other[0] * src[0];
  int32_t k = 1;
  if (count % 2 == 0) {
    // X[N/2] is real and shares the first pair with X[0].
    if (count > 1) dst[1] = other[1] * src[1];
    k = 2;
  }
  for (k = pairs(k); k + 1 < count; k += 2) multiplyPair(src, other, dst, k);
  return FftOk;
}

}  // namespace
}  // namespace fft
