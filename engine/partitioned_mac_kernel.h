// The body of the packed multiply-accumulate over a register type V (simd_sse.h,
// simd_avx.h), compiled once per instruction set in the unit that includes it.
#pragma once
#include <cstdint>

#include "engine/partitioned_mac.h"

namespace partitioned {
namespace {

template <class V>
void multiplyAccumulateV(const double* x, const double* h, double* acc, int32_t begin, int32_t end) {
  int32_t k = begin;
  if (k == 0) {
    MultiplyAccumulatePortable(x, h, acc, 0, end < 2 ? end : 2);
    k = 2;
  }
  for (; k + 2 * V::W <= end; k += 2 * V::W) {
    const typename V::T xs = V::load(x + k);
    const typename V::Tw w = V::fromPairs(V::load(h + k));
    V::store(acc + k, V::add(V::load(acc + k), V::cmul(xs, w)));
  }
  MultiplyAccumulatePortable(x, h, acc, k, end);
}

}  // namespace
}  // namespace partitioned
