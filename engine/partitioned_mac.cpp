#include "engine/partitioned_mac.h"

#include "engine/cpu_features.h"
#include "engine/fft_variants.h"

namespace partitioned {

void MultiplyAccumulatePortable(const double* x, const double* h, double* acc, int32_t begin, int32_t end) {
  int32_t k = begin;
  if (k == 0 && end >= 2) {  // X[0] and X[N/2] are real
    acc[0] += x[0] * h[0];
    acc[1] += x[1] * h[1];
    k = 2;
  }
  for (; k + 2 <= end; k += 2) {
    const double xr = x[k], xi = x[k + 1], hr = h[k], hi = h[k + 1];
    acc[k] += xr * hr - xi * hi;
    acc[k + 1] += xr * hi + xi * hr;
  }
}

bool Avx2MultiplyAccumulateRuns() { return FftVariantSupported(FftAvx2Fma); }

PackedMultiplyAccumulate ChosenMultiplyAccumulate() {
  // The FFT's current choice decides (a forced portable engine gets the portable loop too);
  // asked at set-up, never kept in a lazy static, so no transform path takes a guard.
  return (variantIndex == FftAvx2Fma || variantIndex == FftAvx512) && Avx2MultiplyAccumulateRuns()
             ? &MultiplyAccumulateAvx2
             : &MultiplyAccumulatePortable;
}

}  // namespace partitioned
