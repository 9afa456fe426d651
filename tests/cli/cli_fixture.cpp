/*
 * Supplies the test signals, error measures, audio file access and process control that the
 * command line tests build on. A typical test generates samples, writes them into its temporary
 * folder, runs the program on them, reads the result back and compares it with a convolution
 * computed directly here. HostProcess starts the program and two threads that drain its output
 * streams, while the test's own thread feeds input and polls for the exit. The strings those
 * threads fill may be read only after both are joined, which Wait does before it copies them.
 */
#include "tests/cli/cli_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <pty.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cerrno>
#include <csignal>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

extern char** environ;

// A seed repeats its samples with one standard library, but the C++ standard leaves the
// distribution's algorithm open, so another library may give other values.
std::vector<double> Noise(size_t frames, double scale, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-scale, scale);
  std::vector<double> samples(frames);
  for (double& v : samples) v = double(float(uniform(random)));
  return samples;
}

std::vector<double> OnGrid(std::vector<double> samples, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
  // With 16 bits the scale is 32768: 0.3 becomes 9830.4, rounds to 9830 and returns as
  // 0.29998779296875. Nothing is clamped, so 1.0 stays 1.0, one step above the largest 16-bit
  // value.
  for (double& v : samples) v = std::nearbyint(v * scale) / scale;
  return samples;
}

Audio MonoAudio(std::vector<double> samples, int format) {
  Audio audio;
  audio.format = format;
  audio.channels.push_back(std::move(samples));
  return audio;
}

std::vector<double> DirectConvolution(const std::vector<double>& x, const std::vector<double>& h,
                                      size_t length) {
  // For x = {1, 2}, h = {3, 4} and length 3 this gives {3, 10, 8}. The test k <= n keeps the
  // unsigned n - k from wrapping round, and the test against x.size() treats samples past the end
  // as zero.
  std::vector<double> y(length);
  for (size_t n = 0; n < length; ++n) {
    long double sum = 0;
    for (size_t k = 0; k < h.size() && k <= n; ++k)
      if (n - k < x.size()) sum += (long double)h[k] * x[n - k];
    y[n] = double(sum);
  }
  return y;
}

double WorstError(const std::vector<double>& a, const std::vector<double>& b) {
  // A wrong length fails against any finite tolerance, so callers need no separate length check.
  if (a.size() != b.size()) return INFINITY;
  double worst = 0;
  for (size_t n = 0; n < a.size(); ++n) worst = std::max(worst, std::fabs(a[n] - b[n]));
  return worst;
}

double FittedGainDb(const std::vector<double>& reference, const std::vector<double>& measured) {
  long double rr = 0, rm = 0;
  for (size_t n = 0; n < std::min(reference.size(), measured.size()); ++n) {
    rr += (long double)reference[n] * reference[n];
    rm += (long double)reference[n] * measured[n];
  }
  return 20 * std::log10(std::fabs(double(rm / rr)));
}

double DifferenceDb(const std::vector<double>& reference, const std::vector<double>& measured) {
  long double rr = 0, dd = 0;
  for (size_t n = 0; n < std::max(reference.size(), measured.size()); ++n) {
    // Padding the shorter signal with zeros makes a missing or surplus tail count as error, unlike
    // in FittedGainDb.
    const double r = n < reference.size() ? reference[n] : 0.0;
    const double m = n < measured.size() ? measured[n] : 0.0;
    rr += (long double)r * r;
    dd += (long double)(m - r) * (m - r);
  }
  // The ratio is one of energies, hence 10 and not 20: a signal 1 % too loud gives 0.0001, or -40
  // dB. Identical signals give minus infinity.
  return 10 * std::log10(double(dd / rr));
}

double Peak(const std::vector<double>& samples) {
  double peak = 0;
  for (double v : samples) peak = std::max(peak, std::fabs(v));
  return peak;
}

std::vector<double> RoomResponse(int sampleRate, double seconds, uint32_t seed) {
  std::vector<double> h(size_t(seconds * sampleRate), 0.0);
  std::mt19937 random(seed);
  std::normal_distribution<double> noise(0.0, 1.0);
  // At 48000 Hz, 0.005 s makes 240 samples, so the direct sound lands at 60 and not at 480, which
  // would be past the end. The length must come to at least one sample for the write below.
  const size_t direct = std::min(size_t(0.01 * sampleRate), h.size() / 4);
  h[direct] = 0.75;
  const double decay = std::log(1000.0) / seconds;  // 60 dB over the length
  double lowpass = 0;
  for (size_t i = direct + 1; i < h.size(); ++i) {
    lowpass += 0.3 * (noise(random) - lowpass);  // walls take the highs first
    // Rounding to float here lets a float file hold the same taps that the test convolves with.
    h[i] = double(float(0.1 * lowpass * std::exp(-decay * double(i - direct) / sampleRate)));
  }
  return h;
}

