// The processor variants of the real FFT engine. Each operation dispatches on variantIndex
// (real_fft.h), which fft_dispatch.cpp alone writes: its initialiser sets it when the module
// is loaded to the fastest variant the processor runs, unless the environment variable
// CONVOLVER_FFT_VARIANT names another one it runs (0 forces the portable code), or the build
// was configured with CONVOLVER_FFT_PORTABLE; after that only FftVariantScope changes it.
#pragma once
#include <cstddef>
#include <cstdint>

#include "engine/cpu_features.h"
#include "engine/real_fft.h"

enum FftVariant : int32_t {
  FftPortable = 0,
  FftSse2 = 1,
  FftSse3 = 2,
  FftAvx = 3,
  FftAvx2Fma = 4,
  FftAvx512 = 5,
  // Entry 6 runs the portable code and is never chosen.
  FftVariantCount = 7,
};

// True when this processor runs the variant's instructions (always for 0).
bool FftVariantSupported(int32_t variant);
// "portable", "sse2", "sse3", "avx", "avx2-fma", "avx512"; "unused" for 6, null outside 0..6.
const char* FftVariantName(int32_t variant);
// The variant chosen for these features and this value of CONVOLVER_FFT_VARIANT (or null).
int32_t ChooseFftVariant(const CpuFeatures& features, const char* forced);

namespace fft {

// Each variant's transforms and multiply; creation, sizes and release are shared by all.
int32_t forwardSse2(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t inverseSse2(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t multiplySse2(const double* src, const double* other, double* dst, int32_t count);
int32_t forwardSse3(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t inverseSse3(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t multiplySse3(const double* src, const double* other, double* dst, int32_t count);
int32_t forwardAvx(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t inverseAvx(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t multiplyAvx(const double* src, const double* other, double* dst, int32_t count);
int32_t forwardAvx2(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t inverseAvx2(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t multiplyAvx2(const double* src, const double* other, double* dst, int32_t count);
int32_t forwardAvx512(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t inverseAvx512(double* values, const RealFftSpec* spec, uint8_t* work);
int32_t multiplyAvx512(const double* src, const double* other, double* dst, int32_t count);

// PackedSpectrumMultiply with its product stored in dst instead of over other, by the chosen
// variant and in the same arithmetic, so the product has the same bits either way.
int32_t multiplyInto(const double* src, const double* other, double* dst, int32_t count);

// The buffers of one block of the overlap-save core (overlap_save.h); the transforms scale
// as their context, `spec`, says.
struct OverlapSaveBlock {
  const RealFftSpec* spec;
  double* previous;        // the previous data block; takes data's copy when data is given
  const double* data;      // the current one; null when the spectrum is held
  double* spectrum;        // the window's spectrum: written, or read when held
  const double* ir;        // the IR's spectrum
  double* product;         // room for the product and its inverse; starts a 64-byte line
  double* out;             // the block's result
  uint8_t* work;           // the transforms' work area (null when the order needs none)
  const double* irPaired;  // the IR's spectrum by pairSpectrum, or null
};
// One block by the chosen variant, with the bits of the separate steps (the forward
// transform of the window, multiplyInto and the inverse, whose last half goes to out): at
// 16 and 32 values; from order 7 with irPaired, up to order 12 or held (data null: the
// spectrum taken); in 32-bit code from order 7 with or without irPaired, up to order 13
// or held up to order 17. The product buffer's contents are left unspecified. False, with nothing
// written, where the variant has no such form: the caller takes the separate steps.
bool overlapSaveBlock(const OverlapSaveBlock& block);
bool overlapSaveBlockAvx(const OverlapSaveBlock& block);
bool overlapSaveBlockAvx2(const OverlapSaveBlock& block);
// A packed spectrum of 2^order values (order 7 to 17) as the block's multiply reads it
// in registers of two pairs: for m = 2, 4, .. N/4 - 2 the real and the imaginary parts of
// pairs m and m + 1, each twice, then those of pairs N/2 - m and N/2 - m - 1, in that order
// (pairedSpectrumLength doubles).
constexpr size_t pairedSpectrumLength(int32_t order) { return size_t(2) << order; }
void pairSpectrum(const double* spectrum, double* paired, int32_t order);

}  // namespace fft

// Runs every operation on one variant while it lives, then restores the previous one: for
// tests and benchmarks. [main-thread] Only while no transform or multiply runs on any thread,
// since the operations read variantIndex unsynchronised. Any value is taken; one outside
// 0..5, like the spare entry 6, runs the portable code.
class FftVariantScope {
 public:
  explicit FftVariantScope(int32_t variant);
  ~FftVariantScope();
  FftVariantScope(const FftVariantScope&) = delete;
  FftVariantScope& operator=(const FftVariantScope&) = delete;

 private:
  int32_t saved_;
};
