// Inputs and IRs at the edges of what libsndfile reads: pipes and estimates, whose frame
// count is no promise, files cut short, samples that are not numbers. The output is checked
// against a direct convolution of what the test's own libsndfile decodes from each file.
#include <cmath>
#include <cstring>
#include <functional>

#include "tests/cli/cli_fixture.h"

namespace {

std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The 32-bit little-endian word at offset.
void PutWord(std::vector<uint8_t>* bytes, size_t offset, uint32_t word) {
  for (int i = 0; i < 4; ++i) (*bytes)[offset + size_t(i)] = uint8_t(word >> (8 * i));
}

size_t FindChunk(const std::vector<uint8_t>& bytes, const char* id) {
  for (size_t i = 12; i + 8 <= bytes.size(); ++i)
    if (std::memcmp(bytes.data() + i, id, 4) == 0) return i;
  ADD_FAILURE() << "no " << id << " chunk";
  return 0;
}

// What a writer that does not know the length puts in a RIFF header.
std::vector<uint8_t> UnknownLength(std::vector<uint8_t> wav) {
  PutWord(&wav, 4, 0xffffffffu);
  PutWord(&wav, FindChunk(wav, "data") + 4, 0xffffffffu);
  return wav;
}

std::vector<uint8_t> CutTo(std::vector<uint8_t> bytes, size_t keep) {
  bytes.resize(keep);
  return bytes;
}

struct LengthCase {
  const char* name;
  int format;
  const char* extension;
  size_t frames;
  int channels;
  // The bytes the program gets, made from a complete file of frames frames.
  std::function<std::vector<uint8_t>(std::vector<uint8_t>)> damage;
  bool inputOnStandardInput;  // else the IR comes that way when irOnStandardInput
  bool irOnStandardInput;
  bool warnsOfTruncation;
};

auto kWhole = [](std::vector<uint8_t> bytes) { return bytes; };
auto kHalf = [](std::vector<uint8_t> bytes) { return CutTo(bytes, bytes.size() / 2 + 1); };

const LengthCase kLengthCases[] = {
    {"ogg_input_through_a_pipe", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", 30000, 2, kWhole,
     true, false, false},
    {"wav_of_unknown_length_through_a_pipe", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", 20000, 2,
     UnknownLength, true, false, false},
    {"wav_through_a_pipe_ending_before_its_header_says", SF_FORMAT_WAV | SF_FORMAT_PCM_24,
     "wav", 20000, 1, kHalf, true, false, false},
    // (No MP3 through a pipe: libsndfile 1.2.0 reads past a heap buffer while it opens one.)
    {"mp3_file_of_estimated_length", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "mp3", 48000,
     1, kWhole, false, false, false},
    {"ir_of_unknown_length_through_a_pipe", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", 700, 1,
     UnknownLength, false, true, false},
    {"ogg_ir_through_a_pipe", SF_FORMAT_OGG | SF_FORMAT_VORBIS, "ogg", 900, 1, kWhole, false,
     true, false},
    {"truncated_wav_file", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "wav", 20000, 2, kHalf, false,
     false, true},
    {"truncated_aiff_file", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, "aiff", 20000, 1, kHalf, false,
     false, true},
    {"truncated_float_wav_ir", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "wav", 800, 1, kHalf, false,
     false, true},
};

void PrintTo(const LengthCase& c, std::ostream* out) { *out << c.name; }

class LengthTest : public CliTest, public ::testing::WithParamInterface<LengthCase> {};

// Whatever the header promised, the output is the convolution of every frame the data
// holds, with its whole tail.
TEST_P(LengthTest, ReadsUntilTheDataEnds) {
  const LengthCase& c = GetParam();
  const bool damagedIsIr = c.irOnStandardInput || std::string(c.name).find("_ir") != std::string::npos;
  Audio source;
  source.format = c.format;
  for (int ch = 0; ch < c.channels; ++ch)
    source.channels.push_back(damagedIsIr ? Noise(c.frames, 0.9 / std::sqrt(double(c.frames)), 10 + ch)
                                          : OnGrid(Noise(c.frames, 0.5, 20 + ch), 16));
  const std::string whole = std::string("whole.") + c.extension;
  WriteAudio(whole, source);
  SF_INFO probe = {};
  probe.format = c.format;
  probe.channels = c.channels;
  probe.samplerate = 48000;
  if (!sf_format_check(&probe)) GTEST_SKIP() << "this libsndfile writes no " << c.extension;
  const std::vector<uint8_t> bytes = c.damage(ReadBytes(whole));
  const std::string damaged = std::string("in.") + c.extension;
  WriteBytes(damaged, bytes);
  // The reference: what libsndfile decodes from the damaged file, read until it ends.
  const Audio decoded = DecodeAudio(Path(damaged));
  ASSERT_GT(decoded.frames(), 0u);

  Audio other;
  if (damagedIsIr) {
    for (int ch = 0; ch < 2; ++ch) other.channels.push_back(Noise(5000, 0.5, 30 + ch));
  } else {
    other.channels.push_back(Noise(300, 0.05, 40));
  }
  WriteAudio("other.wav", other);
  const Audio& input = damagedIsIr ? other : decoded;
  const Audio& ir = damagedIsIr ? decoded : other;

  const bool piped = c.inputOnStandardInput || c.irOnStandardInput;
  const std::string damagedArgument = piped ? "/dev/stdin" : Path(damaged);
  const HostRun run =
      Run({"render", "--ir", damagedIsIr ? damagedArgument : Path("other.wav"), "--input",
           damagedIsIr ? Path("other.wav") : damagedArgument, "--output", Path("out.wav"),
           "--float"},
          WithInput(piped ? Bytes(bytes) : std::string()));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  if (c.warnsOfTruncation) {
    EXPECT_NE(run.err.find("warning"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::to_string(decoded.frames()) + " frames"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(std::to_string(c.frames)), std::string::npos) << run.err;
  } else {
    EXPECT_EQ(run.err, "");
  }

  const Audio output = ReadAudio("out.wav");
  const size_t length = input.frames() + ir.frames() - 1;
  ASSERT_EQ(output.frames(), length);
  ASSERT_EQ(output.channels.size(), input.channels.size());
  for (size_t ch = 0; ch < input.channels.size(); ++ch) {
    const std::vector<double>& h = ir.channels[ir.channels.size() == input.channels.size() ? ch : 0];
    const std::vector<double> expected = DirectConvolution(input.channels[ch], h, length);
    size_t wrong = 0;
    for (size_t n = 0; n < length; ++n)
      wrong += std::fabs(output.channels[ch][n] - expected[n]) > 6e-8 * std::fabs(expected[n]) + 1e-8;
    EXPECT_EQ(wrong, 0u) << "channel " << ch;
  }
}

INSTANTIATE_TEST_SUITE_P(Inputs, LengthTest, ::testing::ValuesIn(kLengthCases),
                         [](const ::testing::TestParamInfo<LengthCase>& info) {
                           return std::string(info.param.name);
                         });

struct FaultCase {
  const char* name;
  bool inIr;
  double value;
  int channel;   // 0-based here, 1-based in the message
  size_t frame;  // 0-based in both
  std::vector<std::string> mentions;
};

const FaultCase kFaultCases[] = {
    {"nan_in_the_ir", true, NAN, 1, 17, {"IR", "NaN", "frame 17", "channel 2"}},
    {"infinity_in_the_ir", true, -INFINITY, 0, 0, {"IR", "infinite", "frame 0", "channel 1"}},
    {"nan_in_the_input", false, NAN, 0, 70000, {"input", "NaN", "frame 70000"}},
    {"infinity_in_the_input", false, INFINITY, 1, 123, {"input", "infinite", "frame 123", "channel 2"}},
};

void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }

class FaultTest : public CliTest, public ::testing::WithParamInterface<FaultCase> {};

// A sample that is not a number would spread over the whole output: such a file is refused,
// the IR before any block runs, the input when the reader meets it, and nothing is written.
TEST_P(FaultTest, NonFiniteSamplesAreRefused) {
  const FaultCase& c = GetParam();
  Audio ir, input;
  ir.channels = {Noise(64, 0.1, 1), Noise(64, 0.1, 2)};
  input.channels = {Noise(100000, 0.5, 3), Noise(100000, 0.5, 4)};
  (c.inIr ? ir : input).channels[size_t(c.channel)][c.frame] = c.value;
  WriteAudio("ir.wav", ir);
  WriteAudio("in.wav", input);
  const std::vector<std::string> before = Listing();
  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                           "--output", Path("out.wav"), "--float"});
  EXPECT_EQ(run.exitCode, 3) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  for (const std::string& word : c.mentions)
    EXPECT_NE(run.err.find(word), std::string::npos) << "\"" << word << "\" in " << run.err;
  EXPECT_EQ(Listing(), before);
}

INSTANTIATE_TEST_SUITE_P(Samples, FaultTest, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) {
                           return std::string(info.param.name);
                         });

// A file that yields no frame, whatever its header says, is not a render.
TEST_F(CliTest, HeaderWithoutDataIsRefused) {
  WriteAudio("whole.wav", MonoAudio(OnGrid(Noise(1000, 0.5, 1), 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::vector<uint8_t> bytes = ReadBytes("whole.wav");
  WriteBytes("header.wav", CutTo(bytes, FindChunk(bytes, "data") + 8));
  WriteAudio("ir.wav", MonoAudio({0.5}));
  for (const bool piped : {false, true}) {
    SCOPED_TRACE(piped ? "through a pipe" : "a file");
    const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input",
                             piped ? "/dev/stdin" : Path("header.wav"), "--output", Path("out.wav")},
                            WithInput(piped ? Bytes(ReadBytes("header.wav")) : std::string()));
    EXPECT_EQ(run.exitCode, 3) << run.err;
    EXPECT_NE(run.err.find("no samples"), std::string::npos) << run.err;
    EXPECT_FALSE(Exists("out.wav"));
  }
}

}  // namespace
