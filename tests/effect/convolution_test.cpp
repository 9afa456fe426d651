// The couple's convolution against a direct convolution in long double, over many blocks.
#include <cmath>
#include <random>
#include <vector>

#include "tests/support/effect_fixture.h"

namespace {

// out[n] = sum over k < N of h[k] * x[start + n - k], x before the stream start being zero.
std::vector<long double> DirectBlock(const std::vector<double>& h,
                                     const std::vector<double>& stream, size_t start,
                                     size_t n) {
  std::vector<long double> out(n, 0.0L);
  for (size_t i = 0; i < n; ++i)
    for (size_t k = 0; k < h.size(); ++k)
      if (start + i >= k) out[i] += (long double)h[k] * stream[start + i - k];
  return out;
}

// Divides the worst absolute difference by one peak for the whole block, so samples near zero do
// not inflate the result. A peak of 0 leaves the absolute error. want must be at least as long as
// got.
double MaxRelativeError(const std::vector<double>& got, const std::vector<long double>& want,
                        long double peak) {
  long double worst = 0;
  for (size_t i = 0; i < got.size(); ++i)
    worst = std::max(worst, std::fabs((long double)got[i] - want[i]));
  return double(worst / (peak > 0 ? peak : 1));
}

class Convolution : public EffectFixture, public ::testing::WithParamInterface<int32_t> {};

// Random IR taken once by a one-shot request, random data refreshed on every block: each
// output block is the exact linear convolution of the stream, across block boundaries.
TEST_P(Convolution, MatchesDirectConvolutionBlockAfterBlock) {
  const int32_t n = GetParam();
  CreateEffect(n);
  // The seed depends only on the block length, so a failing length repeats with the same numbers.
  std::mt19937 random(1234 + n);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const int blocks = 8;
  std::vector<double> h(static_cast<size_t>(n)), stream(static_cast<size_t>(n) * blocks);
  for (double& v : h) v = value(random);
  for (double& v : stream) v = value(random);

  CConvolver* couple = plugin()->FindCouple(0);
  ASSERT_TRUE(couple->HasBuffers());
  // A one-shot request: the first Convolve takes h and resets the flag, which the last check of
  // the test confirms. If the flag stayed set, the second block would take the 99.0 values as its
  // IR.
  couple->m_updateIRNow = 1;
  std::vector<double> out(static_cast<size_t>(n)), ignoredIR(static_cast<size_t>(n), 99.0);
  for (int b = 0; b < blocks; ++b) {
    // After the first block the IR input holds something else: the held IR must stay.
    couple->Convolve(b == 0 ? h.data() : ignoredIR.data(), stream.data() + size_t(n) * b,
                     out.data());
    // The reference runs over the whole stream, so it includes what earlier blocks contribute.
    // With N 16 and block 2, out[0] is sample 32 and sums x[32] down to x[17], nearly all from
    // block 1.
    const auto want = DirectBlock(h, stream, size_t(n) * b, size_t(n));
    long double peak = 0;
    for (long double v : want) peak = std::max(peak, std::fabs(v));
    EXPECT_LT(MaxRelativeError(out, want, peak), 1e-12) << "N " << n << " block " << b;
  }
  EXPECT_EQ(0, int(couple->m_updateIRNow));
}

// 48 and 100 are not powers of two, so there the transform is longer than two blocks: 128 for 48
// and 256 for 100.
INSTANTIATE_TEST_SUITE_P(BlockLengths, Convolution,
                         ::testing::Values(1, 2, 16, 64, 1024, 48, 100));

using CoupleBehaviour = EffectFixture;

// The order is the smallest whose power of two holds two blocks: 48 needs 96, so 128 and order 7;
// 100 needs 200, so 256 and order 8. Zero and negative lengths give -1.
TEST_F(CoupleBehaviour, OrderAndTransformLength) {
  struct Case {
    int32_t n, order;
  } cases[] = {{1, 1}, {2, 2}, {16, 5}, {1024, 11}, {48, 7}, {100, 8}, {0, -1}, {-4, -1}};
  for (const Case& c : cases) EXPECT_EQ(c.order, ConvolverOrderFor(c.n)) << c.n;
}

// The output starts at -1.0, so the zeros prove that Convolve writes even without an IR. Once the
// automatic IR update is on, the unit impulse at 0 passes the data through unchanged.
TEST_F(CoupleBehaviour, NewCoupleIsSilentUntilItsIRIsRefreshed) {
  CConvolver* couple = plugin()->FindCouple(0);
  std::vector<double> ir(16, 0.0), data(16, 1.0), out(16, -1.0);
  ir[0] = 1.0;
  couple->Convolve(ir.data(), data.data(), out.data());
  for (double v : out) EXPECT_EQ(0.0, v);
  couple->m_autoUpdateIR = 1;
  couple->Convolve(ir.data(), data.data(), out.data());
  for (double v : out) EXPECT_NEAR(1.0, v, 1e-14);
}

// An impulse at 5 delays the stream by five samples. The second block therefore opens with
// first[11] to first[15], the values 12 to 16, before its own 100 appears at out[5].
TEST_F(CoupleBehaviour, DelayedImpulseCarriesTheEndOfTheBlockBefore) {
  CConvolver* couple = plugin()->FindCouple(0);
  couple->m_autoUpdateIR = 1;
  const int d = 5;
  std::vector<double> ir(16, 0.0), first(16), second(16), out(16);
  ir[d] = 1.0;
  for (int i = 0; i < 16; ++i) first[i] = i + 1, second[i] = 100 + i;
  couple->Convolve(ir.data(), first.data(), out.data());
  for (int i = 0; i < 16; ++i) EXPECT_NEAR(i < d ? 0.0 : first[i - d], out[i], 1e-12) << i;
  couple->Convolve(ir.data(), second.data(), out.data());
  for (int i = 0; i < 16; ++i)
    EXPECT_NEAR(i < d ? first[16 - d + i] : second[i - d], out[i], 1e-12) << i;
}

// With automatic data update off, the block taken by the last request is held and meets the
// current IR on every block; a re-multiplied time signal would be far off.
TEST_F(CoupleBehaviour, HeldDataBlockKeepsMeetingTheCurrentIR) {
  CConvolver* couple = plugin()->FindCouple(0);
  couple->m_autoUpdateIR = 1;
  couple->m_autoUpdateData = 0;
  std::vector<double> ir(16, 0.0), taken(16), later(16, 42.0), out(16);
  for (int i = 0; i < 16; ++i) taken[i] = i + 1;
  ir[0] = 1.0;
  // Only this request takes a data block. The 42.0 values passed later must never reach the
  // output: in the loop's first pass the IR is 2, so out[3] is 2 * 4 = 8.
  couple->m_updateDataNow = 1;
  couple->Convolve(ir.data(), taken.data(), out.data());
  for (int b = 0; b < 3; ++b) {
    ir[0] = 2.0 + b;
    couple->Convolve(ir.data(), later.data(), out.data());
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(ir[0] * taken[i], out[i], 1e-11) << b << "/" << i;
  }
  EXPECT_EQ(0, int(couple->m_updateDataNow));
}

// m_mute stays 1 throughout, yet the last Convolve is expected to give 3.0: the switch survives
// the length change but does not silence Convolve itself.
TEST_F(CoupleBehaviour, SetBlockLengthDiscardsHistoryAndKeepsSwitches) {
  CConvolver* couple = plugin()->FindCouple(0);
  couple->m_autoUpdateIR = 1;
  couple->m_mute = 1;
  couple->m_timeDomain = 0;
  couple->m_dataSourcePin = 1;
  std::vector<double> ir(32, 0.0), data(32, 3.0), out(32);
  ir[1] = 1.0;
  couple->Convolve(ir.data(), data.data(), out.data());
  // With the automatic IR update off, nothing reloads the spectrum that SetBlockLength cleared, so
  // the next output is all zeros.
  couple->m_autoUpdateIR = 0;
  couple->SetBlockLength(32);
  EXPECT_EQ(32, couple->m_blockLength);
  EXPECT_EQ(6, couple->m_order);
  EXPECT_EQ(1, int(couple->m_mute));
  EXPECT_EQ(0, int(couple->m_timeDomain));
  couple->Convolve(ir.data(), data.data(), out.data());
  for (double v : out) EXPECT_EQ(0.0, v) << "the IR spectrum is zero again";
  couple->m_autoUpdateIR = 1;
  // The call before this one took a block of 3.0 values. The one-sample delay would bring its last
  // value into out[0] if setting the same length again did not clear the history.
  couple->SetBlockLength(32);
  couple->Convolve(ir.data(), data.data(), out.data());
  EXPECT_NEAR(0.0, out[0], 1e-12) << "the previous block counts as zeros";
  EXPECT_NEAR(3.0, out[1], 1e-12);
}

TEST_F(CoupleBehaviour, ACoupleWithoutBuffersWritesZerosOnly) {
  CConvolver* couple = plugin()->FindCouple(0);
  couple->m_autoUpdateIR = 1;
  couple->SetBlockLength(int32_t(1) << 28);  // beyond the largest transform
  EXPECT_FALSE(couple->HasBuffers());
  couple->SetBlockLength(8);
  ASSERT_TRUE(couple->HasBuffers());
  // The fault covers only the one SetBlockLength call. The length is unchanged, so this also shows
  // that the call allocates anew and does not keep the old buffers when it fails.
  ArmAllocationFault(0);
  couple->SetBlockLength(8);
  ArmAllocationFault(-1);
  EXPECT_FALSE(couple->HasBuffers());
  // Ten elements for a block of eight: out[8] lies just past the block and reveals a write beyond
  // N.
  std::vector<double> ir(10, 1.0), data(10, 1.0), out(10, -1.0);
  couple->Convolve(ir.data(), data.data(), out.data());
  for (int i = 0; i < 8; ++i) EXPECT_EQ(0.0, out[i]);
  EXPECT_EQ(-1.0, out[8]) << "exactly N values are written";
}

}  // namespace
