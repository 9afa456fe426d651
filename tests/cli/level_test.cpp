// --gain, --ir-gain and --normalize against the convolution computed here: the gain each
// gives in dB (within 0.01 dB), the peak it reaches, and libebur128's own measure of the
// loudness of the result (within 0.1 LU).
#include <ebur128.h>

#include <cmath>
#include <regex>

#include "tests/cli/cli_fixture.h"

namespace {

// Renders a stereo signal with one set of level options and compares it with a direct convolution,
// in the way the row's Expect selects. For Gain the expected factor is computed from the IR and
// the dB value, and both the fitted gain and the samples must agree; for the other two the value
// is itself the level to be measured in the output. Two further tests take the edges: an output
// that clips, rendered again with the gain its message names, and silence, which no factor can
// bring to a level.
enum class Expect { Gain, PeakAt, LoudnessAt };

struct LevelCase {
  const char* name;
  std::vector<std::string> arguments;
  Expect expect;
  // Gain: the factor over the plain convolution, from the IR (see IrFactor) and in dB;
  // PeakAt: dBFS; LoudnessAt: LUFS.
  const char* irGain;
  double value;
  // Given to the input file and expected of the output, since no row passes an option for the
  // format.
  int format;
};

const int kFloat = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
const int kPcm16 = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// The row with --gain -20 still expects a peak of -2 dBFS: the target is the final level, whatever
// gain came before.
const LevelCase kLevelCases[] = {
    {"gain_minus_6_dB", {"--gain", "-6"}, Expect::Gain, "none", -6, kFloat},
    {"gain_plus_3_5_dB", {"--gain", "+3.5dB"}, Expect::Gain, "none", 3.5, kFloat},
    {"ir_peak_to_one", {"--ir-gain", "peak"}, Expect::Gain, "peak", 0, kFloat},
    {"ir_energy_to_one", {"--ir-gain", "energy"}, Expect::Gain, "energy", 0, kFloat},
    {"ir_dc_to_one", {"--ir-gain", "dc"}, Expect::Gain, "dc", 0, kFloat},
    {"ir_peak_and_gain", {"--ir-gain", "peak", "--gain", "-12"}, Expect::Gain, "peak", -12, kFloat},
    {"normalize_to_minus_1_dBFS", {"--normalize"}, Expect::PeakAt, "none", -1, kFloat},
    {"normalize_to_minus_0_1_dBFS", {"--normalize=-0.1"}, Expect::PeakAt, "none", -0.1, kFloat},
    {"normalize_16_bit_output", {"--normalize=peak:-3"}, Expect::PeakAt, "none", -3, kPcm16},
    {"normalize_after_a_gain", {"--gain", "-20", "--normalize=-2"}, Expect::PeakAt, "none", -2, kFloat},
    {"loudness_minus_23_LUFS", {"--normalize=lufs:-23"}, Expect::LoudnessAt, "none", -23, kFloat},
    {"loudness_minus_14_LUFS_16_bit", {"--normalize=lufs:-14"}, Expect::LoudnessAt, "none", -14, kPcm16},
};

void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

// The one factor --ir-gain applies to every IR channel: the channel whose measure is the
// largest reaches 1.
double IrFactor(const std::vector<std::vector<double>>& ir, const std::string& kind) {
  // largest compares absolute values while chosen keeps the sign: a dc sum of -0.5 gives the
  // factor 1 / -0.5 = -2, which also turns the polarity. If every measure is 0, chosen stays 1 and
  // nothing is divided by zero.
  double largest = 0, chosen = 1;
  for (const std::vector<double>& h : ir) {
    long double measure = 0;
    for (double v : h) {
      if (kind == "peak") measure = std::max<long double>(measure, std::fabs(v));
      if (kind == "energy") measure += (long double)v * v;
      if (kind == "dc") measure += v;
    }
    if (std::fabs(double(measure)) > largest) largest = std::fabs(double(measure)), chosen = double(measure);
  }
  if (kind == "none") return 1;
  // Energy grows with the square of the factor, hence the root: an energy of 4 needs 1/2, as 4 *
  // (1/2)^2 = 1.
  return kind == "energy" ? 1 / std::sqrt(chosen) : 1 / chosen;
}

double LoudnessOf(const Audio& audio) {
  ebur128_state* state =
      ebur128_init(unsigned(audio.channels.size()), (unsigned long)audio.sampleRate, EBUR128_MODE_I);
  // libebur128 takes interleaved frames: with two channels, frame 3 of channel 1 lands at 3 * 2 +
  // 1 = 7.
  std::vector<double> frames(audio.frames() * audio.channels.size());
  for (size_t i = 0; i < audio.frames(); ++i)
    for (size_t c = 0; c < audio.channels.size(); ++c)
      frames[i * audio.channels.size() + c] = audio.channels[c][i];
  // The length is counted in frames, not in values, so it is not multiplied by the channels.
  ebur128_add_frames_double(state, frames.data(), audio.frames());
  double lufs = 0;
  ebur128_loudness_global(state, &lufs);
  ebur128_destroy(&state);
  return lufs;
}

class LevelTest : public CliTest, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevelTest, ReachesTheLevelAskedFor) {
  const LevelCase& c = GetParam();
  // Two IR channels of different strength and sign of their sum, so that one factor for
  // both is visible.
  Audio ir;
  ir.channels = {RoomResponse(48000, 0.02, 1), RoomResponse(48000, 0.02, 2)};
  for (double& v : ir.channels[1]) v = -0.4 * v;
  Audio input;
  input.channels = {Music(48000, 0.8), Music(48000, 0.8)};
  // Unequal channels make a normalisation that scaled each one to the target by itself show up as
  // a changed balance.
  for (double& v : input.channels[1]) v *= 0.7;
  input.format = c.format;
  // The reference is computed from these same values, so they go on the 16-bit grid before the
  // file is written; rounding in the file alone would make the two differ.
  if (c.format == kPcm16)
    for (auto& channel : input.channels) channel = OnGrid(channel, 16);
  WriteAudio("ir.wav", ir);
  WriteAudio("in.wav", input);
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                   "--output", Path("out.wav")};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const HostRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", "ir.wav", "out.wav"}))
      << "the float file of a normalisation is removed";
  const Audio out = ReadAudio("out.wav");
  EXPECT_EQ(out.format, c.format);
  ASSERT_EQ(out.channels.size(), 2u);
  // A full convolution keeps the tail: 1000 samples through an IR of 64 would give 1063.
  const size_t length = input.frames() + ir.frames() - 1;
  std::vector<std::vector<double>> plain;
  for (size_t ch = 0; ch < 2; ++ch)
    plain.push_back(DirectConvolution(input.channels[ch], ir.channels[ch], length));

  if (c.expect == Expect::Gain) {
    // Decibels become an amplitude factor, -12 giving about 0.251; a value of 0 gives 1 and leaves
    // the IR's factor alone.
    const double factor = IrFactor(ir.channels, c.irGain) * std::pow(10.0, c.value / 20);
    for (size_t ch = 0; ch < 2; ++ch) {
      // Decibels carry no sign, so this compares magnitudes; a wrong polarity is caught by the
      // sample comparison below, which uses the signed factor.
      EXPECT_NEAR(FittedGainDb(plain[ch], out.channels[ch]), 20 * std::log10(std::fabs(factor)), 0.01)
          << "channel " << ch + 1;
      std::vector<double> expected = plain[ch];
      for (double& v : expected) v *= factor;
      EXPECT_LT(WorstError(expected, out.channels[ch]), 1e-6) << "channel " << ch + 1;
    }
  } else if (c.expect == Expect::PeakAt) {
    // The louder channel alone has to reach the target.
    const double peak = std::max(Peak(out.channels[0]), Peak(out.channels[1]));
    EXPECT_NEAR(20 * std::log10(peak), c.value, 0.01);
    // The same scale on both channels: the balance stays.
    EXPECT_NEAR(FittedGainDb(plain[0], out.channels[0]), FittedGainDb(plain[1], out.channels[1]),
                0.01);
    EXPECT_NE(run.out.find("normalized   peak"), std::string::npos) << run.out;
  } else {
    EXPECT_NEAR(LoudnessOf(out), c.value, 0.1);
    EXPECT_NE(run.out.find("LUFS brought to"), std::string::npos) << run.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, LevelTest, ::testing::ValuesIn(kLevelCases),
                         [](const ::testing::TestParamInfo<LevelCase>& info) {
                           return std::string(info.param.name);
                         });

