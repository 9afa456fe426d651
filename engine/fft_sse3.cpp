// The engine's transforms and multiply for processors with SSE3; this file alone is
// compiled for that instruction set.
#include "engine/simd_sse.h"

#include "engine/fft_kernels.h"
#include "engine/fft_variants.h"

namespace fft {

int32_t forwardSse3(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<SseVec<true>, false>(values, spec, work);
}
int32_t inverseSse3(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<SseVec<true>, true>(values, spec, work);
}
int32_t multiplySse3(const double* src, const double* other, double* dst, int32_t count) {
  return multiplyV<SseVec<true>>(src, other, dst, count);
}

}  // namespace fft
