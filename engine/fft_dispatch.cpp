// Which variant runs: chosen once, when the module is loaded. The one place that writes
// variantIndex (fft_variants.h says who may, and when).
#include <cstdlib>

#include "engine/fft_variants.h"

namespace {

bool runs(int32_t variant, const CpuFeatures& f) {
  switch (variant) {
    case FftPortable: return true;
    case FftSse2: return f.sse2;
    case FftSse3: return f.sse2 && f.sse3;
    case FftAvx: return f.sse3 && f.avx;
    case FftAvx2Fma: return f.sse3 && f.avx && f.avx2 && f.fma;
    case FftAvx512: return f.sse3 && f.avx && f.avx2 && f.fma && f.avx512;
    default: return false;
  }
}

int32_t variantAtLoad() {
#ifdef CONVOLVER_FFT_PORTABLE
  return FftPortable;
#else
  return ChooseFftVariant(DetectCpuFeatures(), std::getenv("CONVOLVER_FFT_VARIANT"));
#endif
}

}  // namespace

// Set by this initialiser before any other code of the module can run a transform; until
// then it is 0, the portable code.
int32_t variantIndex = variantAtLoad();

FftVariantScope::FftVariantScope(int32_t variant) : saved_(variantIndex) { variantIndex = variant; }
FftVariantScope::~FftVariantScope() { variantIndex = saved_; }

bool FftVariantSupported(int32_t variant) { return runs(variant, DetectCpuFeatures()); }

const char* FftVariantName(int32_t variant) {
  static const char* const names[FftVariantCount] = {"portable", "sse2", "sse3", "avx", "avx2-fma", "avx512", "unused"};
  return variant >= 0 && variant < FftVariantCount ? names[variant] : nullptr;
}

int32_t ChooseFftVariant(const CpuFeatures& f, const char* forced) {
  // A forced variant is taken only when it is a plain number this processor runs; anything
  // else falls back to the automatic choice rather than to code that could fault.
  if (forced && *forced) {
    char* end = nullptr;
    const long v = std::strtol(forced, &end, 10);
    if (*end == '\0' && v >= 0 && v < FftVariantCount && runs(static_cast<int32_t>(v), f))
      return static_cast<int32_t>(v);
  }
  for (int32_t v = FftAvx512; v > FftPortable; --v)
    if (runs(v, f)) return v;
  return FftPortable;
}
