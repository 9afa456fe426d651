// Copies and clears of blocks on the per-block path, in loops of the module's own rather
// than through the C runtime: the runtime a 32-bit host brings may copy many times slower
// than the processor can (msvcrt's memcpy and memset, measured under wine, 1.4 to 8 times
// slower than glibc's within the second-level cache), and the module cannot count on a fast
// one. Sixteen bytes a step in the baseline instruction set, inline; from a few hundred
// bytes on, 32 bytes a step where the engine's variant has AVX.
//
// The compiler would turn a plain loop of this kind back into a call of memcpy or memset,
// so the steps are written as vector moves and the tails as single stores.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "engine/fft_variants.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// The AVX loops (block_copy_avx.cpp), for the variants that have AVX.
void CopyBlockWide(void* dst, const void* src, size_t bytes);
void ClearBlockWide(void* dst, size_t bytes);
// CopyWindow's wide loop.
void CopyWindowWide(double* window, double* previous, const double* data, size_t count);

namespace block_copy_detail {

// Below this the call to the wider loop costs more than its wider steps save.
constexpr size_t kWideFrom = 512;

inline bool Wide(size_t bytes) { return bytes >= kWideFrom && variantIndex >= FftAvx; }

// The last bytes % 16 bytes, at most one store of each width.
inline void CopyTail(uint8_t* d, const uint8_t* s, size_t bytes) {
  if (bytes & 8) {
    uint64_t v;
    std::memcpy(&v, s, 8);
    std::memcpy(d, &v, 8);
    d += 8;
    s += 8;
  }
  if (bytes & 4) {
    uint32_t v;
    std::memcpy(&v, s, 4);
    std::memcpy(d, &v, 4);
    d += 4;
    s += 4;
  }
  if (bytes & 2) {
    uint16_t v;
    std::memcpy(&v, s, 2);
    std::memcpy(d, &v, 2);
    d += 2;
    s += 2;
  }
  if (bytes & 1) *d = *s;
}

inline void ClearTail(uint8_t* d, size_t bytes) {
  const uint64_t zero = 0;
  if (bytes & 8) {
    std::memcpy(d, &zero, 8);
    d += 8;
  }
  if (bytes & 4) {
    std::memcpy(d, &zero, 4);
    d += 4;
  }
  if (bytes & 2) {
    std::memcpy(d, &zero, 2);
    d += 2;
  }
  if (bytes & 1) *d = 0;
}

}  // namespace block_copy_detail

// bytes from src to dst; the two do not overlap.
inline void CopyBlock(void* dst, const void* src, size_t bytes) {
  if (block_copy_detail::Wide(bytes)) return CopyBlockWide(dst, src, bytes);
  auto* d = static_cast<uint8_t*>(dst);
  const auto* s = static_cast<const uint8_t*>(src);
  size_t i = 0;
#if defined(__SSE2__)
  for (; i + 32 <= bytes; i += 32) {
    const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i + 16));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), a);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), b);
  }
  if (bytes - i >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i),
                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i)));
    i += 16;
  }
  block_copy_detail::CopyTail(d + i, s + i, bytes - i);
#else
  std::memcpy(d, s, bytes);  // no processor without SSE2 runs the product
#endif
}

// bytes of zeros at dst.
inline void ClearBlock(void* dst, size_t bytes) {
  if (block_copy_detail::Wide(bytes)) return ClearBlockWide(dst, bytes);
  auto* d = static_cast<uint8_t*>(dst);
  size_t i = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 32 <= bytes; i += 32) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i + 16), zero);
  }
  if (bytes - i >= 16) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), zero);
    i += 16;
  }
  block_copy_detail::ClearTail(d + i, bytes - i);
#else
  std::memset(d, 0, bytes);  // no processor without SSE2 runs the product
#endif
}

inline void CopySamples(double* dst, const double* src, size_t count) {
  CopyBlock(dst, src, count * sizeof(double));
}
inline void ClearSamples(double* dst, size_t count) { ClearBlock(dst, count * sizeof(double)); }

// An overlap-save window of two blocks of count samples, previous then data, with data
// kept as the next window's previous block; from a few hundred bytes on in one pass, each
// block read once.
inline void CopyWindow(double* window, double* previous, const double* data, size_t count) {
  if (block_copy_detail::Wide(count * sizeof(double))) return CopyWindowWide(window, previous, data, count);
  CopySamples(window, previous, count);
  CopySamples(window + count, data, count);
  CopySamples(previous, data, count);
}
