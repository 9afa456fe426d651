// Flushes subnormal numbers to zero for the length of a scope, on processors whose
// floating-point unit would otherwise slow down on them (x86 with SSE). A decaying tail or
// a nearly silent input then costs what any other block costs, and the output holds no
// subnormal values. The caller's mode is restored on the way out.
#pragma once

#if defined(__SSE2__)
#include <xmmintrin.h>

class DenormalGuard {
 public:
  DenormalGuard() : m_saved(_mm_getcsr()) { _mm_setcsr(m_saved | kFlushToZero | kDenormalsAreZero); }
  ~DenormalGuard() { _mm_setcsr(m_saved); }
  DenormalGuard(const DenormalGuard&) = delete;
  DenormalGuard& operator=(const DenormalGuard&) = delete;

 private:
  static constexpr unsigned kFlushToZero = 0x8000;
  static constexpr unsigned kDenormalsAreZero = 0x0040;
  unsigned m_saved;
};
#else
class DenormalGuard {};
#endif
