// The real module file, loaded the way the host application loads it: couples added with
// the settings window's "+", IRs taken with "Update All", then Start, many blocks on the
// processing thread, Stop. Every output block is the exact linear convolution of its data
// stream with the IR taken before the first block.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "framework/user_actions.h"
#include "host/host_session.h"
#include "host/module_loader.h"
#include "ui/resource.h"

namespace {

class ModuleEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    ASSERT_TRUE(module.Open(DefaultModulePath(), &error)) << error;
  }
  LoadedModule module;
};

TEST_F(ModuleEndToEnd, InfoOfTheModuleFile) {
  char name[16];
  std::fill(std::begin(name), std::end(name), 'x');
  int32_t code = 0, info[6] = {0, 0, -1, 0, 0, -1};
  module.getInfoEffect(name, &code, info);
  EXPECT_EQ(std::string("Convolver"), std::string(name, 9));
  EXPECT_EQ('x', name[12]);
  EXPECT_EQ(95, code);
  EXPECT_EQ(-1, info[2]);
  EXPECT_EQ(7, info[3]);
}

TEST_F(ModuleEndToEnd, ThreeCouplesConvolveBlockAfterBlock) {
  const int32_t n = 64;
  const int couples = 3, blocks = 24;
  HostSession host(n);
  host.recording = true;
  ASSERT_TRUE(host.Create(module.loadEffect));
  HWND window = static_cast<HWND>(host.effect()->GetWindowHandle());
  ASSERT_NE(nullptr, window);

  for (int c = 1; c < couples; ++c) {
    host.ClearRecording();
    ASSERT_TRUE(user_actions::Click(user_actions::Control(window, IDC_ADD_COUPLE)));
    user_actions::PumpMessages();
    const std::vector<int32_t> expected = {BeginPinChange, GetHostValue,    QueryInputPins,
                                           GetInputFormat, SetInputPins,    QueryOutputPins,
                                           GetOutputFormat, SetOutputPins,  EndPinChange};
    EXPECT_EQ(expected, host.RecordedCodes());
  }
  ASSERT_EQ(size_t(2 * couples), host.inputPins.size());
  ASSERT_EQ(size_t(couples), host.outputPins.size());
  host.recording = false;

  std::mt19937 random(99);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<std::vector<double>> irs(couples, std::vector<double>(size_t(n)));
  std::vector<std::vector<double>> streams(couples, std::vector<double>(size_t(n) * blocks));
  for (auto& ir : irs)
    for (double& v : ir) v = value(random);
  for (auto& s : streams)
    for (double& v : s) v = value(random);

  host.Start();
  host.PrepareBlocks();
  for (int c = 0; c < couples; ++c)
    std::copy(irs[size_t(c)].begin(), irs[size_t(c)].end(), host.InputSamples(2 * c));
  ASSERT_TRUE(user_actions::Click(user_actions::Control(window, IDC_UPDATE_ALL)));

  long double worst = 0, peak = 0;
  for (int b = 0; b < blocks; ++b) {
    for (int c = 0; c < couples; ++c) {
      std::copy_n(streams[size_t(c)].begin() + long(n) * b, n, host.InputSamples(2 * c + 1));
      // What the IR pins carry after the first block is not taken any more.
      if (b == 1) std::fill_n(host.InputSamples(2 * c), n, 5.0);
    }
    ASSERT_EQ(1, host.ProcessBlock());
    for (int c = 0; c < couples; ++c) {
      const auto& h = irs[size_t(c)];
      const auto& x = streams[size_t(c)];
      for (int i = 0; i < n; ++i) {
        long double want = 0;
        const long t = long(n) * b + i;
        for (long k = 0; k < n && k <= t; ++k) want += (long double)h[size_t(k)] * x[size_t(t - k)];
        peak = std::max(peak, std::fabs(want));
        worst = std::max(worst, std::fabs(want - host.OutputSamples(c)[i]));
      }
    }
  }
  host.Stop();
  EXPECT_GT(peak, 1.0);
  EXPECT_LT(double(worst / peak), 1e-12);
  host.Destroy();
}

}  // namespace