std::vector<double> CabinetResponse(int sampleRate, double seconds) {
  std::vector<double> h(size_t(seconds * sampleRate), 0.0);
  long double energy = 0;
  const double pi = 3.14159265358979323846;
  // The length must exceed this 1 ms of silence; otherwise the energy stays zero and the scaling
  // at the end divides by it.
  const size_t start = size_t(0.001 * sampleRate);
  for (size_t i = start; i < h.size(); ++i) {
    const double t = double(i - start) / sampleRate;
    // The onset rises over a few samples, as a speaker's cone does.
    const double onset = 1 - std::exp(-t * 20000);
    h[i] = double(float(onset * (0.5 * std::exp(-t * 300) * std::sin(2 * pi * 110 * t) +
                                 0.3 * std::exp(-t * 900) * std::sin(2 * pi * 1800 * t) +
                                 0.2 * std::exp(-t * 1500) * std::sin(2 * pi * 3500 * t))));
    energy += (long double)h[i] * h[i];
  }
  // Unit energy: about as loud as what goes in.
  for (double& v : h) v = double(float(v / std::sqrt(double(energy))));
  return h;
}

std::vector<double> Music(int sampleRate, double seconds) {
  std::vector<double> x(size_t(seconds * sampleRate), 0.0);
  const double pi = 3.14159265358979323846;
  const double notes[] = {110.0, 146.83, 196.0, 246.94, 329.63};
  for (size_t k = 0; k < 5; ++k) {
    // Notes enter about 0.15 s apart, and one that would start at or past the end adds nothing:
    // 0.3 s at 48000 Hz is 14400 samples, so only the notes starting at 0 and 7200 sound.
    const size_t start = size_t(double(k) * 0.15 * sampleRate);
    for (size_t i = start; i < x.size(); ++i) {
      const double t = double(i - start) / sampleRate;
      double v = 0;
      for (int harmonic = 1; harmonic <= 8; ++harmonic)
        v += std::sin(2 * pi * notes[k] * harmonic * t) / harmonic;
      // Eight harmonics weighted 1/n sum to at most 2.72, so a note stays below 0.082 and all five
      // together below 0.41, clear of full scale.
      x[i] += 0.03 * v * std::exp(-3 * t) * (1 - std::exp(-t * 2000));
    }
  }
  for (double& v : x) v = double(float(v));
  return x;
}

