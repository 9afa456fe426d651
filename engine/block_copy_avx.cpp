// The wide loops of block_copy.h, compiled for AVX: 128 bytes a step, then 32, then the
// narrow tail (in 32-bit code one 32-byte move at each end). Reached only when the
// engine's variant has AVX.
#include <immintrin.h>

#include "engine/block_copy.h"

void CopyBlockWide(void* dst, const void* src, size_t bytes) {
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  size_t i = 0;
  if constexpr (sizeof(void*) == 4) {
    // A 32-bit host's heap aligns its blocks to 8 bytes only, and half the 32-byte stores
    // into such a block would split a cache line: the loops store from the first store
    // boundary on. The bytes before it and the last few go as one whole 32-byte move at
    // each end, overlapping the loops' (the same values twice), so no ladder of narrow
    // moves runs there.
    static_assert(block_copy_detail::kWideFrom >= 32, "the end moves need 32 bytes");
    _mm256_storeu_pd(reinterpret_cast<double*>(d), _mm256_loadu_pd(reinterpret_cast<const double*>(s)));
    i = (32 - reinterpret_cast<uintptr_t>(d) % 32) % 32;
  }
  for (; i + 128 <= bytes; i += 128) {
    const __m256d a = _mm256_loadu_pd(reinterpret_cast<const double*>(s + i));
    const __m256d b = _mm256_loadu_pd(reinterpret_cast<const double*>(s + i + 32));
    const __m256d c = _mm256_loadu_pd(reinterpret_cast<const double*>(s + i + 64));
    const __m256d e = _mm256_loadu_pd(reinterpret_cast<const double*>(s + i + 96));
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i), a);
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i + 32), b);
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i + 64), c);
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i + 96), e);
  }
  for (; i + 32 <= bytes; i += 32)
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i),
                     _mm256_loadu_pd(reinterpret_cast<const double*>(s + i)));
  if constexpr (sizeof(void*) == 4) {
    _mm256_storeu_pd(reinterpret_cast<double*>(d + bytes - 32),
                     _mm256_loadu_pd(reinterpret_cast<const double*>(s + bytes - 32)));
    return;
  }
  if (bytes - i >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    i += 16;
  }
  block_copy_detail::CopyTail(d + i, s + i, bytes - i);
}

void ClearBlockWide(void* dst, size_t bytes) {
  auto* d = static_cast<uint8_t*>(dst);
  const __m256d zero = _mm256_setzero_pd();
  size_t i = 0;
  for (; i + 128 <= bytes; i += 128) {
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i), zero);
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i + 32), zero);
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i + 64), zero);
    _mm256_storeu_pd(reinterpret_cast<double*>(d + i + 96), zero);
  }
  for (; i + 32 <= bytes; i += 32) _mm256_storeu_pd(reinterpret_cast<double*>(d + i), zero);
  if (bytes - i >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), _mm_setzero_si128());
    i += 16;
  }
  block_copy_detail::ClearTail(d + i, bytes - i);
}

void CopyWindowWide(double* window, double* previous, const double* data, size_t count) {
  double* high = window + count;
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256d p0 = _mm256_loadu_pd(previous + i), p1 = _mm256_loadu_pd(previous + i + 4);
    const __m256d d0 = _mm256_loadu_pd(data + i), d1 = _mm256_loadu_pd(data + i + 4);
    _mm256_storeu_pd(window + i, p0);
    _mm256_storeu_pd(window + i + 4, p1);
    _mm256_storeu_pd(high + i, d0);
    _mm256_storeu_pd(high + i + 4, d1);
    _mm256_storeu_pd(previous + i, d0);
    _mm256_storeu_pd(previous + i + 4, d1);
  }
  for (; i < count; ++i) {
    const __m128d p = _mm_load_sd(previous + i), d = _mm_load_sd(data + i);
    _mm_store_sd(window + i, p);
    _mm_store_sd(high + i, d);
    _mm_store_sd(previous + i, d);
  }
}
