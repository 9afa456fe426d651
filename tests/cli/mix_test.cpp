// --mix, --wet and --dry against W x (x * h) + D x x, computed here sample for sample: the
// dry signal is aligned with the wet one, and a mono input is the dry signal of every
// output.
#include <cmath>

#include "tests/cli/cli_fixture.h"

namespace {

struct MixCase {
  const char* name;
  std::vector<std::string> arguments;
  double wet;
  double dry;
  int irChannels;
};

const MixCase kMixCases[] = {
    {"mix_0_is_the_dry_input", {"--mix", "0"}, 0, 1, 1},
    {"mix_0_3", {"--mix", "0.3"}, 0.3, 0.7, 1},
    {"mix_1_is_the_convolution", {"--mix", "1"}, 1, 0, 1},
    {"wet_and_dry_in_dB", {"--wet", "-6", "--dry", "-3"}, std::pow(10.0, -6 / 20.0),
     std::pow(10.0, -3 / 20.0), 1},
    {"dry_alone_keeps_the_wet_at_0_dB", {"--dry", "-10"}, 1, std::pow(10.0, -10 / 20.0), 1},
    {"mono_dry_under_a_stereo_ir", {"--mix", "0.5"}, 0.5, 0.5, 2},
    {"mix_then_gain", {"--mix", "0.25", "--gain", "-6"}, 0.25 * std::pow(10.0, -6 / 20.0),
     0.75 * std::pow(10.0, -6 / 20.0), 1},
};

void PrintTo(const MixCase& c, std::ostream* out) { *out << c.name; }

class MixTest : public CliTest, public ::testing::WithParamInterface<MixCase> {};

TEST_P(MixTest, WetAndDryAreMixedSampleForSample) {
  const MixCase& c = GetParam();
  const std::vector<double> x = Music(48000, 0.2);
  Audio ir;
  for (int k = 0; k < c.irChannels; ++k) ir.channels.push_back(RoomResponse(48000, 0.02, 40 + uint32_t(k)));
  WriteAudio("in.wav", MonoAudio(x));
  WriteAudio("ir.wav", ir);
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                   "--output", Path("out.wav"), "--double"};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const HostRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const Audio out = ReadAudio("out.wav");
  ASSERT_EQ(out.channels.size(), size_t(c.irChannels));
  const size_t length = x.size() + ir.frames() - 1;
  for (int k = 0; k < c.irChannels; ++k) {
    std::vector<double> expected = DirectConvolution(x, ir.channels[size_t(k)], length);
    for (size_t n = 0; n < length; ++n) expected[n] = c.wet * expected[n] + c.dry * (n < x.size() ? x[n] : 0.0);
    EXPECT_LT(WorstError(expected, out.channels[size_t(k)]), 1e-14) << "output " << k + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Mixes, MixTest, ::testing::ValuesIn(kMixCases),
                         [](const ::testing::TestParamInfo<MixCase>& info) {
                           return std::string(info.param.name);
                         });

// An output with no input channel of its number, from an input that is not mono, has no
// dry signal to mix.
TEST_F(CliTest, DryOfAnOutputWithoutItsInputChannelIsRefused) {
  Audio input;
  input.channels = {Noise(1000, 0.3, 1), Noise(1000, 0.3, 2)};
  WriteAudio("in.wav", input);
  WriteAudio("ir.wav", MonoAudio(RoomResponse(48000, 0.01, 3)));
  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"), "--output",
                           Path("out.wav"), "--route", "1=1*1,2=2*1,3=1*1", "--mix", "0.5"});
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.err.find("output channel 3 has no dry signal"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists("out.wav"));
}

}  // namespace
