#include "engine/cpu_features.h"

#include <cpuid.h>
#include <cstdint>

namespace {

// xgetbv by its encoding: the intrinsic needs -mxsave, which the baseline build lacks.
uint64_t readXcr0() {
  uint32_t low = 0, high = 0;
  __asm__ volatile(".byte 0x0f, 0x01, 0xd0" : "=a"(low), "=d"(high) : "c"(0));
  return (uint64_t{high} << 32) | low;
}

}  // namespace

CpuFeatures DetectCpuFeatures() {
  CpuFeatures f;
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return f;
  const unsigned highest = eax;
  if (highest < 1) return f;
  __cpuid(1, eax, ebx, ecx, edx);
  f.sse2 = (edx >> 26) & 1;
  f.sse3 = ecx & 1;
  const bool fma = (ecx >> 12) & 1;
  const bool osxsave = (ecx >> 27) & 1;
  const bool avx = (ecx >> 28) & 1;
  // The 256-bit registers are usable only when the OS saves both the SSE and AVX state.
  const bool ymmSaved = osxsave && (readXcr0() & 6) == 6;
  f.avx = avx && ymmSaved;
  f.fma = fma && f.avx;
  if (highest >= 7) {
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    f.avx2 = ((ebx >> 5) & 1) && f.avx;
    // Opmask, upper halves of zmm0-15 and zmm16-31 must all be saved as well.
    const bool zmmSaved = ymmSaved && (readXcr0() & 0xE0) == 0xE0;
    f.avx512 = ((ebx >> 16) & 1) && ((ebx >> 17) & 1) && zmmSaved;
  }
  return f;
}
