// The overlap-save core against a direct convolution computed here, over block lengths of
// every kind (one sample, powers of two up to the large transforms, lengths that are not),
// with the IR and the data each taken on a block or held from an earlier one.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/fft_variants.h"
#include "engine/overlap_save.h"
#include "engine/real_fft.h"
#include "support/allocation_faults.h"

namespace {

struct CoreCase {
  const char* name;
  int32_t blockLength;
  // One letter per block, what the block takes: 'B' the IR and the data, 'I' the IR only
  // (data held), 'D' the data only (IR held), '-' neither.
  const char* takes;
};

void PrintTo(const CoreCase& c, std::ostream* os) { *os << c.name; }

bool TakesIR(char c) { return c == 'B' || c == 'I'; }
bool TakesData(char c) { return c == 'B' || c == 'D'; }

std::vector<double> Noise(size_t n, std::mt19937& random) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = value(random);
  return v;
}

class OverlapSaveTable : public ::testing::TestWithParam<CoreCase> {};

TEST_P(OverlapSaveTable, EveryBlockIsTheDirectConvolution) {
  const CoreCase c = GetParam();
  const int32_t n = c.blockLength;
  const std::string takes = c.takes;
  OverlapSave core;
  ASSERT_TRUE(core.Prepare(n));
  ASSERT_TRUE(core.Ready());
  EXPECT_EQ(n, core.BlockLength());
  EXPECT_GE(core.TransformLength(), 2 * n);

  std::mt19937 random(uint32_t(n) * 31u + uint32_t(takes.size()));
  const size_t blocks = takes.size();
  const std::vector<double> stream = Noise(size_t(n) * blocks, random);
  // Stream sample i; zeros before the stream begins.
  auto x = [&](int64_t i) { return i < 0 ? 0.0L : (long double)stream[size_t(i)]; };

  std::vector<double> ir;
  std::vector<double> out(static_cast<size_t>(n));
  int64_t dataTaken = -1;  // block whose window the data spectrum holds
  for (size_t b = 0; b < blocks; ++b) {
    SCOPED_TRACE("block " + std::to_string(b) + " of " + takes);
    const double* data = stream.data() + b * size_t(n);
    if (TakesIR(takes[b])) {
      ir = Noise(size_t(n), random);
      core.SetImpulseResponse(ir.data());
    }
    if (TakesData(takes[b])) {
      dataTaken = int64_t(b);
      core.Convolve(data, out.data());
    } else {
      core.ConvolveHeld(data, out.data());
    }
    // out[i] = sum over k of h[k] x[tN + i - k], t the block of the window last taken; zero
    // before any IR or any window was taken.
    long double irSize = 0;
    for (double h : ir) irSize += std::fabs(h);
    const double bound = 16 * DBL_EPSILON * std::log2(double(core.TransformLength())) *
                         double(irSize) + 1e-300;
    for (int32_t i = 0; i < n; ++i) {
      long double expected = 0;
      if (!ir.empty() && dataTaken >= 0)
        for (int32_t k = 0; k < n; ++k) expected += ir[size_t(k)] * x(dataTaken * n + i - k);
      ASSERT_NEAR(double(expected), out[size_t(i)], bound) << "sample " << i;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    BlockLengthsAndTakes, OverlapSaveTable,
    ::testing::Values(CoreCase{"OneSample", 1, "BBDD-I"},
                      CoreCase{"TwoSamples", 2, "BDI-B"},
                      CoreCase{"N16BothEveryBlock", 16, "BBBB"},
                      CoreCase{"N16HeldIR", 16, "BDDDD"},
                      CoreCase{"N16HeldData", 16, "BB--IB"},
                      CoreCase{"N16NothingTakenYet", 16, "-D"},
                      CoreCase{"N16DataBeforeIR", 16, "DDIB"},
                      CoreCase{"N24NotAPowerOfTwo", 24, "BDD-IB"},
                      CoreCase{"N32BothEveryBlock", 32, "BBBB"},
                      CoreCase{"N32HeldData", 32, "BB--IB"},
                      CoreCase{"N100NotAPowerOfTwo", 100, "BDIB"},
                      CoreCase{"N1024", 1024, "BDD-B"},
                      CoreCase{"N4096LargeTransform", 4096, "BD-IB"}),
    [](const ::testing::TestParamInfo<CoreCase>& info) { return info.param.name; });

// Whatever a variant does with a whole block at once, each output has the bits of the
// engine's separate steps: the window (previous, current) transformed, multiplied by the IR
// spectrum, transformed back, its last block taken; a held block keeps the window's spectrum.
struct VariantCase {
  const char* name;
  int32_t variant;
  int32_t blockLength;
};

void PrintTo(const VariantCase& c, std::ostream* os) { *os << c.name; }

class OverlapSaveSteps : public ::testing::TestWithParam<VariantCase> {};

TEST_P(OverlapSaveSteps, EveryBlockHasTheBitsOfTheSeparateSteps) {
  const VariantCase c = GetParam();
  if (!FftVariantSupported(c.variant)) GTEST_SKIP() << "not on this processor";
  const FftVariantScope scope(c.variant);
  const int32_t n = c.blockLength;
  OverlapSave core;
  ASSERT_TRUE(core.Prepare(n));
  const size_t length = size_t(core.TransformLength());
  RealFftSpec* spec = nullptr;
  ASSERT_EQ(FftOk, RealFftInitAlloc(&spec, ConvolverOrderFor(n), ScaleInverse, 0));
  std::mt19937 random(uint32_t(n) + 7u * uint32_t(c.variant));
  std::vector<double> irSpectrum(length), window(length);
  // Where the multiply starts its registers depends on the product's place in a 64-byte
  // line; the core's product starts a line, as this one does.
  const std::unique_ptr<double, void (*)(void*)> productBlock(
      static_cast<double*>(AlignedAlloc(int32_t(length * sizeof(double)))), AlignedFree);
  double* product = productBlock.get();
  ASSERT_NE(nullptr, product);
  std::vector<double> previous(static_cast<size_t>(n));
  // The output block 0 to 3 doubles past a 32-byte boundary, block by block, as a host's
  // blocks may lie.
  const std::unique_ptr<double, void (*)(void*)> outBlock(
      static_cast<double*>(AlignedAlloc(int32_t((size_t(n) + 3) * sizeof(double)))), AlignedFree);
  ASSERT_NE(nullptr, outBlock.get());
  const std::string takes = "BDD-IDBDI";
  for (size_t b = 0; b < takes.size(); ++b) {
    SCOPED_TRACE("block " + std::to_string(b));
    double* out = outBlock.get() + b % 4;
    const std::vector<double> data = Noise(size_t(n), random);
    if (TakesIR(takes[b])) {
      const std::vector<double> ir = Noise(size_t(n), random);
      core.SetImpulseResponse(ir.data());
      std::fill(irSpectrum.begin(), irSpectrum.end(), 0.0);
      std::copy(ir.begin(), ir.end(), irSpectrum.begin());
      ASSERT_EQ(FftOk, RealFftForward(irSpectrum.data(), spec, nullptr));
    }
    if (TakesData(takes[b])) {
      core.Convolve(data.data(), out);
      // Zeros before the two blocks where they do not fill the window.
      std::fill(window.begin(), window.end() - 2 * n, 0.0);
      std::copy(previous.begin(), previous.end(), window.end() - 2 * n);
      std::copy(data.begin(), data.end(), window.end() - n);
      ASSERT_EQ(FftOk, RealFftForward(window.data(), spec, nullptr));
    } else {
      core.ConvolveHeld(data.data(), out);
    }
    std::copy(window.begin(), window.end(), product);
    ASSERT_EQ(FftOk, PackedSpectrumMultiply(irSpectrum.data(), product, int32_t(length)));
    ASSERT_EQ(FftOk, RealFftInverse(product, spec, nullptr));
    previous = data;
    for (int32_t i = 0; i < n; ++i)
      ASSERT_EQ(product[length - size_t(n) + size_t(i)], out[i]) << "sample " << i;
  }
  RealFftFree(spec);
}

// The lengths where a variant's whole-block forms differ: the straight-line blocks at 16 and
// 32, the general one from 64 (order 11's and order 12's own stages at 1024 and 2048), in
// 64-bit code the held block's steps from 4096 (the IR unpaired from 8192; 65536 the largest
// such block), in 32-bit code the whole block at 4096 (the transform's runs of rows) and the
// held block's steps from 8192, and a length that is not a power of two among them, which
// takes the steps.
constexpr int32_t kStepLengths[] = {16, 32, 64, 512, 1024, 2048, 4096, 6000, 8192, 65536};

std::vector<VariantCase> VariantCases() {
  static const char* const names[] = {"Portable", "Sse2", "Sse3", "Avx", "Avx2Fma", "Avx512"};
  static std::vector<std::string> labels;
  std::vector<VariantCase> cases;
  for (int32_t v = FftPortable; v <= FftAvx512; ++v)
    for (int32_t n : kStepLengths) labels.push_back(std::string(names[v]) + "N" + std::to_string(n));
  size_t i = 0;
  for (int32_t v = FftPortable; v <= FftAvx512; ++v)
    for (int32_t n : kStepLengths) cases.push_back({labels[i++].c_str(), v, n});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(VariantsAndLengths, OverlapSaveSteps, ::testing::ValuesIn(VariantCases()),
                         [](const ::testing::TestParamInfo<VariantCase>& info) { return info.param.name; });

TEST(OverlapSave, RefusesWhatTheEngineCannotTransformAndStaysEmpty) {
  OverlapSave core;
  for (int32_t n : {0, -3, int32_t(1) << 27}) {
    EXPECT_FALSE(core.Prepare(n)) << n;
    EXPECT_FALSE(core.Ready()) << n;
    EXPECT_EQ(0, core.BlockLength()) << n;
  }
  EXPECT_TRUE(core.Prepare(16));
}

TEST(OverlapSave, EveryAllocationOfPrepareFailingLeavesItEmptyAndReusable) {
  OverlapSave core;
  ResetAllocationCount();
  ASSERT_TRUE(core.Prepare(4096));
  core.Release();
  const int32_t allocations = AllocationCount();
  ASSERT_GT(allocations, 4) << "the spectra, the history and the context";
  for (int32_t fault = 0; fault < allocations; ++fault) {
    ArmAllocationFault(fault);
    EXPECT_FALSE(core.Prepare(4096)) << "allocation " << fault;
    ArmAllocationFault(-1);
    EXPECT_FALSE(core.Ready()) << "allocation " << fault;
    EXPECT_EQ(0, core.TransformLength()) << "allocation " << fault;
    ASSERT_TRUE(core.Prepare(4096)) << "allocation " << fault;
  }
}

}  // namespace
