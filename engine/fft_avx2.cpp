// The engine's transforms and multiply for processors with AVX2 and FMA; this file alone is
// compiled for that instruction set.
#include "engine/simd_avx.h"

#include "engine/fft_kernels.h"
#include "engine/fft_variants.h"

namespace fft {

int32_t forwardAvx2(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<AvxVec<true>, false>(values, spec, work);
}
int32_t inverseAvx2(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<AvxVec<true>, true>(values, spec, work);
}
int32_t multiplyAvx2(const double* src, const double* other, double* dst, int32_t count) {
  return multiplyV<AvxVec<true>>(src, other, dst, count);
}
bool overlapSaveBlockAvx2(const OverlapSaveBlock& block) { return overlapSaveBlockV<AvxVec<true>>(block); }

}  // namespace fft
