// What the processor, and the operating system's saving of its registers, let the FFT
// engine use. Read with cpuid and xgetbv, so it works the same in both builds and needs no
// run-time support of the compiler.
#pragma once

struct CpuFeatures {
  bool sse2 = false;
  bool sse3 = false;
  bool avx = false;   // instructions and the OS saving the 256-bit registers
  bool avx2 = false;
  bool fma = false;
  bool avx512 = false;  // foundation and DQ instructions, and the OS saving the 512-bit state
};

CpuFeatures DetectCpuFeatures();
