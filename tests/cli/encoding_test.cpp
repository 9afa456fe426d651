// --format, --bits, --float and --double against what libsndfile decodes of the result and
// the convolution computed here; the TPDF dither by the statistics of its error.
#include <cmath>

#include "tests/cli/cli_fixture.h"

namespace {

struct EncodingCase {
  const char* name;
  std::vector<std::string> arguments;
  const char* output;   // the output's name, in the test's folder
  int expected;         // type and coding libsndfile reports
  double tolerance;     // largest error against the convolution
};

// The integer tolerances up to 24 bits are one step of the format, 1/32768 at 16 bits. Rounding
// accounts for at most half of that, and the rest is room for differences in the program's
// arithmetic.
const EncodingCase kEncodingCases[] = {
    {"bits_16_in_wav", {"--bits", "16"}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"bits_24_in_aiff", {"--bits", "24"}, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0 / 8388608},
    {"bits_32_in_wav", {"--bits", "32"}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1e-9},
    {"bits_8_in_wav_unsigned", {"--bits", "8"}, "out.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1.0 / 128},
    {"bits_8_in_aiff_signed", {"--bits", "8"}, "out.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_S8, 1.0 / 128},
    {"double_in_caf", {"--double"}, "out.caf", SF_FORMAT_CAF | SF_FORMAT_DOUBLE, 1e-12},
    {"format_flac_without_extension", {"--format", "flac", "--bits", "16"}, "out.audio",
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"format_names_the_type_over_the_extension", {"--format", "w64"}, "out.wav",
     SF_FORMAT_W64 | SF_FORMAT_FLOAT, 1e-7},
    {"format_wavex_by_its_name", {"--format", "WAVEX", "--bits", "24"}, "out.wav",
     SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 1.0 / 8388608},
    {"format_raw", {"--format", "raw", "--float"}, "out.raw", SF_FORMAT_RAW | SF_FORMAT_FLOAT, 1e-7},
};

// GoogleTest finds this overload by the argument's type and shows the case's name in messages
// instead of its raw bytes.
void PrintTo(const EncodingCase& c, std::ostream* out) { *out << c.name; }

class EncodingTest : public CliTest, public ::testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, WritesTheTypeAndCodingAskedFor) {
  const EncodingCase& c = GetParam();
  // An even number of output frames: libsndfile reads an 8-bit AIFF of odd length back
  // with its pad byte as one more frame.
  std::vector<double> input = Music(48000, 0.3);
  // Music gives 14400 samples and the response has 480, so the extra zero makes 14401 + 480 - 1 =
  // 14880 output frames.
  input.push_back(0.0);
  const std::vector<double> ir = CabinetResponse(48000, 0.01);
  WriteAudio("in.wav", MonoAudio(input));
  WriteAudio("ir.wav", MonoAudio(ir));
  // Dither is off because TPDF noise reaches one step either way and rounding adds half a step,
  // which would exceed the one-step tolerances. The case's own arguments are appended after these.
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                   "--output", Path(c.output), "--dither", "none"};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const HostRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  Audio out;
  // A raw file has no header, so libsndfile must be told its format, channels and rate. The format
  // check below then compares the case with itself, and the samples are what show the coding.
  if ((c.expected & SF_FORMAT_TYPEMASK) == SF_FORMAT_RAW) {
    SF_INFO info = {};
    info.format = c.expected;
    info.channels = 1;
    info.samplerate = 48000;
    SNDFILE* file = sf_open(Path(c.output).c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr);
    std::vector<double> samples(size_t(info.frames));
    sf_readf_double(file, samples.data(), info.frames);
    sf_close(file);
    out = MonoAudio(samples, c.expected);
  } else {
    out = ReadAudio(c.output);
  }
  // The masks drop the byte order bits, which the cases do not specify.
  EXPECT_EQ(out.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expected);
  ASSERT_EQ(out.channels.size(), 1u);
  const std::vector<double> expected = DirectConvolution(input, ir, input.size() + ir.size() - 1);
  // An integer file would clip where this reference does not, so a louder signal would fail for a
  // reason unrelated to the coding.
  ASSERT_LT(Peak(expected), 1.0) << "the material itself must not clip";
  // The reference has the full convolution length, so a lost tail fails here too, as an infinite
  // error.
  EXPECT_LE(WorstError(expected, out.channels[0]), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Encodings, EncodingTest, ::testing::ValuesIn(kEncodingCases),
                         [](const ::testing::TestParamInfo<EncodingCase>& info) {
                           // These become part of the test names, so each case name must be unique
                           // and hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

struct DitherCase {
  const char* name;
  std::vector<std::string> arguments;
  int inputFormat;
  int bits;
  bool dithered;
};

// Rounding alone leaves an error of RMS 1/sqrt(12) LSB; TPDF dither (two uniform draws of
// one LSB) adds noise of variance 2/12, so the error has mean 0 and RMS 1/2 LSB.
const DitherCase kDitherCases[] = {
    {"float_to_16_bits_dithers", {"--bits", "16"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 16, true},
    {"float_to_8_bits_dithers", {"--bits", "8"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 8, true},
    {"16_bits_through_a_room_dithers", {}, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 16, true},
    {"dither_none_only_rounds", {"--bits", "16", "--dither", "none"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     16, false},
    {"24_bits_are_not_dithered", {"--bits", "24"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 24, false},
    {"dither_tpdf_at_24_bits", {"--bits", "24", "--dither", "tpdf"}, SF_FORMAT_WAV | SF_FORMAT_FLOAT,
     24, true},
};

void PrintTo(const DitherCase& c, std::ostream* out) { *out << c.name; }

class DitherTest : public CliTest, public ::testing::WithParamInterface<DitherCase> {};

TEST_P(DitherTest, ErrorHasTheStatisticsOfItsDither) {
  const DitherCase& c = GetParam();
  // About 60000 errors of RMS 0.5 put the mean's standard error near 0.002, so the limit of 0.01
  // below leaves a wide margin. A shorter input would need looser limits.
  std::vector<double> input = Noise(60000, 0.3, 5);
  // Off the grid, the file would hold rounded samples while the reference used the unrounded ones,
  // and that difference would be measured as part of the output's error.
  if ((c.inputFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) input = OnGrid(input, 16);
  const std::vector<double> ir = RoomResponse(48000, 0.005, 3);
  WriteAudio("in.wav", MonoAudio(input, c.inputFormat));
  WriteAudio("ir.wav", MonoAudio(ir));
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                                   "--output", Path("out.wav"), "--seed", "7"};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const HostRun run = Run(args);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // The program's report has to agree with the case in both directions: the line must be there
  // when dither is expected and absent when it is not.
  EXPECT_EQ(run.out.find("dither       TPDF, seed 7") != std::string::npos, c.dithered) << run.out;
  const std::vector<double> out = ReadAudio("out.wav").channels.at(0);
  const std::vector<double> expected = DirectConvolution(input, ir, input.size() + ir.size() - 1);
  ASSERT_EQ(out.size(), expected.size());
  // One step of the output format: 2^-15, or 1/32768, at 16 bits. Errors divided by it are in
  // steps, so the same limits serve every bit depth.
  const double lsb = std::ldexp(1.0, 1 - c.bits);
  long double sum = 0, squares = 0;
  for (size_t n = 0; n < out.size(); ++n) {
    const double error = (out[n] - expected[n]) / lsb;
    sum += error;
    squares += error * error;
  }
  const double mean = double(sum / out.size());
  const double rms = std::sqrt(double(squares / out.size()));
  EXPECT_NEAR(mean, 0.0, 0.01);
  // Plain rounding gives 0.289 and dither 0.5, so a tolerance of 0.01 cannot mistake one for the
  // other.
  EXPECT_NEAR(rms, c.dithered ? 0.5 : 1 / std::sqrt(12.0), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Dithers, DitherTest, ::testing::ValuesIn(kDitherCases),
                         [](const ::testing::TestParamInfo<DitherCase>& info) {
                           return std::string(info.param.name);
                         });

// The dither depends on the seed and each sample's place only: the same seed gives the
// same file, with any number of effects; another seed another file.
TEST_F(CliTest, SeedMakesTheDitherReproducible) {
  const std::vector<double> input = Noise(400000, 0.3, 9);
  WriteAudio("in.wav", MonoAudio(input));
  WriteAudio("ir.wav", MonoAudio(RoomResponse(48000, 0.005, 3)));
  // The three renders differ only in output name, seed and job count, so a difference between
  // files comes from one of these.
  auto render = [&](const char* output, const char* seed, const char* jobs) {
    const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                             "--output", Path(output), "--bits", "16", "--seed", seed,
                             "--jobs", jobs});
    EXPECT_EQ(run.exitCode, 0) << run.err;
  };
  render("a.wav", "12", "1");
  render("b.wav", "12", "3");
  render("c.wav", "13", "1");
  // Whole files are compared, headers included. Missing files would read as empty and pass as
  // equal here, but then the next comparison fails.
  EXPECT_EQ(ReadBytes("a.wav"), ReadBytes("b.wav"));
  EXPECT_NE(ReadBytes("a.wav"), ReadBytes("c.wav"));
}

}  // namespace
