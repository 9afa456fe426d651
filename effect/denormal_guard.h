// Flushes subnormal numbers to zero for the length of a scope, on processors whose
// floating-point unit would otherwise slow down on them (x86 with SSE). A decaying tail or
// a nearly silent input then costs what any other block costs, and the output holds no
// subnormal values. The caller's mode is restored on the way out where it had to change.
//
// Flush-to-zero exists on every such processor. Denormals-are-zero does not: early SSE2
// processors lack it, and setting a bit outside the processor's MXCSR mask faults, so it
// is set only where the mask, read once when the module loads, has it.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>

#include <cstdint>

class DenormalGuard {
 public:
  // A write of the mode costs several times a read, and most hosts flush on their audio
  // thread already: 64-bit code writes the mode only when it lacks a bit, and then restores
  // it. The 32-bit build writes it always: with the test there its Process took 6-10 % more
  // time per block of 64 and 128 values.
  DenormalGuard()
      : m_saved(_mm_getcsr()), m_changed(sizeof(void*) < 8 || (m_saved & s_flushBits) != s_flushBits) {
    if (m_changed) _mm_setcsr(m_saved | s_flushBits);
  }
  ~DenormalGuard() {
    if (m_changed) _mm_setcsr(m_saved);
  }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

  // The bits a guard sets on a processor whose FXSAVE area holds mxcsrMask; 0 there means
  // a processor older than the field, whose mask lacks denormals-are-zero.
  static constexpr uint32_t FlushBitsFor(uint32_t mxcsrMask) {
    return kFlushToZero | (mxcsrMask & kDenormalsAreZero);
  }

 private:
  static constexpr uint32_t kFlushToZero = 0x8000;
  static constexpr uint32_t kDenormalsAreZero = 0x0040;
  // FlushBitsFor this processor, chosen when the module loads.
  static const uint32_t s_flushBits;
  uint32_t m_saved;
  bool m_changed;
};
#else
class DenormalGuard {};
#endif
