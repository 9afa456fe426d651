// The choice of variant at load, the environment variable that forces one, and the spare
// entries of the dispatch tables.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "engine/cpu_features.h"
#include "engine/fft_variants.h"
#include "engine/real_fft.h"
#include "tests/engine/dft_reference.h"
#include "tests/engine/fft_test_support.h"

namespace {

CpuFeatures Features(bool sse2, bool sse3, bool avx, bool avx2, bool fma, bool avx512 = false) {
  CpuFeatures f;
  f.sse2 = sse2;
  f.sse3 = sse3;
  f.avx = avx;
  f.avx2 = avx2;
  f.fma = fma;
  f.avx512 = avx512;
  return f;
}

// A variant is chosen only if every feature its code uses is present, so a gap lower down caps the
// choice: with SSE3 missing, AVX, AVX2 and FMA together still give FftSse2.
TEST(FftVariantChoice, FastestVariantTheProcessorRuns) {
  struct Case {
    CpuFeatures features;
    int32_t expected;
  };
  const Case cases[] = {
      {Features(false, false, false, false, false), FftPortable},
      {Features(true, false, false, false, false), FftSse2},
      {Features(true, true, false, false, false), FftSse3},
      {Features(true, true, true, false, false), FftAvx},
      {Features(true, true, true, true, false), FftAvx},   // AVX2 without FMA
      {Features(true, true, true, false, true), FftAvx},   // FMA without AVX2
      {Features(true, true, true, true, true), FftAvx2Fma},
      {Features(true, false, true, true, true), FftSse2},  // the AVX code also uses SSE3
      {Features(true, true, true, true, true, true), FftAvx512},
      {Features(true, true, true, false, false, true), FftAvx},    // AVX-512 without AVX2 and FMA
      {Features(true, true, true, true, false, true), FftAvx},     // the 512-bit code also uses FMA
      {Features(false, false, false, false, false, true), FftPortable},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ChooseFftVariant(c.features, nullptr), c.expected);
    EXPECT_EQ(ChooseFftVariant(c.features, ""), c.expected);
  }
}

// The forced text is a variant's index. It can select a slower variant than the features allow,
// but not one the processor lacks: "4" with only SSE3 falls back to FftSse3. Trailing characters,
// negative numbers, the spare index 6 and numbers too large for an integer fall back to the
// automatic choice in the same way.
TEST(FftVariantChoice, ForcedOnlyWhenTheProcessorRunsIt) {
  const CpuFeatures sse3 = Features(true, true, false, false, false);
  const CpuFeatures all = Features(true, true, true, true, true);
  const CpuFeatures wide = Features(true, true, true, true, true, true);
  struct Case {
    const CpuFeatures* features;
    const char* forced;
    int32_t expected;
  };
  const Case cases[] = {
      {&all, "0", FftPortable},  {&all, "1", FftSse2},       {&all, "3", FftAvx},
      {&all, "4", FftAvx2Fma},   {&sse3, "0", FftPortable},  {&sse3, "4", FftSse3},
      {&sse3, "3", FftSse3},     {&all, "5", FftAvx2Fma},    {&all, "6", FftAvx2Fma},
      {&all, "7", FftAvx2Fma},   {&all, "-1", FftAvx2Fma},   {&all, "avx", FftAvx2Fma},
      {&all, "1x", FftAvx2Fma},  {&all, " ", FftAvx2Fma},    {&all, "99999999999999999999", FftAvx2Fma},
      {&wide, "5", FftAvx512},   {&wide, "4", FftAvx2Fma},   {&wide, "6", FftAvx512},
      {&wide, "0", FftPortable},
  };
  for (const Case& c : cases) EXPECT_EQ(ChooseFftVariant(*c.features, c.forced), c.expected) << c.forced;
}

// The choice is made by a static initialiser in the engine: the module starts on it.
TEST(FftVariantChoice, ModuleStartsOnTheChoiceForThisProcessor) {
#ifdef CONVOLVER_FFT_PORTABLE
  EXPECT_EQ(variantIndex, FftPortable);
#else
  // Reading the same environment variable here keeps the test valid in a run that forces a
  // variant.
  EXPECT_EQ(variantIndex, ChooseFftVariant(DetectCpuFeatures(), std::getenv("CONVOLVER_FFT_VARIANT")));
#endif
  EXPECT_TRUE(FftVariantSupported(variantIndex));
  EXPECT_TRUE(FftVariantSupported(FftPortable));
  EXPECT_FALSE(FftVariantSupported(6));
  EXPECT_FALSE(FftVariantSupported(FftVariantCount));
  EXPECT_EQ(FftVariantName(FftVariantCount), nullptr);
}

TEST(FftVariantChoice, DetectedFeaturesAreConsistent) {
  const CpuFeatures f = DetectCpuFeatures();
  // SSE2 is part of the 64-bit x86 baseline, so a 64-bit build must report it; a 32-bit build may
  // run without it.
  if (sizeof(void*) == 8) {
    EXPECT_TRUE(f.sse2);
  }
  // These extensions all build on the AVX register state, so reporting one of them without AVX
  // would mean a detection error.
  if (f.avx2 || f.fma || f.avx512) {
    EXPECT_TRUE(f.avx);
  }
  if (f.avx) {
    EXPECT_TRUE(f.sse2);
  }
}

// Entry 6, and any index outside the tables, run the portable code.
TEST(FftDispatch, SpareAndOutOfRangeEntriesRunThePortableCode) {
  Context c(14, ScaleInverse);
  std::vector<uint8_t> work = c.workBuffer();
  const std::vector<double> x = reference::randomValues(16384, 9);
  std::vector<double> forward = x, inverse = x, product = x;
  {
    // The inner block ends the portable scope before other indices are tried, leaving its results
    // as the reference.
    const FftVariantScope portable(FftPortable);
    RealFftForward(forward.data(), c.spec, work.data());
    RealFftInverse(inverse.data(), c.spec, work.data());
    PackedSpectrumMultiply(x.data(), product.data(), 16383);
  }
  for (int32_t v : {6, 7, -1, 1 << 30}) {
    const FftVariantScope scope(v);
    // The calls overwrite their buffers, so each index starts from new copies of x.
    std::vector<double> f = x, i = x, p = x;
    EXPECT_EQ(RealFftForward(f.data(), c.spec, work.data()), FftOk);
    EXPECT_EQ(RealFftInverse(i.data(), c.spec, work.data()), FftOk);
    EXPECT_EQ(PackedSpectrumMultiply(x.data(), p.data(), 16383), FftOk);
    // The results are compared for exact equality, not within a tolerance: the same code on the
    // same input repeats every rounding, while another variant may round differently.
    EXPECT_EQ(f, forward) << v;
    EXPECT_EQ(i, inverse) << v;
    EXPECT_EQ(p, product) << v;
    RealFftSpec* spec = nullptr;
    EXPECT_EQ(RealFftInitAlloc(&spec, 4, ScaleNone, 0), FftOk);
    // Order 4 needs no work buffer. Starting from -1 proves that the 0 was written by the call and
    // not left over.
    int32_t bytes = -1;
    EXPECT_EQ(RealFftGetBufferSize(spec, &bytes), FftOk);
    EXPECT_EQ(bytes, 0);
    EXPECT_EQ(RealFftFree(spec), FftOk);
  }
}

}  // namespace
