// Renders through the real program against a direct convolution computed here.
#include <cmath>
#include <cstdlib>

#include "tests/cli/cli_fixture.h"

namespace {

// Selects how the test builds h. Impulse sets one sample to 1.0 and the rest to zero, so the
// render must return the input delayed by impulseAt samples. Random fills h with noise, so that
// every tap contributes to the output.
enum class IrShape { Impulse, Random };

// One render and what it must report. For an Impulse, impulseAt has to stay below irLength,
// because the test writes h[impulseAt] without a check. expectedBlock is compared with the block
// size that the program prints, not with anything computed here.
struct RenderCase {
  const char* name;
  int inputChannels;
  int irChannels;
  size_t irLength;
  size_t impulseAt;  // for IrShape::Impulse
  IrShape shape;
  size_t inputLength;
  int block;         // 0: the program chooses
  bool noTail;
  int expectedBlock;
};

// Without a requested block, an IR of 300 samples gives 512, 1024 stays 1024, and 5000 gives 8192.
// In the capped case 3000 input and 100 IR samples round up to 4096, so a request for 1 << 24 ends
// there. A request may also go below the 512 minimum, as the one-sample case does.
const RenderCase kRenderCases[] = {
    {"impulse gives the input back", 1, 1, 1, 0, IrShape::Impulse, 5000, 0, false, 512},
    {"delayed impulse delays the input", 1, 1, 64, 37, IrShape::Impulse, 3000, 0, false, 512},
    {"random IR, input over many blocks", 1, 1, 300, 0, IrShape::Random, 5000, 0, false, 512},
    {"IR exactly one block", 1, 1, 1024, 0, IrShape::Random, 4100, 0, false, 1024},
    {"input shorter than the chosen block", 1, 1, 100, 0, IrShape::Random, 3000, 4096, false,
     4096},
    {"no tail keeps the input's length", 1, 1, 200, 0, IrShape::Random, 2500, 0, true, 512},
    {"stereo input, mono IR", 2, 1, 200, 0, IrShape::Random, 3000, 0, false, 512},
    {"stereo input, stereo IR", 2, 2, 200, 0, IrShape::Random, 3000, 0, false, 512},
    {"three channels, stereo IR: its first channel for all", 3, 2, 150, 0, IrShape::Random,
     1500, 0, false, 512},
    {"IR longer than 1024 samples", 1, 1, 5000, 0, IrShape::Random, 20000, 0, false, 8192},
    // The block rule: the IR rounded up to a power of two, at least 512; a block asked for
    // is capped at input and IR rounded up.
    {"one-sample blocks on request", 1, 1, 1, 0, IrShape::Impulse, 3000, 1, false, 1},
    {"block far beyond the input is capped", 1, 1, 100, 0, IrShape::Random, 3000, 1 << 24,
     false, 4096},
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name in
// failure messages. Without it the struct would be dumped as raw bytes.
void PrintTo(const RenderCase& c, std::ostream* out) { *out << c.name; }

class RenderTest : public CliTest, public ::testing::WithParamInterface<RenderCase> {};

// Builds both files from the case, renders them, then recomputes every output channel by direct
// convolution of the same samples. Each channel gets its own seed, so a render that swaps channels
// does not pass.
TEST_P(RenderTest, OutputIsTheLinearConvolution) {
  const RenderCase& c = GetParam();
  Audio ir;
  for (int ch = 0; ch < c.irChannels; ++ch) {
    std::vector<double> h(c.irLength, 0.0);
    // The random IR is scaled by 1 / sqrt(length) so that its energy, and with it the output
    // level, stays about the same whether it has 100 taps or 5000.
    if (c.shape == IrShape::Impulse)
      h[c.impulseAt] = 1.0;
    else
      h = Noise(c.irLength, 1.0 / std::sqrt(double(c.irLength)), 100 + ch);
    ir.channels.push_back(h);
  }
  Audio input;
  for (int ch = 0; ch < c.inputChannels; ++ch)
    input.channels.push_back(Noise(c.inputLength, 0.5, 200 + ch));
  WriteAudio("ir.wav", ir);
  WriteAudio("in.wav", input);

  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                   "--output", Path("out.wav")};
  // A block of 0 leaves the option out altogether, which is what lets the program apply its own
  // rule.
  if (c.block > 0) args.insert(args.end(), {"--block", std::to_string(c.block)});
  if (c.noTail) args.push_back("--no-tail");
  const HostRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("block        " + std::to_string(c.expectedBlock) + " samples"),
            std::string::npos)
      << run.out;

