// --plot: no text of the user's runs as gnuplot code, gnuplot works in a private folder
// under TMPDIR, an incomplete PNG is a failure, one row of panels per channel, and not a
// word of gnuplot's reaches standard error.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/cli/cli_fixture.h"

namespace {

std::string RealGnuplot() {
  const char* path = std::getenv("PATH");
  std::stringstream folders(path != nullptr ? path : "");
  std::string folder;
  while (std::getline(folders, folder, ':')) {
    const std::string candidate = folder + "/gnuplot";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

class PlotTest : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    m_gnuplot = RealGnuplot();
    if (m_gnuplot.empty()) GTEST_SKIP() << "no gnuplot";
    WriteAudio("ir.wav", MonoAudio(Noise(100, 0.1, 1)));
  }
  // A gnuplot of the test's own first on PATH: the shell text runs before the real one
  // ($REAL) with the script's name in $1, in gnuplot's working folder.
  RunSetting WithGnuplot(const std::string& before) {
    mkdir(Path("bin").c_str(), 0755);
    std::ofstream script(Path("bin/gnuplot"));
    script << "#!/bin/sh\n[ \"$1\" = -e ] && exec \"$REAL\" \"$@\"\n" << before << "\n";
    script.close();
    chmod(Path("bin/gnuplot").c_str(), 0755);
    RunSetting setting;
    setting.environment = {"PATH=" + Path("bin") + ":" + std::getenv("PATH"), "REAL=" + m_gnuplot,
                           "RECORD=" + Path("record")};
    mkdir(Path("record").c_str(), 0755);
    return setting;
  }
  std::vector<std::string> Render(const std::string& input) const {
    return {"render", "--ir", Path("ir.wav"), "--input", Path(input), "--output", Path("out.wav"),
            "--plot", Path("plot.png")};
  }
  // Width and height from the PNG's header; zeros for a file that is not a complete PNG.
  std::pair<uint32_t, uint32_t> PngSize(const std::string& name) const {
    const std::vector<uint8_t> png = ReadBytes(name);
    const uint8_t end[] = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    if (png.size() < 33 || std::string(png.begin() + 1, png.begin() + 4) != "PNG" ||
        !std::equal(end, end + 12, png.end() - 12))
      return {0, 0};
    auto word = [&](size_t at) {
      return uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
    };
    return {word(16), word(20)};
  }
  std::string m_gnuplot;
};

struct NameCase {
  const char* name;
  const char* input;  // the input's file name, as a user may have named it
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

const NameCase kNameCases[] = {
    {"line_break_then_a_command", "a\nsystem(\"touch PWNED\")\n#.wav"},
    {"quotes_closing_the_string", "x' . system('touch PWNED') . '.wav"},
    {"control_characters", "tab\there\x1b[31m.wav"},
    {"enhanced_text_markup", "music48_24 {x}^2 @y }&{z}.wav"},
};

class PlotNameTest : public PlotTest, public ::testing::WithParamInterface<NameCase> {};

// Whatever the file names hold, gnuplot runs nothing of them and says nothing.
TEST_P(PlotNameTest, NamesAreOnlyText) {
  WriteAudio(GetParam().input, MonoAudio(Noise(2000, 0.5, 2)));
  RunSetting setting;
  setting.folder = folder();  // where an injected "touch PWNED" would leave its file
  const HostRun run = Run(Render(GetParam().input), setting);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(Exists("PWNED"));
  EXPECT_GT(PngSize("plot.png").second, 0u);
}

INSTANTIATE_TEST_SUITE_P(Names, PlotNameTest, ::testing::ValuesIn(kNameCases),
                         [](const ::testing::TestParamInfo<NameCase>& info) {
                           return std::string(info.param.name);
                         });

// gnuplot works in a private folder under TMPDIR, which is empty again afterwards; its
// script names only that folder's files and holds the user's text once, as the title.
TEST_F(PlotTest, GnuplotWorksInAPrivateFolder) {
  WriteAudio("dry take.wav", MonoAudio(Noise(2000, 0.5, 2)));
  RunSetting setting = WithGnuplot("pwd > \"$RECORD/pwd\"; cp \"$1\" \"$RECORD/script\"; exec \"$REAL\" \"$@\"");
  mkdir(Path("tmp").c_str(), 0755);
  setting.environment.push_back("TMPDIR=" + Path("tmp"));
  const HostRun run = Run(Render("dry take.wav"), setting);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  const std::vector<uint8_t> pwd = ReadBytes("record/pwd");
  EXPECT_EQ(std::string(pwd.begin(), pwd.end()).rfind(Path("tmp") + "/", 0), 0u)
      << std::string(pwd.begin(), pwd.end());
  const std::vector<uint8_t> bytes = ReadBytes("record/script");
  std::stringstream script(std::string(bytes.begin(), bytes.end()));
  // The user's names (the input's, the folder's) only in the title.
  size_t mentions = 0;
  for (std::string line; std::getline(script, line);) {
    if (line.find("dry take") != std::string::npos) ++mentions;
    if (line.find(folder()) != std::string::npos) {
      EXPECT_EQ(line.rfind("set multiplot", 0), 0u) << line;
    }
  }
  EXPECT_EQ(mentions, 1u);
  DIR* tmp = opendir(Path("tmp").c_str());
  size_t left = 0;
  while (dirent* entry = readdir(tmp)) left += entry->d_name[0] != '.';
  closedir(tmp);
  EXPECT_EQ(left, 0u) << "files left in TMPDIR";
}

// A gnuplot that leaves a PNG cut short (a full disk) and still exits 0 makes no plot and
// no output.
TEST_F(PlotTest, IncompletePngIsAFailure) {
  WriteAudio("in.wav", MonoAudio(Noise(2000, 0.5, 2)));
  // The PNG is wherever the script's "set output" says, relative to gnuplot's folder.
  const RunSetting setting = WithGnuplot(
      "\"$REAL\" \"$@\" || exit $?\n"
      "png=$(sed -n \"s/^set output '\\(.*\\)'$/\\1/p\" \"$1\")\n"
      "truncate -s 300 \"$png\"\nexit 0");
  const std::vector<std::string> before = Listing();
  const HostRun run = Run(Render("in.wav"), setting);
  EXPECT_EQ(run.exitCode, 5) << run.err;
  EXPECT_NE(run.err.find("incomplete"), std::string::npos) << run.err;
  EXPECT_EQ(Listing(), before);
}

// Ctrl-C at the terminal reaches gnuplot too: the render ends as interrupted, not as a
// failed plot, and leaves nothing.
TEST_F(PlotTest, InterruptWhileGnuplotRuns) {
  WriteAudio("in.wav", MonoAudio(Noise(2000, 0.5, 2)));
  const RunSetting setting = WithGnuplot("touch \"$RECORD/started\"; exec sleep 30");
  const std::vector<std::string> before = Listing();
  auto process = Start(Render("in.wav"), setting);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Exists("record/started") && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(Exists("record/started"));
  kill(-process->processId(), SIGINT);  // the terminal signals the whole process group
  const HostRun run = process->Wait(20);
  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  EXPECT_EQ(Listing(), before);
}

// One row of panels per channel, up to eight, then a note; no gnuplot warning even for a
// single sample or for silence.
TEST_F(PlotTest, OneRowPerChannel) {
  struct Case {
    int channels;
    size_t frames;
    bool silent;
  };
  const Case cases[] = {{1, 1, false}, {2, 1, false}, {3, 3000, true}, {8, 2000, false}, {12, 2000, false}};
  std::vector<uint32_t> heights;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.channels) + " channels, " + std::to_string(c.frames) + " frames");
    Audio input;
    for (int ch = 0; ch < c.channels; ++ch)
      input.channels.push_back(c.silent ? std::vector<double>(c.frames, 0.0) : Noise(c.frames, 0.5, 10 + ch));
    WriteAudio("in.wav", input);
    const HostRun run = Run(Render("in.wav"));
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out.find("channels 1 to 8 of 12") != std::string::npos, c.channels == 12) << run.out;
    heights.push_back(PngSize("plot.png").second);
    EXPECT_GT(heights.back(), 0u);
  }
  EXPECT_LT(heights[0], heights[1]);
  EXPECT_LT(heights[1], heights[2]);
  EXPECT_LT(heights[2], heights[3]);
  EXPECT_EQ(heights[3], heights[4]);
}

