#include "engine/fft_operations.h"

namespace fft {

int32_t packedSpectrumMultiplyPortable(const double* src, double* srcDst, int32_t count) {
  return checkedMultiply(src, srcDst, count, [](int32_t k) { return k; });
}

}  // namespace fft
