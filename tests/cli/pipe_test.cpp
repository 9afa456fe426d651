// Standard input and output: --input - and --output -, --format naming the type of what
// goes to standard output, and the pipe a user types between SoX on both sides.
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "tests/cli/cli_fixture.h"

namespace {

struct PipeCase {
  const char* name;
  int inputFormat;             // what arrives on standard input
  std::vector<std::string> arguments;
  int expected;                // type and coding of what leaves on standard output
  double tolerance;
};

const PipeCase kPipeCases[] = {
    {"wav_in_wav_out", SF_FORMAT_WAV | SF_FORMAT_FLOAT, {}, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1e-7},
    {"wav_in_flac_out", SF_FORMAT_WAV | SF_FORMAT_PCM_16, {"--format", "flac", "--dither", "none"},
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"au_in_au_24_out", SF_FORMAT_AU | SF_FORMAT_FLOAT, {"--format", "au", "--bits", "24"},
     SF_FORMAT_AU | SF_FORMAT_PCM_24, 1.0 / 8388608},
    // (libsndfile's FLAC decoder loses sync on a pipe.)
    {"aiff_in_caf_out", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, {"--format", "caf", "--float"},
     SF_FORMAT_CAF | SF_FORMAT_FLOAT, 1e-7},
};

void PrintTo(const PipeCase& c, std::ostream* out) { *out << c.name; }

class PipeTest : public CliTest, public ::testing::WithParamInterface<PipeCase> {};

TEST_P(PipeTest, StandardInputToStandardOutput) {
  const PipeCase& c = GetParam();
  std::vector<double> x = Music(48000, 0.3);
  if ((c.inputFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16) x = OnGrid(x, 16);
  if ((c.inputFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_24) x = OnGrid(x, 24);
  const std::vector<double> h = CabinetResponse(48000, 0.01);
  WriteAudio("in.audio", MonoAudio(x, c.inputFormat));
  WriteAudio("ir.wav", MonoAudio(h));
  const std::vector<uint8_t> bytes = ReadBytes("in.audio");
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", "-", "--output", "-"};
  args.insert(args.end(), c.arguments.begin(), c.arguments.end());
  const HostRun run = Run(args, WithInput(std::string(bytes.begin(), bytes.end())));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("output       - ("), std::string::npos) << "the summary goes to stderr";
  WriteBytes("out.audio", std::vector<uint8_t>(run.out.begin(), run.out.end()));
  const Audio out = DecodeAudio(Path("out.audio"));
  EXPECT_EQ(out.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.expected);
  const std::vector<double> expected = DirectConvolution(x, h, x.size() + h.size() - 1);
  EXPECT_LE(WorstError(expected, out.channels.at(0)), c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Pipes, PipeTest, ::testing::ValuesIn(kPipeCases),
                         [](const ::testing::TestParamInfo<PipeCase>& info) {
                           return std::string(info.param.name);
                         });

// sox ... -t wav - | convolver-host render --input - --output - | sox -t wav - ..., as typed
// (SoX's -R: the same pluck in both runs).
TEST_F(CliTest, BetweenTwoSoxProcesses) {
  if (!HaveProgram("sox")) GTEST_SKIP() << "sox is missing (Debian package sox)";
  const std::vector<double> h = RoomResponse(48000, 0.05, 8);
  WriteAudio("ir.wav", MonoAudio(h));
  const std::string command =
      "sox -R -n -r 48000 -c 1 -b 16 -t wav - synth 1 pluck A2 gain -6 2>/dev/null | " +
      std::string(CONVOLVER_HOST_PATH) + " render --ir " + Path("ir.wav") +
      " --input - --output - --dither none 2>" + Path("log.txt") + " | sox -t wav - " +
      Path("wet.flac");
  ASSERT_EQ(std::system(command.c_str()), 0) << ReadBytes("log.txt").size();
  ASSERT_EQ(std::system(("sox -R -n -r 48000 -c 1 -b 16 " + Path("dry.wav") +
                         " synth 1 pluck A2 gain -6").c_str()),
            0);
  const std::vector<double> x = ReadAudio("dry.wav").channels.at(0);
  const Audio out = ReadAudio("wet.flac");
  const std::vector<double> expected = DirectConvolution(x, h, x.size() + h.size() - 1);
  EXPECT_LE(WorstError(expected, out.channels.at(0)), 1.0 / 32768);
}

}  // namespace