// The name reaches the shell unquoted, so it must be a plain program name.
bool HaveProgram(const char* name) {
  return std::system(("command -v " + std::string(name) + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<double> Speech(const std::string& folder, int sampleRate) {
  if (!HaveProgram("espeak-ng") || !HaveProgram("sox")) return {};
  const std::string raw = folder + "/speech-raw.wav", out = folder + "/speech.wav";
  // The && makes a failure of either program show in the exit status. The folder is not quoted, so
  // its path must hold no spaces or shell characters.
  const std::string command = "espeak-ng -w " + raw +
                              " 'The quick brown fox jumps over the lazy dog.' && sox " + raw +
                              " -r " + std::to_string(sampleRate) + " -e floating-point -b 32 " +
                              out + " rate -v";
  if (std::system(command.c_str()) != 0) return {};
  const Audio audio = DecodeAudio(out);
  return audio.channels.empty() ? std::vector<double>() : audio.channels[0];
}

void CliTest::SetUp() {
  // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
  // pointer to a literal.
  char folder[] = "/tmp/convolver-cli-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  m_folder = folder;
}

void CliTest::TearDown() {
  // Symlinks are removed, never followed.
  std::error_code error;
  // Taking an error code and ignoring it keeps a failed clean-up from failing the test.
  std::filesystem::remove_all(m_folder, error);
}

void CliTest::WriteAudio(const std::string& name, const Audio& audio) const {
  SF_INFO info = {};
  info.samplerate = audio.sampleRate;
  info.channels = int(audio.channels.size());
  info.format = audio.format;
  SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  // The frame count comes from the first channel, so the others must be at least as long. With two
  // channels, frame 3 goes to positions 6 and 7.
  std::vector<double> interleaved(audio.frames() * audio.channels.size());
  for (size_t i = 0; i < audio.frames(); ++i)
    for (size_t c = 0; c < audio.channels.size(); ++c)
      interleaved[i * audio.channels.size() + c] = audio.channels[c][i];
  const int subtype = audio.format & SF_FORMAT_SUBMASK;
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) {
    EXPECT_EQ(sf_writef_double(file, interleaved.data(), sf_count_t(audio.frames())),
              sf_count_t(audio.frames()));
  } else {
    // Left-justified 32-bit integers: samples on the format's grid are stored exactly.
    std::vector<int32_t> words(interleaved.size());
    // A sample of 1.0 scales to 2147483648, one more than int32_t holds, and converting that would
    // be undefined, so it is clamped to 2147483647 first.
    for (size_t i = 0; i < words.size(); ++i)
      words[i] = int32_t(std::max(-2147483648.0, std::min(2147483647.0,
                                                           std::nearbyint(interleaved[i] * 2147483648.0))));
    EXPECT_EQ(sf_writef_int(file, words.data(), sf_count_t(audio.frames())),
              sf_count_t(audio.frames()));
  }
  sf_close(file);
}

Audio CliTest::ReadAudio(const std::string& name) const {
  SF_INFO info = {};
  SNDFILE* file = sf_open(Path(name).c_str(), SFM_READ, &info);
  Audio audio;
  EXPECT_NE(file, nullptr) << name << ": " << sf_strerror(nullptr);
  // ASSERT cannot be used in a function that returns a value, so a failed open is recorded above
  // and the caller gets an Audio without channels.
  if (file == nullptr) return audio;
  audio.sampleRate = info.samplerate;
  audio.format = info.format;
  // The buffer is sized by the frame count libsndfile reports, and reading fewer frames fails the
  // test. DecodeAudio is the one to use when that count cannot be relied on.
  std::vector<double> interleaved(size_t(info.frames) * size_t(info.channels));
  EXPECT_EQ(sf_readf_double(file, interleaved.data(), info.frames), info.frames);
  sf_close(file);
  audio.channels.assign(size_t(info.channels), std::vector<double>(size_t(info.frames)));
  for (size_t i = 0; i < size_t(info.frames); ++i)
    for (size_t c = 0; c < size_t(info.channels); ++c)
      audio.channels[c][i] = interleaved[i * size_t(info.channels) + c];
  return audio;
}

Audio DecodeAudio(const std::string& path) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  Audio audio;
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (file == nullptr) return audio;
  audio.sampleRate = info.samplerate;
  audio.format = info.format;
  audio.channels.resize(size_t(info.channels));
  std::vector<double> chunk(4096 * size_t(info.channels));
  sf_count_t got;
  // The result counts frames, not samples, and the last block may be short: 10000 frames arrive as
  // 4096, 4096 and 1808.
  while ((got = sf_readf_double(file, chunk.data(), 4096)) > 0)
    for (sf_count_t i = 0; i < got; ++i)
      for (size_t c = 0; c < size_t(info.channels); ++c)
        audio.channels[c].push_back(chunk[size_t(i) * size_t(info.channels) + c]);
  sf_close(file);
  return audio;
}

void CliTest::WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(Path(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// A missing file gives an empty vector, just as an empty file does; Exists tells them apart.
std::vector<uint8_t> CliTest::ReadBytes(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool CliTest::Exists(const std::string& name) const {
  // access follows symlinks, so a dangling link counts as absent here although Listing still names
  // it.
  return access(Path(name).c_str(), F_OK) == 0;
}

std::vector<std::string> CliTest::Listing() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(m_folder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // readdir returns names in no set order, so sorting is what lets tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

namespace {
// Runs on a thread of its own and owns fd, which it closes at the end. Draining both streams at
// once matters: a program blocked on a full pipe would never exit.
void ReadAll(int fd, std::string* into) {
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    // A terminal's master side reads EIO once the program and its children closed it.
    if (got <= 0) break;
    into->append(buffer, size_t(got));
  }
  close(fd);
}
}  // namespace

HostProcess::HostProcess(const std::vector<std::string>& arguments, const RunSetting& setting) {
  std::vector<std::string> all;
  if (setting.asNobody)
    all = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
  all.push_back(CONVOLVER_HOST_PATH);
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the strings of all, so it is built only once all has stopped growing; a
  // reallocation would leave the pointers dangling.
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  std::vector<std::string> environment;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // An inherited entry is dropped when it starts with the same NAME= as a setting: LANG=C
    // replaces LANG=en but leaves LANGUAGE=en. Every setting needs its '=', since without one the
    // compared prefix is empty and matches every entry.
    bool replaced = false;
    for (const std::string& extra : setting.environment)
      replaced |= entry.compare(0, extra.find('=') + 1, extra, 0, extra.find('=') + 1) == 0;
    if (!replaced) environment.push_back(entry);
  }
  environment.insert(environment.end(), setting.environment.begin(), setting.environment.end());
  std::vector<char*> envp;
  for (std::string& e : environment) envp.push_back(&e[0]);
  envp.push_back(nullptr);

  int in[2], out[2], err[2];
  // Close-on-exec keeps stray pipe ends out of the child. If it inherited the write end of its own
  // input, it would never see that input end. The dup2 copies made below do not carry the flag.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipes";
    return;
  }
  if (setting.terminalColumns > 0) {
    // Standard error on a terminal of that width: its master side stands in for the pipe.
    winsize size = {};
    size.ws_row = 24;
    size.ws_col = (unsigned short)setting.terminalColumns;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
      ADD_FAILURE() << "no terminal";
      return;
    }
    fcntl(master, F_SETFD, FD_CLOEXEC);
    fcntl(slave, F_SETFD, FD_CLOEXEC);
    close(err[0]);
    close(err[1]);
    err[0] = master;
    err[1] = slave;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  if (!setting.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, setting.folder.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // Group 0 means a new group numbered after the child, which lets Wait kill the program together
  // with its own children.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  const int spawned =
      posix_spawnp(&m_child, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The readers see end of file only when every copy of a write end is closed, so the parent must
  // give up its own.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
  if (spawned != 0) m_child = -1;
  m_input = in[1];
  m_outReader = std::thread(ReadAll, out[0], &m_out);
  m_errReader = std::thread(ReadAll, err[0], &m_err);
  // Feeding starts after the readers, so a program that writes while it reads cannot deadlock with
  // the test. The input stays open until CloseInput or Wait.
  if (!setting.standardInput.empty()) Feed(setting.standardInput);
}

HostProcess::~HostProcess() {
  // Destroying a joinable thread ends the whole process, so an instance nobody waited for is
  // waited for here. The threads are not joinable after Wait or when the constructor returned
  // early.
  if (m_outReader.joinable()) Wait();
}

void HostProcess::Feed(const std::string& bytes) {
  // A program that stopped reading must not stop the test: its pipe then reports EPIPE.
  signal(SIGPIPE, SIG_IGN);
  // A write may take only part of the bytes, so the loop goes on from where it stopped. After
  // CloseInput it does nothing.
  for (size_t done = 0; done < bytes.size() && m_input >= 0;) {
    const ssize_t put = write(m_input, bytes.data() + done, bytes.size() - done);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) break;
    done += size_t(put);
  }
}

void HostProcess::CloseInput() {
  if (m_input >= 0) close(m_input);
  m_input = -1;
}

HostRun HostProcess::Wait(double timeoutSeconds) {
  // This comes first because a program that reads to the end of its input would otherwise never
  // exit.
  CloseInput();
  HostRun run;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::milliseconds(int64_t(timeoutSeconds * 1000));
  while (m_child > 0) {
    const pid_t done = waitpid(m_child, &status, WNOHANG);
    if (done == m_child) {
      // Death by a signal is reported as a shell does: signal 11 gives 139.
      run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      break;
    }
    if (done < 0) break;
    if (std::chrono::steady_clock::now() > deadline) {
      ADD_FAILURE() << "convolver-host still runs after " << timeoutSeconds << " s: killed";
      kill(-m_child, SIGKILL);
      kill(m_child, SIGKILL);
      waitpid(m_child, &status, 0);
      run.exitCode = 128 + SIGKILL;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Once reaped, the number may be given to another process, so it is forgotten.
  m_child = -1;
  m_outReader.join();
  m_errReader.join();
  run.out = m_out;
  run.err = m_err;
  return run;
}

std::unique_ptr<HostProcess> CliTest::Start(const std::vector<std::string>& arguments,
                                            RunSetting setting) const {
  if (setting.folder.empty()) setting.folder = m_folder;
  return std::make_unique<HostProcess>(arguments, setting);
}

HostRun CliTest::Run(const std::vector<std::string>& arguments, RunSetting setting) const {
  // The temporary process lives to the end of this statement, so its destructor finds the threads
  // already joined.
  return Start(arguments, std::move(setting))->Wait();
}
