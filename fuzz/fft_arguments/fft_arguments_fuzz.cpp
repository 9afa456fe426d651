// The FFT engine's operations with arbitrary arguments: orders, flags, hints, counts, null
// pointers and stale contexts. Refusals must write nothing; accepted calls must stay inside
// the N doubles of their values.
#include <cstdint>
#include <cstring>
#include <vector>

#include "engine/real_fft.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  int32_t order = int8_t(data[0]) % 16;  // the creation cost grows with the order
  int32_t flag = int8_t(data[1]);
  int32_t hint = int32_t(data[2]) - 128;
  const uint8_t nulls = data[3];
  int32_t count = int16_t(data[4] | data[5] << 8);

  RealFftSpec* spec = reinterpret_cast<RealFftSpec*>(uintptr_t(0x5A5A));
  const int32_t status = RealFftInitAlloc(nulls & 1 ? nullptr : &spec, order, flag, hint);
  if (status != FftOk) {
    if (spec != reinterpret_cast<RealFftSpec*>(uintptr_t(0x5A5A))) __builtin_trap();
    spec = nullptr;
  }
  const size_t n = order >= 0 && order <= 27 ? size_t(1) << order : 1;
  std::vector<double> values(n), spectrum(n);
  for (size_t i = 0; i < n; ++i) values[i] = double(data[(i + 6) % size]) - 128.0;
  int32_t bytes = -1;
  RealFftGetBufferSize(nulls & 2 ? nullptr : spec, nulls & 4 ? nullptr : &bytes);
  std::vector<uint8_t> work(bytes > 0 ? size_t(bytes) : 0);
  uint8_t* workPtr = nulls & 8 || work.empty() ? nullptr : work.data();
  RealFftForward(nulls & 16 ? nullptr : values.data(), spec, workPtr);
  spectrum = values;
  RealFftInverse(nulls & 32 ? nullptr : values.data(), spec, workPtr);
  const int32_t multiplyCount = count < int32_t(n) ? count : int32_t(n);
  PackedSpectrumMultiply(nulls & 64 ? nullptr : spectrum.data(), values.data(), multiplyCount);
  if (spec != nullptr) {
    // A released context must be refused, not read.
    RealFftSpec copy = *spec;
    RealFftFree(spec);
    copy.id = 0;
    if (RealFftForward(values.data(), &copy, workPtr) != FftWrongContext) __builtin_trap();
  }
  return 0;
}
