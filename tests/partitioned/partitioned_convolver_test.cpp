// The partitioned convolver against a direct convolution computed here: every IR length
// class, uniform and growing partitions, call lengths that change every call (0 and 1
// included), a held response, a response replaced while running, and the routing of
// several inputs and outputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/partitioned_convolver.h"

namespace {

std::vector<double> Noise(size_t n, std::mt19937& random) {
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = value(random);
  return v;
}

// An input whose convolution with an `taps`-tap response is cheap to compute directly: dense
// noise for short responses, and for long ones a dense start followed by scattered impulses
// (every partition still meets every kind of input block).
std::vector<double> TestInput(size_t frames, size_t taps, std::mt19937& random) {
  std::vector<double> x(frames, 0.0);
  const size_t budget = size_t(1) << 27;  // multiply-adds of the reference
  const size_t nonzero = std::max<size_t>(8, std::min(frames, budget / taps));
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  const size_t dense = std::min(frames, nonzero / 2);
  for (size_t i = 0; i < dense; ++i) x[i] = value(random);
  std::uniform_int_distribution<size_t> where(0, frames - 1);
  for (size_t i = dense; i < nonzero; ++i) x[where(random)] = value(random);
  return x;
}

// y[n] = sum over k of h[k] x[n - k], from the input's nonzero samples.
std::vector<long double> Direct(const std::vector<double>& h, const std::vector<double>& x) {
  std::vector<long double> y(x.size(), 0.0L);
  for (size_t m = 0; m < x.size(); ++m) {
    if (x[m] == 0.0) continue;
    const size_t end = std::min(h.size(), x.size() - m);
    for (size_t k = 0; k < end; ++k) y[m + k] += (long double)x[m] * h[k];
  }
  return y;
}

long double Peak(const std::vector<long double>& y) {
  long double peak = 0;
  for (long double v : y) peak = std::max(peak, std::fabs(v));
  return peak;
}

// Call lengths for a base block of `latency`: random from 0 to three base blocks, with
// runs of 0 and 1 frame.
class CallLengths {
 public:
  CallLengths(int32_t latency, unsigned seed) : m_random(seed), m_length(0, 3 * latency) {}
  int32_t Next() {
    const uint32_t kind = m_random() % 8;
    if (kind == 0) return 0;
    if (kind == 1) return 1;
    return m_length(m_random);
  }

