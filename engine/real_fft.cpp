#include "engine/real_fft.h"

#include <cstdlib>
#include <cstring>

int32_t variantIndex = 0;

int32_t RealFftInitAlloc(RealFftSpec** spec, int32_t, int32_t, int32_t) {
  if (!spec) return FftNullPointer;
  return FftBadOrder;
}
int32_t RealFftGetBufferSize(const RealFftSpec* spec, int32_t* bytes) {
  if (!spec || !bytes) return FftNullPointer;
  return FftWrongContext;
}
int32_t RealFftForward(double* values, const RealFftSpec* spec, uint8_t*) {
  if (!values || !spec) return FftNullPointer;
  return FftWrongContext;
}
int32_t RealFftInverse(double* values, const RealFftSpec* spec, uint8_t*) {
  if (!values || !spec) return FftNullPointer;
  return FftWrongContext;
}
int32_t PackedSpectrumMultiply(const double* src, double* srcDst, int32_t count) {
  if (!src || !srcDst) return FftNullPointer;
  if (count <= 0) return FftBadLength;
  return FftOk;
}
int32_t RealFftFree(RealFftSpec* spec) {
  if (!spec) return FftNullPointer;
  return FftWrongContext;
}
void* AlignedAlloc(int32_t) { return nullptr; }
void AlignedFree(void*) {}
int32_t ScaleDoubles(double, double* values, int32_t) { return values ? FftOk : FftNullPointer; }
void ZeroBytes(void* p, int32_t bytes) {
  if (p && bytes > 0) std::memset(p, 0, static_cast<size_t>(bytes));
}
