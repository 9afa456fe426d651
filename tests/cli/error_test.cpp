// Every failure is one line on stderr with its exit code, and leaves the folder as it was:
// no output, no temporary file, an existing target untouched.
#include <sys/stat.h>

#include <algorithm>

#include "tests/cli/cli_fixture.h"

namespace {

// Runs the render command once for each row of a table, in a folder filled with the same good and
// broken files, so a row names only what differs from a working call. Two settings files are built
// from a header and couple records, so that just one thing about them is wrong. The folder is
// listed after the fixtures are written and again after the run; fixtures, listing, run and checks
// must keep that order.
struct ErrorCase {
  const char* name;
  // Files of the test's folder; null leaves the option out.
  const char* ir;
  const char* input;
  const char* output;
  std::vector<std::string> extra;  // "@name" is a file of the test's folder
  // In the table 2 goes with a bad command line, 3 with a file that cannot be read or used, 4 with
  // valid parts that do not fit together, 5 with an output that cannot be written and 1 with a
  // missing module.
  int exitCode;
  std::vector<std::string> mentions;
  bool targetExists;  // out.wav is there before the run and must keep its bytes
};

const char* const kIr = "ir.wav";
const char* const kIn = "in.wav";
const char* const kOut = "out.wav";

// Rows rely on sizes set in the test: the IR has 64 samples, so block 32 is a proper power of two
// yet too short. 134217728 is 2^27, so that row fails by size and not by shape.
const ErrorCase kErrorCases[] = {
    {"missing IR", "nope.wav", kIn, kOut, {}, 3, {"nope.wav", "No such file"}, false},
    {"missing input", kIr, "nope.wav", kOut, {}, 3, {"input", "nope.wav"}, true},
    {"IR is not audio", "text.txt", kIn, kOut, {}, 3, {"text.txt", "not audio"}, false},
    {"input is a folder", kIr, "folder", kOut, {}, 3, {"folder"}, false},
    {"empty input", kIr, "empty.wav", kOut, {}, 3, {"empty.wav", "no samples"}, false},
    {"empty IR", "empty.wav", kIn, kOut, {}, 3, {"empty.wav", "no samples"}, true},
    {"block not a power of two", kIr, kIn, kOut, {"--block", "1000"}, 2, {"--block", "1000"},
     false},
    {"block zero", kIr, kIn, kOut, {"--block", "0"}, 2, {"--block"}, false},
    {"block not a number", kIr, kIn, kOut, {"--block", "big"}, 2, {"--block"}, false},
    {"block above the largest", kIr, kIn, kOut, {"--block", "134217728"}, 2, {"--block"},
     false},
    {"unknown option", kIr, kIn, kOut, {"--loud"}, 2, {"--loud"}, false},
    {"no output named", kIr, kIn, nullptr, {}, 2, {"--output"}, false},
    {"IR longer than the block", kIr, kIn, kOut, {"--block", "32"}, 4, {"64 samples", "32"},
     true},
    {"sample rates differ", "ir44.wav", kIn, kOut, {"--no-resample"}, 4, {"44100", "48000"},
     true},
    {"settings for other couples", kIr, kIn, kOut, {"--settings", "@three.bin"}, 4,
     {"3 couples", "1 channel"}, false},
    {"settings file too short", kIr, kIn, kOut, {"--settings", "@short.bin"}, 3,
     {"short.bin"}, false},
    {"settings with a selection out of range", kIr, kIn, kOut, {"--settings", "@selected.bin"},
     3, {"selected"}, false},
    {"settings file missing", kIr, kIn, kOut, {"--settings", "@nope.bin"}, 3, {"nope.bin"},
     false},
    {"float where the format holds none", kIr, "in.flac", "out.flac", {"--float"}, 4,
     {"--float", "FLAC"}, false},
    {"output folder missing", kIr, kIn, "none/out.wav", {}, 5, {"none/out.wav"}, false},
    {"output is a folder", kIr, kIn, "folder", {}, 5, {"folder"}, false},
    {"saved settings cannot be written", kIr, kIn, kOut, {"--save-settings", "@none/s.bin"}, 5,
     {"s.bin"}, true},
    {"plot cannot be written", kIr, kIn, kOut, {"--plot", "@none/p.png"}, 5, {"p.png"},
     false},
    {"module missing", kIr, kIn, kOut, {"--module", "@nope.so"}, 1, {"nope.so"}, true},
};

// Writes each word low byte first: Header(0, 3, 1) gives 0 0 0 0, 3 0 0 0, 1 0 0 0.
std::vector<uint8_t> Header(int32_t mute, int32_t count, int32_t selected) {
  std::vector<uint8_t> bytes;
  for (int32_t word : {mute, count, selected})
    for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(uint32_t(word) >> (8 * i)));
  return bytes;
}

