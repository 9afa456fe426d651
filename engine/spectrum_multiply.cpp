#include "engine/fft_internal.h"

namespace fft {

int32_t packedSpectrumMultiplyPortable(const double* src, double* srcDst, int32_t count) {
  if (!src || !srcDst) return FftNullPointer;
  if (count <= 0) return FftBadLength;
  srcDst[0] *= src[0];
  int32_t first = 1;
  if (count % 2 == 0) {
    // X[N/2] is real and shares the first pair with X[0].
    if (count > 1) srcDst[1] *= src[1];
    first = 2;
  }
  for (int32_t k = first; k + 1 < count; k += 2) multiplyPair(src, srcDst, k);
  return FftOk;
}

}  // namespace fft
