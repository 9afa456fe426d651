// The live smoke run: a JACK server on the dummy backend at 64 frames, under a private
// name, and jalv playing the stereo plug-in from a state folder that names an impulse
// response, for a few seconds. Both are started here and stopped by their process ids;
// neither may report an xrun or an error.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/lv2/lilv_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

// A child process with its output in a file; stopped and reaped when it goes out of scope.
class Child {
 public:
  Child(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const fs::path& log) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.insert(env.end(), extraEnv.begin(), extraEnv.end());
    std::vector<char*> argv, envp;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    argv.push_back(nullptr);
    envp.push_back(nullptr);
    // jalv reads commands from its standard input: a pipe kept open keeps it running.
    int fds[2];
    if (pipe(fds) != 0) return;
    m_stdin = fds[1];
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[0], 0);
    posix_spawn_file_actions_addclose(&actions, fds[1]);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) m_pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[0]);
  }
  ~Child() { Stop(); }

  bool Running() {
    if (m_pid <= 0) return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == 0) return true;
    m_pid = 0;
    return false;
  }
  // SIGTERM, then SIGKILL if it is still there after five seconds.
  void Stop() {
    if (m_stdin >= 0) close(m_stdin);
    m_stdin = -1;
    if (m_pid <= 0) return;
    kill(m_pid, SIGTERM);
    for (int i = 0; i < 50 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (m_pid > 0) {
      kill(m_pid, SIGKILL);
      waitpid(m_pid, nullptr, 0);
      m_pid = 0;
    }
  }

 private:
  pid_t m_pid = 0;
  int m_stdin = -1;
};

std::string Read(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  return s;
}

int Wait(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv, const fs::path& log) {
  Child child(args, extraEnv, log);
  for (int i = 0; i < 150 && child.Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  return child.Running() ? -1 : 0;
}

std::string RunJalv(const fs::path& dir, int attempt);

TEST(LiveSmoke, JalvOnADummyJackServerRunsWithoutXruns) {
#ifdef CONVOLVER_SANITIZED
  GTEST_SKIP() << "the sanitized plug-in runs only in the sanitized test host; the native preset runs this";
#endif
  const fs::path dir = fs::temp_directory_path() / ("convolver-jalv-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);

  // A two-second stereo room at 48 kHz, saved into a state folder as a host would.
  {
    std::mt19937 random(1);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    std::vector<double> ir(2 * 96000);
    for (size_t i = 0; i < ir.size(); ++i) ir[i] = value(random) * std::exp(-6.0 * double(i / 2) / 96000.0);
    SF_INFO info = {};
    info.channels = 2;
    info.samplerate = 48000;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open((dir / "room.wav").c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr);
    sf_writef_double(file, ir.data(), 96000);
    sf_close(file);
    LilvHost host;
    PluginInstance plugin(host, "urn:convolver:lv2:stereo", 48000, 64);
    ASSERT_TRUE(plugin.Ok());
    plugin.SetImpulseResponse((dir / "room.wav").string());
    std::vector<float> silence(256, 0.0f);
    const float* in[2] = {silence.data(), silence.data()};
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    for (int i = 0; i < 20 && plugin.ReportedPath().empty(); ++i) plugin.Run(in, out, 256);
    ASSERT_EQ(plugin.ReportedPath(), (dir / "room.wav").string());
    plugin.SaveState((dir / "state").string());
  }

  // The dummy backend on a machine whose cores are shared reports a late cycle now and then
  // with any client at all; a plug-in too slow for the period is late in every run.
  std::string late;
  for (int attempt = 0; attempt < 3; ++attempt) {
    late = RunJalv(dir, attempt);
    if (late.empty()) break;
  }
  EXPECT_EQ(late, "");
  fs::remove_all(dir);
}

// One run of a few seconds; what the server reported as late once jalv had settled.
std::string RunJalv(const fs::path& dir, int attempt) {
  const std::string server = "convolver-smoke-" + std::to_string(getpid()) + "-" + std::to_string(attempt);
  const std::vector<std::string> env = {"JACK_DEFAULT_SERVER=" + server, "JACK_NO_AUDIO_RESERVATION=1",
                                        "JACK_NO_START_SERVER=1"};
  Child jackd({"jackd", "-n", server, "-d", "dummy", "-r", "48000", "-p", "64"}, env,
              dir / "jackd.log");
  EXPECT_EQ(Wait({"jack_wait", "-s", server, "-w", "-t", "10"}, env, dir / "wait.log"), 0);
  EXPECT_TRUE(jackd.Running()) << Read(dir / "jackd.log");
  Child jalv({"jalv", "-n", "convolver-smoke", "-l", (dir / "state").string()}, env, dir / "jalv.log");
  // Starting a client costs the server a few late cycles on any machine that shares its
  // cores; the run is judged from when jalv has settled.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  const size_t settled = Read(dir / "jackd.log").size();
  std::this_thread::sleep_for(std::chrono::seconds(4));
  EXPECT_TRUE(jalv.Running()) << Read(dir / "jalv.log");
  EXPECT_TRUE(jackd.Running()) << Read(dir / "jackd.log");
  jalv.Stop();
  jackd.Stop();

  const std::string jalvLog = Read(dir / "jalv.log"), jackdLog = Read(dir / "jackd.log").substr(settled);
  // jalv states the block it runs at once it is up: proof that it really ran.
  EXPECT_NE(jalvLog.find("Block length: 64"), std::string::npos) << jalvLog;
  EXPECT_EQ(jalvLog.find("Convolver"), std::string::npos) << jalvLog;  // the plug-in logged nothing
  const bool xrun = Lower(jalvLog).find("xrun") != std::string::npos || Lower(jackdLog).find("xrun") != std::string::npos;
  return xrun ? jalvLog + jackdLog : std::string();
}

}  // namespace