 private:
  std::mt19937 m_random;
  std::uniform_int_distribution<int32_t> m_length;
};

// Runs one input through `convolver` in calls of changing length; out[o] per output.
std::vector<std::vector<double>> RunCalls(PartitionedConvolver& convolver, const std::vector<std::vector<double>>& in,
                                     int32_t outputs, unsigned seed, bool replace = false,
                                     size_t replaceAt = 0, const PartitionedResponse* replacement = nullptr) {
  const size_t frames = in[0].size();
  std::vector<std::vector<double>> out(size_t(outputs), std::vector<double>(frames, 0.0));
  CallLengths lengths(convolver.Latency(), seed);
  size_t done = 0;
  bool replaced = !replace;
  while (done < frames) {
    if (!replaced && done >= replaceAt) {
      EXPECT_TRUE(convolver.Replace(replacement));
      replaced = true;
    }
    const int32_t n = int32_t(std::min<size_t>(size_t(lengths.Next()), frames - done));
    std::vector<const double*> ins;
    std::vector<double*> outs;
    for (const auto& channel : in) ins.push_back(channel.data() + done);
    for (auto& channel : out) outs.push_back(channel.data() + done);
    convolver.Process(ins.data(), outs.data(), n);
    done += size_t(n);
  }
  return out;
}

struct ExactCase {
  const char* name;
  int32_t latency;
  int64_t taps;
  bool uniform;
  int32_t largestSize = 0;  // 0: the default limit
};

class PartitionedExactness : public testing::TestWithParam<ExactCase> {};

// The output is the direct convolution delayed by exactly the latency, to 1e-12 of its
// peak, for the whole response and its tail.
TEST_P(PartitionedExactness, MatchesDirectConvolution) {
  const ExactCase& c = GetParam();
  if (sizeof(void*) < 8 && c.taps > (1 << 20)) GTEST_SKIP() << "needs more memory than a 32-bit process has";
  std::mt19937 random(unsigned(c.taps * 7 + c.latency));
  const auto h = Noise(size_t(c.taps), random);
  PartitionLimits limits;
  if (c.largestSize) limits.largestSize = c.largestSize;
  const PartitionPlan plan = c.uniform ? PlanUniformPartitions(c.latency, c.taps)
                                       : PlanPartitions(c.latency, c.taps, limits);
  ASSERT_GT(plan.classCount, 0);
  auto response = std::make_unique<PartitionedResponse>();
  const double* data = h.data();
  const int64_t length = c.taps;
  ASSERT_TRUE(response->Prepare(plan, 1, &data, &length));
  PartitionedConvolver convolver;
  const PartitionedPath path{0, 0};
  ASSERT_TRUE(convolver.Configure(plan, 1, 1, &path, 1));
  ASSERT_TRUE(convolver.SetResponse(response.get()));
  EXPECT_EQ(convolver.Latency(), c.latency);

  const size_t frames = size_t(c.taps) + size_t(plan.LargestSize()) * 3 + size_t(c.latency) * 5;
  const auto x = TestInput(frames, size_t(c.taps), random);
  const auto out = RunCalls(convolver, {x}, 1, unsigned(c.taps))[0];
  const auto y = Direct(h, x);
  const long double peak = Peak(y);
  ASSERT_GT(peak, 0);
  long double worst = 0;
  size_t worstAt = 0;
  for (size_t n = 0; n < frames; ++n) {
    const long double want = n >= size_t(c.latency) ? y[n - size_t(c.latency)] : 0.0L;
    const long double error = std::fabs(out[n] - want);
    if (error > worst) worst = error, worstAt = n;
  }
  EXPECT_LE(double(worst / peak), 1e-12) << "at output " << worstAt;
}

const ExactCase kExactCases[] = {
    {"one_tap", 64, 1, false},
    {"shorter_than_latency", 64, 40, false},
    {"latency_minus_one", 128, 127, false},
    {"one_latency", 128, 128, false},
    {"latency_plus_one", 128, 129, false},
    {"cabinet_2048", 32, 2048, false},
    {"room_12000_at_16", 16, 12000, false},
    {"room_50000", 64, 50000, false},
    {"hall_2_17_plus_3", 256, (1 << 17) + 3, false},
    {"hall_2_20", 128, 1 << 20, false},
    {"largest_2_24", 1024, int64_t(1) << 24, false, 1 << 17},
    {"uniform_3000", 64, 3000, true},
    {"uniform_40000", 512, 40000, true},
};

INSTANTIATE_TEST_SUITE_P(Lengths, PartitionedExactness, testing::ValuesIn(kExactCases),
                         [](const testing::TestParamInfo<ExactCase>& info) { return std::string(info.param.name); });

// Replaced at a call boundary: before the crossfade the output is the old response's, from
// one base block later the new one's, and in between it never leaves the two outputs'
// envelope. The old response is handed back once, after the crossfade.
struct ReplaceCase {
  const char* name;
  int32_t latency;
  int64_t oldTaps, newTaps;  // 0: silence
  size_t replaceAt;
};

class PartitionedReplacement : public testing::TestWithParam<ReplaceCase> {};

TEST_P(PartitionedReplacement, CrossfadesWithinTheEnvelope) {
  const ReplaceCase& c = GetParam();
  std::mt19937 random(unsigned(c.oldTaps + 3 * c.newTaps));
  const int64_t capacity = std::max(c.oldTaps, c.newTaps);
  const PartitionPlan plan = PlanPartitions(c.latency, capacity, PartitionLimits());
  const auto hOld = Noise(size_t(c.oldTaps), random), hNew = Noise(size_t(c.newTaps), random);
  auto prepare = [&](const std::vector<double>& h) {
    auto r = std::make_unique<PartitionedResponse>();
    const double* data = h.data();
    const int64_t length = int64_t(h.size());
    EXPECT_TRUE(r->Prepare(plan, 1, &data, &length));
    return r;
  };
  auto oldResponse = prepare(hOld), newResponse = prepare(hNew);
  PartitionedConvolver convolver;
  const PartitionedPath path{0, 0};
  ASSERT_TRUE(convolver.Configure(plan, 1, 1, &path, 1));
  ASSERT_TRUE(convolver.SetResponse(c.oldTaps ? oldResponse.get() : nullptr));

  const size_t frames = c.replaceAt + size_t(capacity) + size_t(plan.LargestSize()) * 6;
  std::vector<double> x = Noise(frames, random);
  const auto out = RunCalls(convolver, {x}, 1, 99, true, c.replaceAt, c.newTaps ? newResponse.get() : nullptr)[0];
  EXPECT_FALSE(convolver.Replacing());
  EXPECT_EQ(convolver.TakeRetired(), c.oldTaps ? oldResponse.get() : nullptr);
  EXPECT_EQ(convolver.TakeRetired(), nullptr);

  const auto yOld = Direct(hOld, x), yNew = Direct(hNew, x);
  const long double peak = std::max(Peak(yOld), Peak(yNew));
  const long double tolerance = 1e-12L * peak;
  const size_t latency = size_t(c.latency);
  auto want = [&](const std::vector<long double>& y, size_t n) { return n >= latency ? y[n - latency] : 0.0L; };
  size_t fade = 0;
  while (fade < frames && std::fabs(out[fade] - want(yOld, fade)) <= tolerance) ++fade;
  ASSERT_LT(fade, frames) << "never changed";
  // The switch is not deferred: every class reaches the crossfade within a few periods.
  EXPECT_GE(fade, c.replaceAt);
  EXPECT_LE(fade, c.replaceAt + 4 * size_t(plan.LargestSize()) + 2 * latency);
  for (size_t n = fade; n < std::min(frames, fade + latency); ++n) {
    const long double a = want(yOld, n), b = want(yNew, n);
    EXPECT_GE(out[n], std::min(a, b) - tolerance) << n;
    EXPECT_LE(out[n], std::max(a, b) + tolerance) << n;
  }
  long double worst = 0;
  for (size_t n = fade + latency; n < frames; ++n) worst = std::max(worst, std::fabs(out[n] - want(yNew, n)));
  EXPECT_LE(double(worst / peak), 1e-12);
}

const ReplaceCase kReplaceCases[] = {
    {"short_same_length", 64, 3000, 3000, 5000},
    {"to_shorter", 64, 20000, 700, 7777},
    {"to_longer", 128, 900, 12000, 20000},
    {"from_silence", 64, 0, 10000, 12345},
    {"to_silence", 256, 10000, 0, 3000},
    {"right_at_start", 32, 5000, 6000, 0},
};

INSTANTIATE_TEST_SUITE_P(Cases, PartitionedReplacement, testing::ValuesIn(kReplaceCases),
                         [](const testing::TestParamInfo<ReplaceCase>& info) { return std::string(info.param.name); });

// Two inputs, two outputs and every path between them (the true-stereo layout), against the
// sum of the four direct convolutions.
TEST(PartitionedRouting, FourPathsSumIntoTheirOutputs) {
  std::mt19937 random(17);
  const int32_t latency = 64;
  const int64_t taps = 9000;
  const PartitionPlan plan = PlanPartitions(latency, taps, PartitionLimits(), 4, 4);
  std::vector<std::vector<double>> h;
  for (int p = 0; p < 4; ++p) h.push_back(Noise(size_t(taps - 1000 * p), random));
  const double* data[4] = {h[0].data(), h[1].data(), h[2].data(), h[3].data()};
  const int64_t lengths[4] = {int64_t(h[0].size()), int64_t(h[1].size()), int64_t(h[2].size()),
                              int64_t(h[3].size())};
  PartitionedResponse response;
  ASSERT_TRUE(response.Prepare(plan, 4, data, lengths));
  const PartitionedPath paths[4] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
  PartitionedConvolver convolver;
  ASSERT_TRUE(convolver.Configure(plan, 2, 2, paths, 4));
  ASSERT_TRUE(convolver.SetResponse(&response));
  const size_t frames = size_t(taps) * 2;
  const std::vector<std::vector<double>> x = {Noise(frames, random), Noise(frames, random)};
  const auto out = RunCalls(convolver, x, 2, 5);
  for (int o = 0; o < 2; ++o) {
    const auto a = Direct(h[size_t(o)], x[0]), b = Direct(h[size_t(2 + o)], x[1]);
    long double worst = 0, peak = 0;
    for (size_t n = size_t(latency); n < frames; ++n) {
      const long double want = a[n - size_t(latency)] + b[n - size_t(latency)];
      worst = std::max(worst, std::fabs(out[size_t(o)][n] - want));
      peak = std::max(peak, std::fabs(want));
    }
    EXPECT_LE(double(worst / peak), 1e-12) << "output " << o;
  }
}

// Reset forgets the history: the output starts again as for a fresh convolver.
TEST(PartitionedState, ResetForgetsTheInput) {
  std::mt19937 random(3);
  const PartitionPlan plan = PlanPartitions(32, 5000, PartitionLimits());
  const auto h = Noise(5000, random);
  const double* data = h.data();
  const int64_t length = 5000;
  PartitionedResponse response;
  ASSERT_TRUE(response.Prepare(plan, 1, &data, &length));
  PartitionedConvolver a, b;
  const PartitionedPath path{0, 0};
  ASSERT_TRUE(a.Configure(plan, 1, 1, &path, 1) && a.SetResponse(&response));
  ASSERT_TRUE(b.Configure(plan, 1, 1, &path, 1) && b.SetResponse(&response));
  const auto first = Noise(7000, random), second = Noise(9000, random);
  RunCalls(a, {first}, 1, 1);
  a.Reset();
  const auto fromReset = RunCalls(a, {second}, 1, 2)[0];
  const auto fresh = RunCalls(b, {second}, 1, 3)[0];
  for (size_t n = 0; n < fresh.size(); ++n) ASSERT_NEAR(fromReset[n], fresh[n], 1e-9) << n;
}

// What a caller may get wrong is refused, and an unconfigured convolver writes silence.
TEST(PartitionedRefusals, BadArgumentsAndMismatchedResponses) {
  PartitionedConvolver convolver;
  const PartitionedPath path{0, 0};
  PartitionPlan bad = PlanPartitions(64, 100000, PartitionLimits());
  ASSERT_GT(bad.classCount, 1);
  bad.classes[1].offset -= 64;  // a class that could not finish its block in time
  EXPECT_FALSE(convolver.Configure(bad, 1, 1, &path, 1));
  const PartitionedPath wrong{1, 0};
  const PartitionPlan plan = PlanPartitions(64, 1000, PartitionLimits());
  EXPECT_FALSE(convolver.Configure(plan, 1, 1, &wrong, 1));
  std::vector<double> out(100, 7.0);
  const std::vector<double> in(100, 1.0);
  const double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  convolver.Process(ins, outs, 100);

  ASSERT_TRUE(convolver.Configure(plan, 1, 1, &path, 1));
  const std::vector<double> h(2000, 0.5);
  const double* data = h.data();
  const int64_t tooLong = 2000, fits = 1000;
  PartitionedResponse response;
  EXPECT_FALSE(response.Prepare(plan, 1, &data, &tooLong));
  const PartitionPlan other = PlanPartitions(128, 1000, PartitionLimits());
  ASSERT_TRUE(response.Prepare(other, 1, &data, &fits));
  EXPECT_FALSE(convolver.SetResponse(&response));
  EXPECT_FALSE(convolver.Replace(&response));
  EXPECT_FALSE(convolver.Replacing());
  EXPECT_EQ(PlanPartitions(48, 1000, PartitionLimits()).classCount, 0);  // not a power of two
  EXPECT_EQ(PlanPartitions(64, kLargestCapacity + 1, PartitionLimits()).classCount, 0);
}

TEST(PartitionedRefusals, UnconfiguredWritesSilence) {
  PartitionedConvolver convolver;
  std::vector<double> out(100, 7.0);
  const std::vector<double> in(100, 1.0);
  const double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  convolver.Process(ins, outs, 100);  // no outputs configured: nothing to write
  EXPECT_EQ(out[0], 7.0);
  EXPECT_FALSE(convolver.Replace(nullptr));
}

// A second replacement waits until the first has finished and its response was taken.
TEST(PartitionedReplacementOrder, OneAtATime) {
  const PartitionPlan plan = PlanPartitions(64, 4000, PartitionLimits());
  const std::vector<double> h(4000, 0.25);
  const double* data = h.data();
  const int64_t length = 4000;
  PartitionedResponse a, b;
  ASSERT_TRUE(a.Prepare(plan, 1, &data, &length) && b.Prepare(plan, 1, &data, &length));
  PartitionedConvolver convolver;
  const PartitionedPath path{0, 0};
  ASSERT_TRUE(convolver.Configure(plan, 1, 1, &path, 1) && convolver.SetResponse(&a));
  ASSERT_TRUE(convolver.Replace(&b));
  EXPECT_FALSE(convolver.Replace(&a));
  std::vector<double> in(64 * 200, 0.0), out(in.size());
  const double* ins[] = {in.data()};
  double* outs[] = {out.data()};
  convolver.Process(ins, outs, int32_t(in.size()));
  EXPECT_FALSE(convolver.Replacing());
  EXPECT_EQ(convolver.Current(), &b);
  EXPECT_FALSE(convolver.Replace(&a));  // b's predecessor not taken yet
  EXPECT_EQ(convolver.TakeRetired(), &a);
  EXPECT_TRUE(convolver.Replace(&a));
}

}  // namespace
