// Where an output goes: regular files are replaced whole, everything else is written in
// place and never replaced, symlinks are followed, permissions kept; outputs that would
// overwrite each other or an input are refused; the file type follows the output's name.
// Every target lives in the test's own folder or is a pipe the test holds.
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <functional>

#include "tests/cli/cli_fixture.h"

namespace {

// The render every target case makes: a 16-bit input through half an impulse, delayed.
class TargetFixture : public CliTest {
 protected:
  void SetUp() override {
    CliTest::SetUp();
    m_input = OnGrid(Noise(3000, 0.5, 1), 16);
    WriteAudio("in.wav", MonoAudio(m_input, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    std::vector<double> ir(8, 0.0);
    ir[5] = 0.5;
    m_ir = ir;
    WriteAudio("ir.wav", MonoAudio(ir));
  }
  // The samples of a render of in.wav through ir.wav, to one 16-bit step.
  void ExpectTheRender(const Audio& output) const {
    const std::vector<double> expected =
        DirectConvolution(m_input, m_ir, m_input.size() + m_ir.size() - 1);
    ASSERT_EQ(output.channels.size(), 1u);
    ASSERT_EQ(output.frames(), expected.size());
    for (size_t n = 0; n < expected.size(); ++n)
      ASSERT_NEAR(output.channels[0][n], expected[n], 1.0 / 32768) << n;
  }
  std::vector<std::string> Render(const std::string& output) const {
    return {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav"), "--output", output};
  }
  // Bytes written into a FIFO of the test's folder while the program runs.
  std::string RenderIntoFifo(const std::string& name, HostRun* run) {
    EXPECT_EQ(mkfifo(Path(name).c_str(), 0644), 0);
    const int fd = open(Path(name).c_str(), O_RDONLY | O_NONBLOCK);
    auto process = Start(Render(Path(name)));
    std::string received;
    std::atomic<bool> ended{false};
    std::thread waiter([&] {
      *run = process->Wait();
      ended = true;
    });
    // Until the program has ended and the FIFO holds nothing more.
    for (;;) {
      pollfd wait = {fd, POLLIN, 0};
      poll(&wait, 1, 50);
      char buffer[65536];
      const ssize_t got = read(fd, buffer, sizeof buffer);
      if (got > 0) {
        received.append(buffer, size_t(got));
        continue;
      }
      if (ended) break;
    }
    waiter.join();
    close(fd);
    return received;
  }
  std::vector<double> m_input, m_ir;
};

bool IsFifo(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISFIFO(info.st_mode);
}
bool IsLink(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}
mode_t ModeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

// A FIFO stands for every target that is not a regular file (devices among them): it is
// written in place and stays a FIFO.
TEST_F(TargetFixture, FifoIsWrittenInPlace) {
  HostRun run;
  const std::string received = RenderIntoFifo("fifo.wav", &run);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(IsFifo(Path("fifo.wav")));
  WriteBytes("received.wav", std::vector<uint8_t>(received.begin(), received.end()));
  ExpectTheRender(ReadAudio("received.wav"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"fifo.wav", "in.wav", "ir.wav", "received.wav"}));
}

// SD2 keeps its resource fork in a second file: the output is readable only with the fork
// beside it under the output's own name, and no temporary file is left.
TEST_F(TargetFixture, Sd2KeepsItsResourceForkBesideIt) {
  const HostRun run = Run(Render(Path("out.sd2")));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  ExpectTheRender(ReadAudio("out.sd2"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"._out.sd2", "in.wav", "ir.wav", "out.sd2"}));
}

// Standard output has no place for a second file: refused before any work.
TEST_F(TargetFixture, Sd2IsRefusedOnStandardOutput) {
  std::vector<std::string> arguments = Render("-");
  arguments.insert(arguments.end(), {"--format", "sd2"});
  const HostRun run = Run(arguments);
  EXPECT_EQ(run.exitCode, 4) << run.err;
  EXPECT_NE(run.err.find("resource fork"), std::string::npos) << run.err;
  EXPECT_TRUE(run.out.empty());
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", "ir.wav"}));
}

struct StreamCase {
  const char* name;
  const char* output;  // "@name" is a symlink of the test's folder to /proc/self/fd/1
};

void PrintTo(const StreamCase& c, std::ostream* out) { *out << c.name; }

// No system name for standard output (/dev/stdout) is ever an output here: a regression
// would replace it for the whole machine. A link of the test's own names the same pipe.
const StreamCase kStreamCases[] = {{"dash", "-"}, {"link_to_its_descriptor", "@stdout"}};

class StandardOutputTest : public TargetFixture,
                           public ::testing::WithParamInterface<StreamCase> {};

// Standard output, a pipe the test reads: the whole WAV arrives there (the summary goes
// to standard error), and nothing is left in any folder.
TEST_P(StandardOutputTest, WholeFileOnThePipe) {
  ASSERT_EQ(symlink("/proc/self/fd/1", Path("stdout").c_str()), 0);
  const std::string output = GetParam().output[0] == '@' ? Path(GetParam().output + 1) : GetParam().output;
  const HostRun run = Run(Render(output));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_TRUE(IsLink(Path("stdout")));
  EXPECT_NE(run.err.find("output       " + output), std::string::npos) << run.err;
  WriteBytes("received.wav", std::vector<uint8_t>(run.out.begin(), run.out.end()));
  ExpectTheRender(ReadAudio("received.wav"));
  EXPECT_EQ(Listing(), (std::vector<std::string>{"in.wav", "ir.wav", "received.wav", "stdout"}));
}

INSTANTIATE_TEST_SUITE_P(Streams, StandardOutputTest, ::testing::ValuesIn(kStreamCases),
                         [](const ::testing::TestParamInfo<StreamCase>& info) {
                           return std::string(info.param.name);
                         });

struct LinkCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> links;  // link name, what it names
  const char* output;
  const char* written;  // the file that must hold the render
};

void PrintTo(const LinkCase& c, std::ostream* out) { *out << c.name; }

const LinkCase kLinkCases[] = {
    {"link_to_a_file", {{"link.wav", "real.wav"}}, "link.wav", "real.wav"},
    {"chain_of_links", {{"a.wav", "b.wav"}, {"b.wav", "sub/real.wav"}}, "a.wav", "sub/real.wav"},
    {"link_to_no_file_yet", {{"link.wav", "sub/new.wav"}}, "link.wav", "sub/new.wav"},
};

class LinkTest : public TargetFixture, public ::testing::WithParamInterface<LinkCase> {};

// A symlink is followed: the file it names is replaced, the link stays.
TEST_P(LinkTest, FileTheLinkNamesIsReplaced) {
  const LinkCase& c = GetParam();
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  if (std::string(c.written).find("new") == std::string::npos) WriteBytes(c.written, {'o', 'l', 'd'});
  for (const auto& [link, named] : c.links) ASSERT_EQ(symlink(named.c_str(), Path(link).c_str()), 0);
  const HostRun run = Run(Render(Path(c.output)));
  ASSERT_EQ(run.exitCode, 0) << run.err;
  for (const auto& [link, named] : c.links) EXPECT_TRUE(IsLink(Path(link))) << link;
  ExpectTheRender(ReadAudio(c.written));
}

INSTANTIATE_TEST_SUITE_P(Links, LinkTest, ::testing::ValuesIn(kLinkCases),
                         [](const ::testing::TestParamInfo<LinkCase>& info) {
                           return std::string(info.param.name);
                         });

struct ModeCase {
  const char* name;
  mode_t mode;
};

void PrintTo(const ModeCase& c, std::ostream* out) { *out << c.name; }

const ModeCase kModeCases[] = {{"read_only", 0444}, {"owner_and_group", 0640}, {"private", 0600}};

class ModeTest : public TargetFixture, public ::testing::WithParamInterface<ModeCase> {};

// An existing target keeps its permission bits (root, who runs the tests here, may write
// any file: for it that is the sound behaviour).
TEST_P(ModeTest, ExistingTargetKeepsItsMode) {
  WriteBytes("out.wav", {'o', 'l', 'd'});
  ASSERT_EQ(chmod(Path("out.wav").c_str(), GetParam().mode), 0);
  const HostRun run = Run(Render(Path("out.wav")), RunSetting{});
  if (geteuid() != 0 && (GetParam().mode & 0200) == 0) {
    EXPECT_EQ(run.exitCode, 5) << run.err;
    return;
  }
  ASSERT_EQ(run.exitCode, 0) << run.err;
  EXPECT_EQ(ModeOf(Path("out.wav")), GetParam().mode);
  ExpectTheRender(ReadAudio("out.wav"));
}

INSTANTIATE_TEST_SUITE_P(Modes, ModeTest, ::testing::ValuesIn(kModeCases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) {
                           return std::string(info.param.name);
                         });

// A user who may not write the target is refused, and the target keeps its bytes, though
// the folder would let a rename replace it.
TEST_F(TargetFixture, WriteProtectedTargetIsRefusedForItsUser) {
  if (geteuid() != 0 && getuid() != 0) GTEST_SKIP() << "needs root to become another user";
  if (std::system("setpriv --reuid=65534 --regid=65534 --clear-groups true 2>/dev/null") != 0)
    GTEST_SKIP() << "setpriv cannot run a command as user 65534 here";
  WriteBytes("out.wav", {'o', 'l', 'd'});
  for (const std::string& name : Listing()) ASSERT_EQ(chown(Path(name).c_str(), 65534, 65534), 0);
  ASSERT_EQ(chown(folder().c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(Path("out.wav").c_str(), 0444), 0);
  const std::vector<std::string> before = Listing();
  RunSetting nobody;
  nobody.asNobody = true;
  const HostRun run = Run(Render(Path("out.wav")), nobody);
  EXPECT_EQ(run.exitCode, 5) << run.err;
  EXPECT_NE(run.err.find("out.wav"), std::string::npos) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_EQ(ReadBytes("out.wav"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(Listing(), before);
}

struct CollisionCase {
  const char* name;
  std::vector<std::string> arguments;  // "@name" is a path in the test's folder
  std::vector<std::string> mentions;
};

void PrintTo(const CollisionCase& c, std::ostream* out) { *out << c.name; }

const CollisionCase kCollisionCases[] = {
    {"output_is_the_plot", {"--output", "@o.wav", "--plot", "@o.wav"}, {"--plot", "--output"}},
    {"output_is_the_saved_settings", {"--output", "@o.wav", "--save-settings", "@o.wav"},
     {"--save-settings"}},
    {"output_is_the_input_by_another_path", {"--output", "@sub/../in.wav"}, {"--input"}},
    {"output_is_the_ir_through_a_link", {"--output", "@link.wav"}, {"--ir"}},
    {"saved_settings_over_the_restored_ones",
     {"--output", "@o.wav", "--settings", "@s.bin", "--save-settings", "@./s.bin"},
     {"--settings"}},
    {"plot_over_the_input", {"--output", "@o.wav", "--plot", "@in.wav"}, {"--plot", "--input"}},
    {"two_outputs_to_standard_output", {"--output", "-", "--plot", "@stdout"}, {"--plot"}},
};

class CollisionTest : public TargetFixture, public ::testing::WithParamInterface<CollisionCase> {};

// Outputs that lead to one file, or to a file the render reads, are refused before any
// work: exit 2, every file as it was.
TEST_P(CollisionTest, RefusedBeforeAnyWork) {
  ASSERT_EQ(mkdir(Path("sub").c_str(), 0755), 0);
  ASSERT_EQ(symlink("ir.wav", Path("link.wav").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd/1", Path("stdout").c_str()), 0);
  WriteBytes("s.bin", {0, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0});
  const std::vector<std::string> before = Listing();
  const std::vector<uint8_t> ir = ReadBytes("ir.wav"), input = ReadBytes("in.wav");
  std::vector<std::string> args = {"render", "--ir", Path("ir.wav"), "--input", Path("in.wav")};
  for (const std::string& a : GetParam().arguments) args.push_back(a[0] == '@' ? Path(a.substr(1)) : a);
  const HostRun run = Run(args);
  EXPECT_EQ(run.exitCode, 2) << run.err;
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  for (const std::string& word : GetParam().mentions)
    EXPECT_NE(run.err.find(word), std::string::npos) << "\"" << word << "\" in " << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(Listing(), before);
  EXPECT_EQ(ReadBytes("ir.wav"), ir);
  EXPECT_EQ(ReadBytes("in.wav"), input);
}

INSTANTIATE_TEST_SUITE_P(Collisions, CollisionTest, ::testing::ValuesIn(kCollisionCases),
                         [](const ::testing::TestParamInfo<CollisionCase>& info) {
                           return std::string(info.param.name);
                         });

struct FormatCase {
  const char* name;
  int inputFormat;
  const char* output;
  bool floatSamples;
  int exitCode;
  int outputFormat;  // type and coding expected, when exitCode is 0
  double tolerance;  // of the samples against the direct convolution; a lossy coding's
                     // RMS error relative to the signal's
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

const FormatCase kFormatCases[] = {
    {"wav_to_flac", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.flac", false, 0,
     SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"float_wav_to_flac_takes_24_bits", SF_FORMAT_WAV | SF_FORMAT_FLOAT, "out.flac", false, 0,
     SF_FORMAT_FLAC | SF_FORMAT_PCM_24, 1.0 / 8388608},
    {"wav_to_ogg", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.ogg", false, 0,
     SF_FORMAT_OGG | SF_FORMAT_VORBIS, 0.2},
    {"flac_to_wav", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.wav", false, 0,
     SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"wav_to_aiff", SF_FORMAT_WAV | SF_FORMAT_PCM_24, "out.aiff", false, 0,
     SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1.0 / 8388608},
    {"wav_to_upper_case_caf", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "OUT.CAF", false, 0,
     SF_FORMAT_CAF | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"wav_to_w64_float", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.w64", true, 0,
     SF_FORMAT_W64 | SF_FORMAT_FLOAT, 1e-6},
    {"aiff_to_rf64", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, "out.rf64", false, 0,
     SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"wav_to_au", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.au", false, 0,
     SF_FORMAT_AU | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"wav_to_sd2", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.sd2", false, 0,
     SF_FORMAT_SD2 | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"unknown_extension_keeps_the_input_type", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.sound",
     false, 0, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1.0 / 32768},
    {"float_into_flac_is_a_mismatch", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.flac", true, 4, 0, 0},
    {"float_into_ogg_is_a_mismatch", SF_FORMAT_WAV | SF_FORMAT_PCM_16, "out.ogg", true, 4, 0, 0},
};

class OutputFormatTest : public CliTest, public ::testing::WithParamInterface<FormatCase> {};

// The output's type follows its extension where libsndfile knows it, else the input's; its
// coding is the input's, or the nearest the type holds.
TEST_P(OutputFormatTest, TypeFollowsTheName) {
  const FormatCase& c = GetParam();
  // Tones: what a lossy coding keeps well.
  std::vector<double> input(4000);
  for (size_t n = 0; n < input.size(); ++n)
    input[n] = 0.4 * std::sin(0.0576 * double(n)) + 0.2 * std::sin(0.191 * double(n));
  input = OnGrid(input, 16);
  std::vector<double> ir(50, 0.0);
  ir[0] = 0.6;
  ir[31] = -0.3;
  WriteAudio("in.audio", MonoAudio(input, c.inputFormat));
  WriteAudio("ir.wav", MonoAudio(ir));
  // Without dither: rounding alone keeps every sample within one step of the coding.
  const HostRun run = Run({"render", "--ir", Path("ir.wav"), "--input", Path("in.audio"),
                           "--output", Path(c.output), c.floatSamples ? "--float" : "-q",
                           "--dither", "none"});
  ASSERT_EQ(run.exitCode, c.exitCode) << run.err;
  if (c.exitCode != 0) {
    EXPECT_NE(run.err.find("--float"), std::string::npos) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_FALSE(Exists(c.output));
    return;
  }
  const Audio output = DecodeAudio(Path(c.output));
  EXPECT_EQ(output.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.outputFormat);
  const std::vector<double> expected = DirectConvolution(input, ir, input.size() + ir.size() - 1);
  ASSERT_EQ(output.frames(), expected.size());
  double worst = 0, errorEnergy = 0, energy = 0;
  for (size_t n = 0; n < expected.size(); ++n) {
    const double error = output.channels[0][n] - expected[n];
    worst = std::max(worst, std::fabs(error));
    errorEnergy += error * error;
    energy += expected[n] * expected[n];
  }
  if ((c.outputFormat & SF_FORMAT_SUBMASK) == SF_FORMAT_VORBIS)
    EXPECT_LE(std::sqrt(errorEnergy / energy), c.tolerance);
  else
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(Formats, OutputFormatTest, ::testing::ValuesIn(kFormatCases),
                         [](const ::testing::TestParamInfo<FormatCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
