#include "tests/cli/cli_fixture.h"

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>

extern char** environ;

std::vector<double> Noise(size_t frames, double scale, uint32_t seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> uniform(-scale, scale);
  std::vector<double> samples(frames);
  for (double& v : samples) v = double(float(uniform(random)));
  return samples;
}

std::vector<double> OnGrid(std::vector<double> samples, int bits) {
  const double scale = std::ldexp(1.0, bits - 1);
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
  std::vector<double> y(length);
  for (size_t n = 0; n < length; ++n) {
    long double sum = 0;
    for (size_t k = 0; k < h.size() && k <= n; ++k)
      if (n - k < x.size()) sum += (long double)h[k] * x[n - k];
    y[n] = double(sum);
  }
  return y;
}

void CliTest::SetUp() {
  char folder[] = "/tmp/convolver-cli-test.XXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  m_folder = folder;
}

void CliTest::TearDown() {
  for (const std::string& name : Listing()) {
    const std::string path = Path(name);
    if (unlink(path.c_str()) != 0) rmdir(path.c_str());
  }
  rmdir(m_folder.c_str());
}

void CliTest::WriteAudio(const std::string& name, const Audio& audio) const {
  SF_INFO info = {};
  info.samplerate = audio.sampleRate;
  info.channels = int(audio.channels.size());
  info.format = audio.format;
  SNDFILE* file = sf_open(Path(name).c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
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
  if (file == nullptr) return audio;
  audio.sampleRate = info.samplerate;
  audio.format = info.format;
  std::vector<double> interleaved(size_t(info.frames) * size_t(info.channels));
  EXPECT_EQ(sf_readf_double(file, interleaved.data(), info.frames), info.frames);
  sf_close(file);
  audio.channels.assign(size_t(info.channels), std::vector<double>(size_t(info.frames)));
  for (size_t i = 0; i < size_t(info.frames); ++i)
    for (size_t c = 0; c < size_t(info.channels); ++c)
      audio.channels[c][i] = interleaved[i * size_t(info.channels) + c];
  return audio;
}

void CliTest::WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const {
  std::ofstream out(Path(name), std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<uint8_t> CliTest::ReadBytes(const std::string& name) const {
  std::ifstream in(Path(name), std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

bool CliTest::Exists(const std::string& name) const {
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
  std::sort(names.begin(), names.end());
  return names;
}

HostRun CliTest::Run(const std::vector<std::string>& arguments) const {
  const std::string outPath = m_folder + "/.stdout", errPath = m_folder + "/.stderr";
  std::vector<std::string> all = {CONVOLVER_HOST_PATH};
  all.insert(all.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(&a[0]);
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  HostRun run;
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  EXPECT_EQ(spawned, 0) << "cannot start " << argv[0];
  if (spawned != 0) return run;
  int status = 0;
  waitpid(child, &status, 0);
  run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  };
  run.out = slurp(outPath);
  run.err = slurp(errPath);
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return run;
}
