// A signal that ends the program (Ctrl-C, a kill, a closed terminal, a reader of standard
// output gone) ends it at once, even while it waits for input that does not come, and
// leaves no temporary file.
#include <csignal>
#include <chrono>

#include "tests/cli/cli_fixture.h"

namespace {

struct SignalCase {
  const char* name;
  int signal;
};

void PrintTo(const SignalCase& c, std::ostream* out) { *out << c.name; }

const SignalCase kSignalCases[] = {
    {"interrupt", SIGINT}, {"terminate", SIGTERM}, {"hang_up", SIGHUP}, {"broken_pipe", SIGPIPE}};

class SignalTest : public CliTest, public ::testing::WithParamInterface<SignalCase> {};

TEST_P(SignalTest, LeavesNothingBehind) {
  WriteAudio("ir.wav", MonoAudio({0.5}));
  // Half a WAV through a pipe that stays open: the render waits for the rest.
  WriteAudio("whole.wav", MonoAudio(OnGrid(Noise(400000, 0.5, 1), 16), SF_FORMAT_WAV | SF_FORMAT_PCM_16));
  const std::vector<uint8_t> bytes = ReadBytes("whole.wav");
  ASSERT_EQ(std::remove(Path("whole.wav").c_str()), 0);
  const std::vector<std::string> before = Listing();
  auto process = Start({"render", "--ir", Path("ir.wav"), "--input", "/dev/stdin", "--output",
                        Path("out.wav")});
  process->Feed(std::string(bytes.begin(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2)));
  // Until the output's temporary file exists: the render has begun.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (Listing() == before && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_NE(Listing(), before);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  kill(process->processId(), GetParam().signal);
  const HostRun run = process->Wait(20);
  EXPECT_EQ(run.exitCode, 130) << run.err;
  EXPECT_NE(run.err.find("interrupted"), std::string::npos) << run.err;
  EXPECT_EQ(Listing(), before);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalTest, ::testing::ValuesIn(kSignalCases),
                         [](const ::testing::TestParamInfo<SignalCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