// An integer output that clips says which --gain would have kept it whole; that gain does.
TEST_F(CliTest, ClippingNamesTheGainThatAvoidsIt) {
  // TPDF dither adds noise before rounding, so a gain that just fits the undithered peak could
  // still clip; the named gain has to hold in both cases.
  for (const char* dither : {"none", "tpdf"}) {
    SCOPED_TRACE(dither);
    WriteAudio("ir.wav", MonoAudio(CabinetResponse(48000, 0.03)));
    std::vector<double> loud = Music(48000, 0.5);
    for (double& v : loud) v *= 5;
    WriteAudio("in.wav", MonoAudio(OnGrid(loud, 16), kPcm16));
    const std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input",
                                           Path("in.wav"), "--output", Path("out.wav"),
                                           "--dither", dither};
    HostRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    std::smatch match;
    ASSERT_TRUE(std::regex_search(run.err, match,
                                  std::regex("samples clipped .*; --gain (-[0-9.]+) would have avoided it")))
        << run.err;
    std::vector<std::string> again = args;
    // match refers into run.err, so the gain must be copied out before run is assigned again.
    again.insert(again.end(), {"--gain", match[1].str()});
    run = Run(again);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err.find("clipped"), std::string::npos) << run.err;
    // The largest positive 16-bit sample, one step below full scale.
    EXPECT_LE(Peak(ReadAudio("out.wav").channels[0]), 32767.0 / 32768);
  }
}

// A normalisation needs a signal: silence is refused, and nothing is left behind.
TEST_F(CliTest, NormalizingSilenceIsRefused) {
  WriteAudio("ir.wav", MonoAudio(CabinetResponse(48000, 0.01)));
  WriteAudio("in.wav", MonoAudio(std::vector<double>(4800, 0.0)));
  for (const char* target : {"--normalize", "--normalize=lufs:-23"}) {
    const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                             "--output", Path("out.wav"), target});
    EXPECT_EQ(run.exitCode, 4) << run.err;
    EXPECT_NE(run.err.find("silent"), std::string::npos) << run.err;
    // Checked after each target, so the second one also starts from a folder with just the two
    // inputs.
    EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", "ir.wav"}));
  }
}

}  // namespace
