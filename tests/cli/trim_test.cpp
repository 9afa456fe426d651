// --ir-start, --ir-length and --ir-trim against the convolution with the part of the IR
// cut here.
#include <cmath>

#include "tests/cli/cli_fixture.h"

namespace {

// One row pairs the program's arguments with the cut worked out by hand, so the parsing of units
// is tested too: at 48000 Hz, 2ms is 96 samples and 5ms is 240.
struct TrimCase {
  const char* name;
  std::vector<std::string> arguments;
  size_t start;   // samples of the IR kept, from start
  size_t length;  // 0: to the end
  double trimDb;  // 0: no trim; else the tail below this level relative to the peak goes
};

// A length of 1s is 48000 samples, more than the 9600 of the IR, so that row says 0 for "to the
// end"; 48000 itself would carry the test's iterator beyond the vector.
const TrimCase kTrimCases[] = {
    {"start_in_samples", {"--ir-start", "100"}, 100, 0, 0},
    {"length_in_samples", {"--ir-length", "700"}, 0, 700, 0},
    {"start_and_length_in_milliseconds", {"--ir-start", "2ms", "--ir-length", "5ms"}, 96, 240, 0},
    {"length_in_seconds", {"--ir-length", "0.0125s"}, 0, 600, 0},
    {"length_past_the_end_keeps_the_rest", {"--ir-start", "1000", "--ir-length", "1s"}, 1000, 0, 0},
    {"trim_below_60_dB", {"--ir-trim", "-60"}, 0, 0, -60},
    {"trim_below_30_dB_after_a_start", {"--ir-start", "50", "--ir-trim", "-30dB"}, 50, 0, -30},
};

void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class TrimTest : public CliTest, public ::testing::WithParamInterface<TrimCase> {};

TEST_P(TrimTest, ConvolvesWithThePartKept) {
  const TrimCase& c = GetParam();
  // 60 dB of decay over 0.1 s, then silence to 0.2 s: a long quiet tail.
  std::vector<double> h = RoomResponse(48000, 0.1, 6);
  h.resize(9600, 0.0);
  const std::vector<double> x = Noise(4000, 0.4, 7);
  WriteAudio("ir.wav", MonoAudio(h));
  WriteAudio("in.wav", MonoAudio(x));
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                   "--output", Path("out.wav")};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const HostRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;

  // With start 96 and length 240 this keeps samples 96 to 335; start + length must stay within the
  // 9600 samples.
  std::vector<double> kept(h.begin() + std::ptrdiff_t(c.start),
                           c.length == 0 ? h.end() : h.begin() + std::ptrdiff_t(c.start + c.length));
  // The peak is that of the part left after the start cut, not of the whole IR. For -60 the level
  // is 0.001 of that peak, for -30 about 0.032. Only the end is shortened: a quiet sample before a
  // louder one stays, and at least one sample remains.
  if (c.trimDb != 0) {
    const double level = Peak(kept) * std::pow(10.0, c.trimDb / 20);
    while (kept.size() > 1 && std::fabs(kept.back()) < level) kept.pop_back();
    EXPECT_LT(kept.size(), h.size() - c.start) << "something was trimmed";
  }
  EXPECT_NE(run.out.find("IR           " + std::to_string(kept.size()) + " samples"), std::string::npos)
      << run.out;
  const Audio out = ReadAudio("out.wav");
  // The full linear convolution with its tail: for 240 samples kept, 4000 + 240 - 1 = 4239 values.
  const std::vector<double> expected = DirectConvolution(x, kept, x.size() + kept.size() - 1);
  EXPECT_LT(WorstError(expected, out.channels.at(0)), 1e-6);
}

INSTANTIATE_TEST_SUITE_P(Trims, TrimTest, ::testing::ValuesIn(kTrimCases),
                         [](const ::testing::TestParamInfo<TrimCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(CliTest, StartPastTheEndOfTheIrIsAMismatch) {
  WriteAudio("ir.wav", MonoAudio(RoomResponse(48000, 0.01, 1)));
  WriteAudio("in.wav", MonoAudio(Noise(1000, 0.3, 2)));
  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"), "--output",
                           Path("out.wav"), "--ir-start", "1s"});
  // The error must quote the start in samples although it was typed in seconds, and the refused
  // render must leave no output file.
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.err.find("--ir-start 48000"), std::string::npos) << run.err;
  EXPECT_FALSE(Exists("out.wav"));
}

}  // namespace
