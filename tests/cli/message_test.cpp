// What the program says: one plain line per mistake on the command line, naming what is
// wrong and what was meant; a warning before a render that restored settings silence;
// progress that fits the terminal; a summary that says where the time went.
#include <algorithm>
#include <chrono>
#include <regex>

#include "tests/cli/cli_fixture.h"

namespace {

struct MessageCase {
  const char* name;
  std::vector<std::string> arguments;  // "@name" is a file of the test's folder
  std::vector<std::string> mentions;
};

void PrintTo(const MessageCase& c, std::ostream* out) { *out << c.name; }

const MessageCase kMessageCases[] = {
    {"no_command", {}, {"--help"}},
    {"unknown_command", {"rendr"}, {"rendr", "render"}},
    {"unknown_top_option", {"--verison"}, {"--verison", "--version"}},
    {"unknown_option", {"render", "--ir", "@ir.wav", "--outptu", "@o.wav"}, {"--outptu", "--output"}},
    {"unknown_option_of_info", {"info", "--blok", "256"}, {"--blok", "--block"}},
    {"option_given_twice",
     {"render", "--ir", "@ir.wav", "--ir", "@in.wav", "--input", "@in.wav", "--output", "@o.wav"},
     {"--ir", "twice"}},
    {"block_not_a_number",
     {"render", "--ir", "@ir.wav", "--input", "@in.wav", "--output", "@o.wav", "--block", "abc"},
     {"--block", "abc", "power of two"}},
    {"jobs_out_of_range",
     {"render", "--ir", "@ir.wav", "--input", "@in.wav", "--output", "@o.wav", "--jobs", "0"},
     {"--jobs", "0", "1 to 64"}},
    {"stray_argument", {"render", "extra", "--ir", "@ir.wav"}, {"extra"}},
};

class MessageTest : public CliTest, public ::testing::WithParamInterface<MessageCase> {};

TEST_P(MessageTest, OnePlainLineNamingTheMistake) {
  WriteAudio("ir.wav", MonoAudio({1.0}));
  WriteAudio("in.wav", MonoAudio(Noise(100, 0.5, 1)));
  std::vector<std::string> args;
  for (const std::string& a : GetParam().arguments) args.push_back(a[0] == '@' ? Path(a.substr(1)) : a);
  const HostRun run = Run(args);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(run.err.rfind("convolver-host: ", 0), 0u) << run.err;
  for (const std::string& word : GetParam().mentions)
    EXPECT_NE(run.err.find(word), std::string::npos) << "\"" << word << "\" in " << run.err;
  // CLI11's own words, which name no option or repeat it.
  for (const char* phrase : {"At Most", "not expected", "subcommand", "--block: --block", "Value "})
    EXPECT_EQ(run.err.find(phrase), std::string::npos) << "\"" << phrase << "\" in " << run.err;
  EXPECT_FALSE(Exists("o.wav"));
}

INSTANTIATE_TEST_SUITE_P(CommandLines, MessageTest, ::testing::ValuesIn(kMessageCases),
                         [](const ::testing::TestParamInfo<MessageCase>& info) {
                           return std::string(info.param.name);
                         });

struct SilenceCase {
  const char* name;
  std::vector<uint8_t> stream;
  std::vector<bool> silentChannels;
};

void PrintTo(const SilenceCase& c, std::ostream* out) { *out << c.name; }

const SilenceCase kSilenceCases[] = {
    {"effect_muted",
     {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
      0, 1, 0, 0, 3, 0, 0, 0, 0, 0, 0, 0},
     {true, true}},
    {"second_couple_muted",
     {0, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
      0, 1, 0, 0, 3, 0, 0, 0, 1, 0, 0, 0},
     {false, true}},
};

class SilenceTest : public CliTest, public ::testing::WithParamInterface<SilenceCase> {};

// Restored settings that mute the effect or a couple are said to make silence, and they do.
TEST_P(SilenceTest, RestoredMuteIsAnnounced) {
  WriteAudio("ir.wav", MonoAudio({0.5}));
  Audio input;
  input.channels = {Noise(2000, 0.5, 1), Noise(2000, 0.5, 2)};
  WriteAudio("in.wav", input);
  WriteBytes("s.bin", GetParam().stream);
  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                           "--output", Path("o.wav"), "--settings", Path("s.bin")});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_NE(run.err.find("silent"), std::string::npos) << run.err;
  const Audio output = ReadAudio("o.wav");
  for (size_t c = 0; c < 2; ++c) {
    const bool silent = std::all_of(output.channels[c].begin(), output.channels[c].end(),
                                    [](double v) { return v == 0.0; });
    EXPECT_EQ(silent, GetParam().silentChannels[c]) << "channel " << c + 1;
  }
}

INSTANTIATE_TEST_SUITE_P(Settings, SilenceTest, ::testing::ValuesIn(kSilenceCases),
                         [](const ::testing::TestParamInfo<SilenceCase>& info) {
                           return std::string(info.param.name);
                         });

struct WidthCase {
  const char* name;
  int columns;
  bool lengthUnknown;  // the WAV's header says 0xFFFFFFFF bytes, as a stream writer does
};

void PrintTo(const WidthCase& c, std::ostream* out) { *out << c.name; }

const WidthCase kWidthCases[] = {{"narrow_terminal", 30, false},
                                 {"usual_terminal", 80, false},
                                 {"stream_of_unknown_length", 50, true}};

