#include "engine/fft_operations.h"

namespace fft {

int32_t packedSpectrumMultiplyPortable(const double* src, const double* other, double* dst,
                                       int32_t count) {
  return checkedMultiply(src, other, dst, count, [](int32_t k) { return k; });
}

}  // namespace fft
