// The engine's transforms and multiply for processors with AVX; this file alone is
// compiled for that instruction set.
#include "engine/simd_avx.h"

#include "engine/fft_kernels.h"
#include "engine/fft_variants.h"

namespace fft {

int32_t forwardAvx(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<AvxVec<false>, false>(values, spec, work);
}
int32_t inverseAvx(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<AvxVec<false>, true>(values, spec, work);
}
int32_t multiplyAvx(const double* src, const double* other, double* dst, int32_t count) {
  return multiplyV<AvxVec<false>>(src, other, dst, count);
}
bool overlapSaveBlockAvx(const OverlapSaveBlock& block) { return overlapSaveBlockV<AvxVec<false>>(block); }

}  // namespace fft
