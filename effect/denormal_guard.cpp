#include "effect/denormal_guard.h"

#if defined(__SSE2__)
#include <immintrin.h>

#include <cstring>

namespace {
// Bytes 28 to 31 of the FXSAVE area.
__attribute__((target("fxsr"))) uint32_t ProcessorMxcsrMask() {
  alignas(16) unsigned char area[512] = {};
  _fxsave(area);
  uint32_t mask = 0;
  std::memcpy(&mask, area + 28, sizeof mask);
  return mask;
}
}  // namespace

// A namespace-scope value, initialised while the module loads: the audio thread only reads it.
const uint32_t DenormalGuard::s_flushBits = DenormalGuard::FlushBitsFor(ProcessorMxcsrMask());
#endif
