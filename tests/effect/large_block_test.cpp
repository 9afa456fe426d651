// Couples at block lengths that need the large transforms: a few blocks checked against a
// direct convolution at sampled output positions (a full direct check costs N^2 per block).
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/effect_fixture.h"

namespace {

// Convolves `blocks` blocks of random data with a random IR taken once and checks `samples`
// output positions of every block; returns the largest error relative to the peak seen.
double SampledError(CConvolver* couple, int32_t n, int blocks, int samples) {
  std::mt19937 random(static_cast<uint32_t>(n));
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> h(static_cast<size_t>(n)), stream(static_cast<size_t>(n) * blocks);
  for (double& v : h) v = value(random);
  for (double& v : stream) v = value(random);
  std::vector<double> out(static_cast<size_t>(n));
  std::uniform_int_distribution<int32_t> position(0, n - 1);
  couple->m_updateIRNow = 1;
  long double worst = 0, peak = 0;
  for (int b = 0; b < blocks; ++b) {
    couple->Convolve(h.data(), stream.data() + size_t(n) * size_t(b), out.data());
    for (int s = 0; s < samples; ++s) {
      const int32_t i = s == 0 ? 0 : s == 1 ? n - 1 : position(random);
      const int64_t t = int64_t(n) * b + i;
      long double want = 0;
      for (int64_t k = 0; k < n && k <= t; ++k) want += (long double)h[size_t(k)] * stream[size_t(t - k)];
      peak = std::max(peak, std::fabs(want));
      worst = std::max(worst, std::fabs(want - (long double)out[size_t(i)]));
    }
  }
  return double(worst / peak);
}

class LargeBlocks : public EffectFixture, public ::testing::WithParamInterface<int32_t> {};

TEST_P(LargeBlocks, MatchDirectConvolutionAtSampledPositions) {
  const int32_t n = GetParam();
  CreateEffect(n);
  CConvolver* couple = plugin()->FindCouple(0);
  ASSERT_TRUE(couple->HasBuffers()) << "N " << n;
  EXPECT_EQ(ConvolverOrderFor(n), couple->m_order);
  EXPECT_LT(SampledError(couple, n, 3, 24), 1e-12) << "N " << n;
}

INSTANTIATE_TEST_SUITE_P(Orders12To17, LargeBlocks, ::testing::Values(2048, 4096, 6000, 65536));

}  // namespace
