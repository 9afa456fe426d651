// Routes against their equations: each output the sum of its terms, input channel
// convolved with IR channel, computed here. Couples that read one input channel take
// their data from one pin, which the saved settings stream shows.
#include <cmath>
#include <cstring>

#include "tests/cli/cli_fixture.h"

namespace {

// One product in a routing equation: {2, 3} stands for input channel 2 convolved with IR channel
// 3, written 2*3 in a --route option. The test subtracts 1 from both numbers to index its vectors.
struct Term {
  int input;  // channels from 1, as the user names them
  int ir;
};

// Empty arguments leave the routing to the program's choice from the channel counts. The length of
// dataSourcePins doubles as the expected number of couples, so it must equal the number of terms
// over all outputs.
struct RoutingCase {
  const char* name;
  int inputChannels;
  int irChannels;
  std::vector<std::string> arguments;
  std::vector<std::vector<Term>> outputs;  // output o = sum of its terms
  std::vector<int> dataSourcePins;         // per couple, in the saved stream
};

// The expected pin is 2 * k + 1, where k counts from 0 and is the first couple reading the same
// input channel. In the written-out true stereo route the couples read inputs 1, 2, 1, 2, giving
// pins 1, 3, 1, 3. Without --route the pins are 1, 1, 5, 5, since input 2 first appears at k = 2.
const RoutingCase kRoutingCases[] = {
    {"mono_input_stereo_ir_gives_stereo", 1, 2, {}, {{{1, 1}}, {{1, 2}}}, {1, 1}},
    {"ir_channel_for_every_input_channel", 2, 3, {"--ir-channel", "2"}, {{{1, 2}}, {{2, 2}}}, {1, 3}},
    {"true_stereo_from_four_ir_channels", 2, 4, {}, {{{1, 1}, {2, 3}}, {{1, 2}, {2, 4}}}, {1, 1, 5, 5}},
    {"route_three_inputs_into_two_outputs", 3, 3, {"--route", "1=1*1+3*2, 2=2*3"},
     {{{1, 1}, {3, 2}}, {{2, 3}}}, {1, 3, 5}},
    {"route_one_input_into_three_outputs", 1, 2, {"--route", "1=1*1,2=1*2,3=1*1"},
     {{{1, 1}}, {{1, 2}}, {{1, 1}}}, {1, 1, 1}},
    // Couples in the order the terms are written.
    {"route_true_stereo_written_out", 2, 4, {"--route", "1=1*1+2*3,2=1*2+2*4"},
     {{{1, 1}, {2, 3}}, {{1, 2}, {2, 4}}}, {1, 3, 1, 3}},
};

void PrintTo(const RoutingCase& c, std::ostream* out) { *out << c.name; }

class RoutingTest : public CliTest, public ::testing::WithParamInterface<RoutingCase> {};

// One render is checked twice: its samples against the equations, and its saved stream for the pin
// each couple reads. Every channel has a seed of its own, so a wrong pairing changes the result.
TEST_P(RoutingTest, OutputsFollowTheRoutingEquations) {
  const RoutingCase& c = GetParam();
  Audio input, ir;
  for (int i = 0; i < c.inputChannels; ++i) input.channels.push_back(Noise(3000, 0.4, 20 + uint32_t(i)));
  for (int k = 0; k < c.irChannels; ++k) ir.channels.push_back(RoomResponse(48000, 0.01, 30 + uint32_t(k)));
  WriteAudio("in.wav", input);
  WriteAudio("ir.wav", ir);
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                   "--output", Path("out.wav"), "--save-settings", Path("s.bin")};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const HostRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("couples      " + std::to_string(c.dataSourcePins.size())), std::string::npos)
      << run.out;

  const Audio out = ReadAudio("out.wav");
  ASSERT_EQ(out.channels.size(), c.outputs.size());
  const size_t length = input.frames() + ir.frames() - 1;
  for (size_t o = 0; o < c.outputs.size(); ++o) {
    // Terms add up sample by sample from silence. All inputs share one length and so do all IR
    // channels, so a single length fits every term.
    std::vector<double> expected(length, 0.0);
    for (const Term& t : c.outputs[o]) {
      const std::vector<double> part =
          DirectConvolution(input.channels[size_t(t.input - 1)], ir.channels[size_t(t.ir - 1)], length);
      for (size_t n = 0; n < length; ++n) expected[n] += part[n];
    }
    EXPECT_LT(WorstError(expected, out.channels[o]), 1e-6) << "output " << o + 1;
  }

  const std::vector<uint8_t> stream = ReadBytes("s.bin");
  // The stream is 12 bytes plus 12 for each couple, so four couples make 60. This has to be an
  // ASSERT, as the loop below reads at offsets that rely on it.
  ASSERT_EQ(stream.size(), 12 + 12 * c.dataSourcePins.size());
  for (size_t couple = 0; couple < c.dataSourcePins.size(); ++couple) {
    int32_t pin = 0;
    // The pin sits 4 bytes into a couple's entry: offset 16 for the first couple, 28 for the
    // second. memcpy avoids reading an int32_t through a byte pointer.
    std::memcpy(&pin, stream.data() + 12 + 12 * couple + 4, 4);
    EXPECT_EQ(pin, c.dataSourcePins[couple]) << "couple " << couple + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Routes, RoutingTest, ::testing::ValuesIn(kRoutingCases),
                         [](const ::testing::TestParamInfo<RoutingCase>& info) {
                           return std::string(info.param.name);
                         });

// Channels the files do not have are a mismatch of files and options.
TEST_F(CliTest, RouteBeyondTheFilesChannelsIsAMismatch) {
  WriteAudio("in.wav", MonoAudio(Noise(1000, 0.4, 1)));
  WriteAudio("ir.wav", MonoAudio(RoomResponse(48000, 0.01, 2)));
  // Both files are mono, so each option names a channel 2 that is absent: of the input, of the IR
  // in a route, and of the IR through --ir-channel.
  for (const std::vector<std::string>& extra :
       std::vector<std::vector<std::string>>{{"--route", "1=2*1"}, {"--route", "1=1*2"},
                                             {"--ir-channel", "2"}}) {
    std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                     "--output", Path("out.wav")};
    args.insert(args.end(), extra.begin(), extra.end());
    const HostRun run = Run(args);
    EXPECT_EQ(run.exitCode, 4) << run.err;
    // Exactly one line break means the user gets a single line of explanation.
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(Exists("out.wav"));
  }
}

}  // namespace
