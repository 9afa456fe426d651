#include "engine/fft_operations.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace fft {

int32_t packedSpectrumMultiplyPortable(const double* src, const double* other, double* dst,
                                       int32_t count) {
  return checkedMultiply(src, other, dst, count, [](int32_t k) { return k; });
}

// On the per-block path where the IR is taken every block: in 16-byte stores, each of a
// value twice, where SSE2 has them.
void pairSpectrum(const double* spectrum, double* paired, int32_t order) {
  const int64_t n = int64_t{1} << order;
  const auto twice = [&](const double* pair0, const double* pair1) {
#if defined(__SSE2__)
    const __m128d x = _mm_loadu_pd(pair0), y = _mm_loadu_pd(pair1);
    _mm_storeu_pd(paired, _mm_unpacklo_pd(x, x));
    _mm_storeu_pd(paired + 2, _mm_unpacklo_pd(y, y));
    _mm_storeu_pd(paired + 4, _mm_unpackhi_pd(x, x));
    _mm_storeu_pd(paired + 6, _mm_unpackhi_pd(y, y));
#else
    for (int part = 0; part < 2; ++part) {
      paired[4 * part] = paired[4 * part + 1] = pair0[part];
      paired[4 * part + 2] = paired[4 * part + 3] = pair1[part];
    }
#endif
    paired += 8;
  };
  for (int64_t m = 2; m + 1 < n / 4; m += 2) {
    const double* pa = spectrum + 2 * m;
    const double* pb = spectrum + n - 2 * m;
    twice(pa, pa + 2);
    twice(pb, pb - 2);
  }
}

}  // namespace fft
