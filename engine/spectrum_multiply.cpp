#include "engine/fft_operations.h"

namespace fft {

int32_t packedSpectrumMultiplyPortable(const double* src, const double* other, double* dst,
                                       int32_t count) {
  return checkedMultiply(src, other, dst, count, [](int32_t k) { return k; });
}

void pairSpectrum(const double* spectrum, double* paired, int32_t order) {
  const int64_t n = int64_t{1} << order;
  const auto twice = [&](const double* pair0, const double* pair1, int part) {
    paired[0] = paired[1] = pair0[part];
    paired[2] = paired[3] = pair1[part];
    paired += 4;
  };
  for (int64_t m = 2; m + 1 < n / 4; m += 2) {
    const double* pa = spectrum + 2 * m;
    const double* pb = spectrum + n - 2 * m;
    twice(pa, pa + 2, 0);
    twice(pa, pa + 2, 1);
    twice(pb, pb - 2, 0);
    twice(pb, pb - 2, 1);
  }
}

}  // namespace fft
