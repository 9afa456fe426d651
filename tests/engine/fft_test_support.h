// A context that releases itself, for tests.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/real_fft.h"

// Copying is disabled because two copies would free the same spec. A failed allocation does not
// throw: status keeps the result for the test to check, and a null spec is not freed.
struct Context {
  Context(int32_t order, int32_t flag) { status = RealFftInitAlloc(&spec, order, flag, 0); }
  ~Context() {
    if (spec) RealFftFree(spec);
  }
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;
  std::vector<uint8_t> workBuffer() const {
    int32_t bytes = 0;
    RealFftGetBufferSize(spec, &bytes);
    return std::vector<uint8_t>(bytes);
  }
  RealFftSpec* spec = nullptr;
  int32_t status = 0;
};

constexpr int32_t kFlags[] = {ScaleForward, ScaleInverse, ScaleSymmetric, ScaleNone};

// What a flag multiplies each direction by, in long double.
inline long double forwardFactor(int32_t flag, int32_t order) {
  const long double n = static_cast<long double>(int64_t{1} << order);
  if (flag == ScaleForward) return 1 / n;
  if (flag == ScaleSymmetric) return 1 / __builtin_sqrtl(n);
  return 1;
}
// With any flag but ScaleNone the forward and inverse factors multiply to 1/n, which cancels the n
// that an unscaled round trip adds; ScaleSymmetric splits it as 1/sqrt(n) each way.
inline long double inverseFactor(int32_t flag, int32_t order) {
  const long double n = static_cast<long double>(int64_t{1} << order);
  if (flag == ScaleInverse) return 1 / n;
  if (flag == ScaleSymmetric) return 1 / __builtin_sqrtl(n);
  return 1;
}