// The header's own count is not updated here, so callers pass the same number to both to keep
// header and length in step.
std::vector<uint8_t> WithCouples(std::vector<uint8_t> header, int32_t count) {
  for (int32_t c = 0; c < count; ++c) {
    // Byte 4 takes 2c + 1, so three couples get 1, 3 and 5; it fits a byte up to c = 127.
    const uint8_t record[12] = {0, 1, 0, 0, uint8_t(2 * c + 1), 0, 0, 0, 0, 0, 0, 0};
    header.insert(header.end(), record, record + 12);
  }
  return header;
}

// GoogleTest finds this through the argument's namespace, so it must stay beside ErrorCase.
void PrintTo(const ErrorCase& c, std::ostream* out) { *out << c.name; }

class ErrorTest : public CliTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(ErrorTest, OneLineExitCodeAndNoOutput) {
  const ErrorCase& c = GetParam();
  WriteAudio("ir.wav", MonoAudio(Noise(64, 0.2, 1)));
  WriteAudio("in.wav", MonoAudio(Noise(1000, 0.5, 2)));
  WriteAudio("in.flac", MonoAudio(OnGrid(Noise(100, 0.5, 3), 16),
                                  SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  Audio slow = MonoAudio(Noise(64, 0.2, 4));
  slow.sampleRate = 44100;
  WriteAudio("ir44.wav", slow);
  WriteAudio("empty.wav", MonoAudio({}));
  WriteBytes("text.txt", {'h', 'e', 'l', 'l', 'o', '\n'});
  WriteBytes("three.bin", WithCouples(Header(0, 3, 1), 3));
  WriteBytes("short.bin", {0, 0, 0, 0, 1, 0});
  // With one couple, 2 is out of range whether counting starts at 0 or at 1.
  WriteBytes("selected.bin", WithCouples(Header(0, 1, 2), 1));
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  const std::vector<uint8_t> old = {'o', 'l', 'd'};
  if (c.targetExists) WriteBytes("out.wav", old);
  const std::vector<std::string> before = Listing();

  std::vector<std::string> args = {"render"};
  const std::pair<const char*, const char*> files[] = {
      {"--ir", c.ir}, {"--input", c.input}, {"--output", c.output}};
  // A null name drops the option together with its value, which makes the row without --output.
  for (const auto& [option, name] : files)
    if (name != nullptr) args.insert(args.end(), {option, Path(name)});
  for (const std::string& a : c.extra) args.push_back(a[0] == '@' ? Path(a.substr(1)) : a);
  const HostRun run = Run(args);

  EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("convolver-host: ", 0), 0u) << run.err;
  for (const std::string& word : c.mentions)
    EXPECT_NE(run.err.find(word), std::string::npos) << "\"" << word << "\" in " << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Listing(), before);
  // The listing holds names alone, so a target overwritten in place would pass it; hence the
  // comparison of bytes.
  if (c.targetExists) {
    EXPECT_EQ(ReadBytes("out.wav"), old);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ErrorTest, ::testing::ValuesIn(kErrorCases),
                         [](const ::testing::TestParamInfo<ErrorCase>& info) {
                           // GoogleTest takes only letters, digits and underscores in a case name,
                           // so "block zero" becomes block_zero.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
