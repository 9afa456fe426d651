/*
 * Hands out 64-byte aligned blocks and clears or scales buffers in place. AlignedAlloc keeps
 * malloc's pointer in the word below its result, where AlignedFree looks for it, so neither works
 * with plain malloc or free.
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engine/fft_internal.h"
#include "support/allocation_faults.h"

void* AlignedAlloc(int32_t bytes) {
  if (bytes <= 0) return nullptr;
  if (AllocationShouldFail()) return nullptr;
  // Room for the alignment and for the allocator's own pointer just below the result.
  const size_t total = static_cast<size_t>(bytes) + fft::kAlignment + sizeof(void*);
  void* raw = std::malloc(total);
  if (!raw) return nullptr;
  const uintptr_t lowest = reinterpret_cast<uintptr_t>(raw) + sizeof(void*);
  // Rounds up to a multiple of 64: with 8-byte pointers, raw 0x1010 gives lowest 0x1018, aligned
  // 0x1040 and the slot at 0x1038, still inside the block.
  const uintptr_t aligned = (lowest + fft::kAlignment - 1) & ~static_cast<uintptr_t>(fft::kAlignment - 1);
  void** slot = reinterpret_cast<void**>(aligned) - 1;
  *slot = raw;
  return reinterpret_cast<void*>(aligned);
}

void AlignedFree(void* p) {
  if (!p) return;
  std::free(*(static_cast<void**>(p) - 1));
}

void ZeroBytes(void* p, int32_t bytes) {
  if (!p || bytes <= 0) return;
  std::memset(p, 0, static_cast<size_t>(bytes));
}

int32_t ScaleDoubles(double factor, double* values, int32_t count) {
  if (!values) return FftNullPointer;
  if (count <= 0) return FftBadLength;
  fft::scaleInPlace(values, count, factor);
  return FftOk;
}

namespace fft {

void scaleInPlace(double* values, int64_t count, double factor) {
  if (factor == 1.0) return;
  // Stores zeros because multiplying would keep NaNs and turn infinities into NaN.
  if (factor == 0.0) {
    // ZeroBytes counts in 32-bit bytes, so clear in pieces it can take.
    constexpr int64_t kPiece = (int64_t{1} << 30) / sizeof(double);
    for (int64_t done = 0; done < count; done += kPiece) {
      // A piece is 2^27 doubles, 2^30 bytes, which fits int32_t; the last may be shorter.
      const int64_t n = count - done < kPiece ? count - done : kPiece;
      ZeroBytes(values + done, static_cast<int32_t>(n * sizeof(double)));
    }
    return;
  }
  for (int64_t i = 0; i < count; ++i) values[i] *= factor;
}

}  // namespace fft