class ProgressTest : public CliTest, public ::testing::WithParamInterface<WidthCase> {
 protected:
  // A 16-bit WAV's bytes, header and samples, for the test to feed through a pipe.
  std::string WavBytes(const std::vector<double>& samples) {
    WriteAudio("feed.wav", MonoAudio(samples, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::vector<uint8_t> bytes = ReadBytes("feed.wav");
    return std::string(bytes.begin(), bytes.end());
  }
};

// Progress on a terminal: every update fits in one line of it, shows audio time done of
// the whole, and is erased at the end.
TEST_P(ProgressTest, FitsTheTerminalAndShowsAudioTime) {
  const int columns = GetParam().columns;
  WriteAudio("ir.wav", MonoAudio({0.5}));
  const std::vector<double> samples = OnGrid(Noise(48000 * 90, 0.3, 3), 16);
  std::string bytes = WavBytes(samples);
  if (GetParam().lengthUnknown) {
    bytes.replace(4, 4, "\xff\xff\xff\xff");
    bytes.replace(bytes.find("data") + 4, 4, "\xff\xff\xff\xff");
  }
  RunSetting setting;
  setting.terminalColumns = columns;
  auto process = Start({"render", "--ir", Path("ir.wav"), "--input", "/dev/stdin", "--output",
                        Path("o.wav"), "-q"},
                       setting);
  // Fed over about 1.5 s, so that the render lasts past the quiet start of the display.
  const size_t pieces = 15;
  for (size_t i = 0; i < pieces; ++i) {
    process->Feed(bytes.substr(i * bytes.size() / pieces,
                               (i + 1) * bytes.size() / pieces - i * bytes.size() / pieces));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  const HostRun run = process->Wait();
  ASSERT_EQ(run.exitCode, 0) << run.err;
  // Updates begin with a carriage return and end by erasing the rest of the line.
  size_t updates = 0, withoutWhole = 0;
  // Audio time done of the whole, or done so far when the whole is not known.
  const std::regex audioTime(GetParam().lengthUnknown ? "[0-9]+:[0-5][0-9]"
                                                      : "[0-9]+:[0-5][0-9] of 1:30");
  for (size_t at = run.err.find('\r'); at != std::string::npos; at = run.err.find('\r', at + 1)) {
    const size_t erase = run.err.find("\033[K", at);
    ASSERT_NE(erase, std::string::npos) << run.err;
    const std::string line = run.err.substr(at + 1, erase - at - 1);
    if (line.empty()) continue;  // the final erase
    ++updates;
    EXPECT_LT(int(line.size()), columns) << line;
    EXPECT_TRUE(std::regex_search(line, audioTime)) << line;
    // Until the input ends, no whole to show.
    withoutWhole += line.find(" of 1:30") == std::string::npos;
  }
  EXPECT_GT(updates, 0u) << run.err;
  EXPECT_EQ(withoutWhole > 0, GetParam().lengthUnknown) << run.err;
  EXPECT_NE(run.err.rfind("\r\033[K"), std::string::npos);
  EXPECT_EQ(run.err.substr(run.err.size() - 4), "\r\033[K") << "the line is erased at the end";
}

INSTANTIATE_TEST_SUITE_P(Terminals, ProgressTest, ::testing::ValuesIn(kWidthCases),
                         [](const ::testing::TestParamInfo<WidthCase>& info) {
                           return std::string(info.param.name);
                         });

// The summary says how long reading, convolving and writing took, so a render bound by
// its files can be told from one bound by the convolution.
TEST_F(CliTest, SummarySaysWhereTheTimeWent) {
  WriteAudio("ir.wav", MonoAudio(Noise(300, 0.05, 1)));
  Audio input;
  input.channels = {Noise(300000, 0.5, 2), Noise(300000, 0.5, 3)};
  WriteAudio("in.wav", input);
  for (const char* jobs : {"1", "3"}) {
    SCOPED_TRACE(jobs);
    const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"),
                             "--output", Path("o.wav"), "--jobs", jobs});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(std::regex_search(
        run.out, std::regex("work +reading [0-9.]+ s, convolving [0-9.]+ s( per effect)?, "
                            "writing [0-9.]+ s\n")))
        << run.out;
  }
}

// -v: the time of each kind of work apart, and the threads' loads add up to them.
TEST_F(CliTest, VerboseSummaryBreaksTheTimeDown) {
  WriteAudio("ir.wav", MonoAudio(Noise(300, 0.05, 1)));
  WriteAudio("in.wav", MonoAudio(Noise(300000, 0.5, 2)));
  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"), "--output",
                           Path("o.wav"), "-v"});
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::smatch m;
  ASSERT_TRUE(std::regex_search(
      run.out, m,
      std::regex("time +read ([0-9.]+) s, convert ([0-9.]+) s, convolve ([0-9.]+) s, write ([0-9.]+) s\n")))
      << run.out;
  std::smatch w;
  ASSERT_TRUE(std::regex_search(
      run.out, w, std::regex("work +reading ([0-9.]+) s, convolving ([0-9.]+) s, writing ([0-9.]+) s")))
      << run.out;
  const double total = std::stod(m[1]) + std::stod(m[2]) + std::stod(m[3]) + std::stod(m[4]);
  const double loads = std::stod(w[1]) + std::stod(w[2]) + std::stod(w[3]);
  EXPECT_NEAR(total, loads, 0.02) << run.out;
}

}  // namespace
