// The multiply-accumulate for processors with AVX2 and FMA; this file alone is compiled for
// that instruction set.
#include "engine/partitioned_mac.h"
#include "engine/partitioned_mac_kernel.h"
#include "engine/simd_avx.h"

namespace partitioned {

void MultiplyAccumulateAvx2(const double* x, const double* h, double* acc, int32_t begin, int32_t end) {
  multiplyAccumulateV<fft::AvxVec<true>>(x, h, acc, begin, end);
}

}  // namespace partitioned