// Routes with more outputs than inputs and fewer: one row per channel of the larger side.
TEST_F(PlotTest, RowsFollowTheWiderSideOfARoute) {
  Audio stereo;
  stereo.channels = {Noise(2000, 0.5, 1), Noise(2000, 0.5, 2)};
  WriteAudio("stereo.wav", stereo);
  WriteAudio("mono.wav", MonoAudio(Noise(2000, 0.5, 3)));
  uint32_t heights[3] = {};
  const std::pair<const char*, const char*> routes[] = {
      {"mono.wav", "1=1*1"}, {"stereo.wav", "1=1*1+2*1"}, {"mono.wav", "1=1*1,2=1*1,3=1*1"}};
  for (size_t i = 0; i < 3; ++i) {
    std::vector<std::string> args = Render(routes[i].first);
    args.insert(args.end(), {"--route", routes[i].second});
    const HostRun run = Run(args);
    ASSERT_EQ(run.exitCode, 0) << run.err;
    heights[i] = PngSize("plot.png").second;
  }
  EXPECT_LT(heights[0], heights[1]) << "two input rows";
  EXPECT_LT(heights[1], heights[2]) << "three output rows";
}

struct SpreadCase {
  const char* name;
  std::vector<const char*> options;  // how the couples are spread over effects
};

