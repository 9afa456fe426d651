// The engine's transforms and multiply for processors with AVX-512 (F and DQ) and FMA; this
// file alone is compiled for that instruction set.
#include "engine/simd_avx512.h"

#include "engine/fft_kernels.h"
#include "engine/fft_variants.h"

namespace fft {

int32_t forwardAvx512(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<Avx512Vec, false>(values, spec, work);
}
int32_t inverseAvx512(double* values, const RealFftSpec* spec, uint8_t* work) {
  return transformV<Avx512Vec, true>(values, spec, work);
}
int32_t multiplyAvx512(const double* src, const double* other, double* dst, int32_t count) {
  return multiplyV<Avx512Vec>(src, other, dst, count);
}

}  // namespace fft