  const Audio output = ReadAudio("out.wav");
  // A full linear convolution has input + IR - 1 samples: 3000 and 64 give 3063. With --no-tail
  // the output stops at the input's length, and DirectConvolution is asked for the same shortened
  // length below.
  const size_t expectedLength = c.inputLength + (c.noTail ? 0 : c.irLength - 1);
  ASSERT_EQ(output.channels.size(), size_t(c.inputChannels));
  ASSERT_EQ(output.frames(), expectedLength);
  EXPECT_EQ(output.format, input.format);
  EXPECT_EQ(output.sampleRate, input.sampleRate);
  for (int ch = 0; ch < c.inputChannels; ++ch) {
    // IR channels pair up with input channels only when the counts match. Otherwise the first IR
    // channel serves every input channel, as with three inputs and a stereo IR.
    const std::vector<double>& h = ir.channels[c.irChannels == c.inputChannels ? ch : 0];
    const std::vector<double> expected =
        DirectConvolution(input.channels[size_t(ch)], h, expectedLength);
    size_t wrong = 0;
    double worst = 0;
    for (size_t n = 0; n < expectedLength; ++n) {
      // The output is float: rounding to float plus far less from the transforms.
      const double error = std::fabs(output.channels[size_t(ch)][n] - expected[n]);
      // Rounding to float costs at most 2^-24 of the value, about 5.96e-8, which the relative term
      // covers. The absolute term keeps the bound usable where the expected sample is near zero.
      // For an expected 0.5 the limit is 3.1e-8.
      if (error > 6e-8 * std::fabs(expected[n]) + 1e-9) ++wrong;
      worst = std::max(worst, error);
    }
    // Wrong samples are counted and reported once per channel, with the largest error, instead of
    // one failure per sample.
    EXPECT_EQ(wrong, 0u) << "channel " << ch << ", largest error " << worst;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, RenderTest, ::testing::ValuesIn(kRenderCases),
                         [](const ::testing::TestParamInfo<RenderCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a test
                           // name, while these case names hold spaces, commas and colons. "IR
                           // exactly one block" becomes IR_exactly_one_block. Names must remain
                           // distinct after this replacement.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

// bits has to agree with the subtype in format: it sets both the grid the samples are placed on
// and the full scale used to predict clipping.
struct IntegerCase {
  const char* name;
  int format;
  int bits;
};

const IntegerCase kIntegerCases[] = {
    {"wav_pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16},
    {"wav_pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 24},
    {"flac_pcm16", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 16},
    {"aiff_pcm8", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 8},
};

void PrintTo(const IntegerCase& c, std::ostream* out) { *out << c.name; }

class IntegerFormatTest : public CliTest, public ::testing::WithParamInterface<IntegerCase> {};

// An integer file through an impulse comes back sample for sample, in its own format; with
// gain, the samples beyond full scale are clipped and counted.
TEST_P(IntegerFormatTest, KeepsTheFormatAndReportsClipping) {
  const IntegerCase& c = GetParam();
  std::vector<double> samples = OnGrid(Noise(4000, 0.6, 7), c.bits);
  // Both ends of the integer range are planted so that the unit impulse must carry them through
  // without a clipping message, and so that the gain run is certain to clip. For 16 bits they are
  // -32768 and 32767 over 32768.
  samples[10] = -1.0;                                          // the most negative sample
  samples[11] = 1.0 - std::ldexp(1.0, 1 - c.bits);             // the most positive one
  WriteAudio("in.audio", MonoAudio(samples, c.format));
  WriteAudio("unit.wav", MonoAudio({1.0}));
  WriteAudio("gain.wav", MonoAudio({3.0}));

  HostRun run = Run({"render", "--ir", Path("unit.wav"), "--input", Path("in.audio"),
                     "--output", Path("same.audio")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  Audio same = ReadAudio("same.audio");
  EXPECT_EQ(same.format, c.format);
  ASSERT_EQ(same.frames(), samples.size());
  EXPECT_EQ(same.channels[0], samples);

  run = Run({"render", "--ir", Path("gain.wav"), "--input", Path("in.audio"), "--output",
             Path("loud.audio")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The prediction works in integer steps. At 16 bits scale is 32768, and the largest sample
  // becomes 3 * 32767 = 98301, held at 32767, while the smallest becomes -98304, held at -32768.
  // Samples on the grid stay whole numbers when tripled, so held != v marks exactly the clipped
  // ones and the comparison below can be exact.
  const double scale = std::ldexp(1.0, c.bits - 1);
  size_t clipped = 0;
  std::vector<double> expected(samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    const double v = 3.0 * samples[i] * scale;
    const double held = std::max(-scale, std::min(scale - 1, v));
    clipped += held != v;
    expected[i] = held / scale;
  }
  ASSERT_GT(clipped, 0u);
  EXPECT_NE(run.err.find(std::to_string(clipped) + " samples clipped"), std::string::npos)
      << run.err;
  EXPECT_EQ(ReadAudio("loud.audio").channels[0], expected);

  // The two-point transform of one-sample blocks is exact: float samples come back as they
  // were (longer blocks add rounding far below a float's last bit, but not nothing).
  run = Run({"render", "--ir", Path("unit.wav"), "--input", Path("in.audio"), "--output",
             Path("float.audio"), "--float", "--block", "1"});
  // FLAC has no float coding, so asking for one must fail and leave no output file. The other
  // containers keep their type and change only the sample coding.
  if ((c.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC) {
    EXPECT_EQ(run.exitCode, 4) << "FLAC holds no float samples";
    EXPECT_FALSE(Exists("float.audio"));
  } else {
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const Audio floats = ReadAudio("float.audio");
    EXPECT_EQ(floats.format & SF_FORMAT_SUBMASK, SF_FORMAT_FLOAT);
    EXPECT_EQ(floats.format & SF_FORMAT_TYPEMASK, c.format & SF_FORMAT_TYPEMASK);
    // Equality can be exact even for 24 bits, because a float's 24-bit significand holds every
    // value on that grid.
    EXPECT_EQ(floats.channels[0], samples);
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, IntegerFormatTest, ::testing::ValuesIn(kIntegerCases),
                         [](const ::testing::TestParamInfo<IntegerCase>& info) {
                           return std::string(info.param.name);
                         });

TEST_F(CliTest, PlotDrawsAPng) {
  if (std::system("gnuplot -e exit >/dev/null 2>&1") != 0) GTEST_SKIP() << "no gnuplot";
  WriteAudio("ir.wav", MonoAudio(Noise(100, 0.1, 1)));
  WriteAudio("in.wav", MonoAudio(Noise(2000, 0.5, 2)));
  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                           "--output", Path("out.wav"), "--plot", Path("plot.png")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> png = ReadBytes("plot.png");
  // The size is checked first because the next line reads bytes 1 to 3, where the PNG signature
  // spells its name.
  ASSERT_GT(png.size(), 8u);
  EXPECT_EQ(std::string(png.begin() + 1, png.begin() + 4), "PNG");
  // The exact listing also shows that plotting left no working files beside the results.
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", "ir.wav", "out.wav", "plot.png"}));
}

}  // namespace

namespace {

// Several effects render stretches of the input at once, and the samples are those of one
// effect; a couple that takes its data only on request keeps the render to one effect.
TEST_F(CliTest, JobsGiveTheSameSamples) {
  WriteAudio("ir.wav", MonoAudio(Noise(300, 0.05, 1)));
  Audio input;
  input.channels = {Noise(700000, 0.5, 2), Noise(700000, 0.5, 3)};  // several stretches
  WriteAudio("in.wav", input);
  const std::vector<std::string> base = {"render", "--ir", Path("ir.wav"), "--input",
                                         Path("in.wav")};
  // Every run shares the IR and input and differs only in its output name and extra options, so
  // differing samples can only come from those options.
  auto render = [&](const char* output, std::vector<std::string> extra) {
    std::vector<std::string> args = base;
    args.insert(args.end(), {"--output", Path(output)});
    args.insert(args.end(), extra.begin(), extra.end());
    return Run(args);
  };
  HostRun run = render("one.wav", {});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  run = render("three.wav", {"--jobs", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("effects      3"), std::string::npos) << run.out;
  const Audio one = ReadAudio("one.wav");
  // The 300-sample IR adds a tail of 299 samples. Checking the length first keeps two equally
  // truncated renders from passing as equal.
  ASSERT_EQ(one.frames(), 700000u + 299u);
  EXPECT_TRUE(one.channels == ReadAudio("three.wav").channels);

  // Two couples; the second takes its data on request only.
  const std::vector<uint8_t> stream = {0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0,
                                       0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                       0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0};
  WriteBytes("on-request.bin", stream);
  run = render("a.wav", {"--settings", Path("on-request.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Asking for three jobs here is not an error: the render succeeds, says on standard error why it
  // stays with one effect, and must match the run without --jobs.
  run = render("b.wav", {"--settings", Path("on-request.bin"), "--jobs", "3"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("one effect only"), std::string::npos) << run.err;
  EXPECT_NE(run.out.find("effects      1"), std::string::npos) << run.out;
  EXPECT_TRUE(ReadAudio("a.wav").channels == ReadAudio("b.wav").channels);
}

// Couples that read different input channels run on effects of their own, at the same
// time; the samples are those of one effect making every couple (as with a saved stream,
// which is one effect's).
TEST_F(CliTest, CouplesOfEachInputChannelRunOnEffectsOfTheirOwn) {
  Audio ir, input;
  for (uint32_t c = 0; c < 3; ++c) {
    ir.channels.push_back(Noise(700, 0.05, 10 + c));
    input.channels.push_back(Noise(150000, 0.5, 20 + c));
  }
  WriteAudio("ir.wav", ir);
  WriteAudio("in.wav", input);
  HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"), "--output",
                     Path("split.wav")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.out.find("effects      3, each on its own processing thread (the couples split"),
            std::string::npos)
      << run.out;
  // Saving the settings makes the program use a single effect, which provides the reference for
  // the split render.
  run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"), "--output",
             Path("one.wav"), "--save-settings", Path("s.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The line break in the searched text makes sure that nothing follows the count, neither another
  // digit nor the note about split couples.
  EXPECT_NE(run.out.find("effects      1\n"), std::string::npos) << run.out;
  const Audio one = ReadAudio("one.wav");
  ASSERT_EQ(one.channels.size(), 3u);
  EXPECT_TRUE(one.channels == ReadAudio("split.wav").channels);
  // Equality alone would miss a mistake common to both renders, so the result is also checked
  // against direct convolution, each input channel with the IR channel of the same number.
  for (size_t c = 0; c < 3; ++c)
    EXPECT_LT(WorstError(DirectConvolution(input.channels[c], ir.channels[c], one.frames()),
                         one.channels[c]),
              1e-6)
        << "channel " << c + 1;
}

}  // namespace