void PrintTo(const SpreadCase& c, std::ostream* out) { *out << c.name; }

const SpreadCase kSpreadCases[] = {
    {"couples_split_by_input_channel", {}},
    {"one_effect_with_every_couple", {"--save-settings", "s.bin"}},
    {"effects_sharing_the_stretches", {"--jobs", "2"}},
};

class PlotInputTest : public PlotTest, public ::testing::WithParamInterface<SpreadCase> {};

// The input panels show each channel's own samples, however the couples are spread over
// effects: two channels of different constants give flat envelopes at those constants.
TEST_P(PlotInputTest, EachInputPanelHoldsItsChannel) {
  const double levels[] = {0.25, -0.5};
  Audio input;
  for (double level : levels) input.channels.push_back(std::vector<double>(3000, level));
  WriteAudio("in.wav", input);
  RunSetting setting = WithGnuplot("cp input0.dat input1.dat \"$RECORD/\"; exec \"$REAL\" \"$@\"");
  std::vector<std::string> args = Render("in.wav");
  args.push_back("--no-tail");
  for (const char* option : GetParam().options)
    args.push_back(std::string(option) == "s.bin" ? Path(option) : option);
  const HostRun run = Run(args, setting);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (int c = 0; c < 2; ++c) {
    SCOPED_TRACE("channel " + std::to_string(c + 1));
    const std::vector<uint8_t> bytes = ReadBytes("record/input" + std::to_string(c) + ".dat");
    std::stringstream data(std::string(bytes.begin(), bytes.end()));
    size_t points = 0;
    for (double time, low, high; data >> time >> low >> high; ++points) {
      EXPECT_EQ(low, levels[c]) << "at " << time << " s";
      EXPECT_EQ(high, levels[c]) << "at " << time << " s";
    }
    EXPECT_GT(points, 100u);
  }
}

INSTANTIATE_TEST_SUITE_P(Spreads, PlotInputTest, ::testing::ValuesIn(kSpreadCases),
                         [](const ::testing::TestParamInfo<SpreadCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
