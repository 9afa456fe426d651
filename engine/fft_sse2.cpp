// The engine's transforms and multiply for processors with SSE2; this file alone is
// compiled for that instruction set.
#include "engine/simd_sse.h"

#include "engine/fft_kernels.h"
#include "engine/fft_variants.h"

namespace fft {

int32_t forwardSse2(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<SseVec<false>, false>(values, spec, work);
}
int32_t inverseSse2(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<SseVec<false>, true>(values, spec, work);
}
int32_t multiplySse2(const double* src, const double* other, double* dst, int32_t count) {
  return multiplyV<SseVec<false>>(src, other, dst, count);
}

}  // namespace fft
