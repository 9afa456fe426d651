// The plug-ins in a lilv host: the IR set by patch:Set as a file chooser does, audio in
// calls of changing length, the output against a direct convolution computed here (at float
// storage precision); files that must be refused; state saved and restored into a new
// instance; and lv2apply, a plain host, running the plug-in without an IR.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <soxr.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "tests/lv2/lilv_host.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Channels = std::vector<std::vector<double>>;

constexpr double kRate = 48000;
constexpr int32_t kBlock = 64;

// A folder of the test's own, removed with everything in it at the end.
struct ScratchDir {
  explicit ScratchDir(const std::string& name)
      : path(fs::temp_directory_path() / ("convolver-lv2-" + name + "-" + std::to_string(getpid()))) {
    fs::remove_all(path);
    fs::create_directories(path);
  }
  ~ScratchDir() { fs::remove_all(path); }
  const fs::path path;
};

// A response that decays from 1 to about 1e-3 over its length, as a room's does.
Channels DecayingNoise(int channels, int64_t frames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Channels c(size_t(channels), std::vector<double>(size_t(frames), 0.0));
  for (auto& channel : c)
    for (int64_t i = 0; i < frames; ++i) channel[size_t(i)] = value(random) * std::exp(-7.0 * double(i) / double(frames));
  // Stored as float: the reference uses exactly what the file holds.
  for (auto& channel : c)
    for (double& v : channel) v = double(float(v));
  return c;
}

void WriteFile(const fs::path& path, const Channels& c, double rate, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT) {
  SF_INFO info = {};
  info.channels = int(c.size());
  info.samplerate = int(rate);
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  const size_t frames = c.empty() ? 0 : c[0].size();
  std::vector<double> interleaved(frames * c.size());
  for (size_t i = 0; i < frames; ++i)
    for (size_t ch = 0; ch < c.size(); ++ch) interleaved[i * c.size() + ch] = c[ch][i];
  ASSERT_EQ(sf_writef_double(file, interleaved.data(), sf_count_t(frames)), sf_count_t(frames));
  sf_close(file);
}

// Dense noise at the start, scattered impulses after it: cheap to convolve directly.
std::vector<float> TestSignal(size_t frames, size_t taps, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-0.5f, 0.5f);
  std::vector<float> x(frames, 0.0f);
  const size_t nonzero = std::max<size_t>(16, std::min(frames, (size_t(1) << 26) / std::max<size_t>(taps, 1)));
  for (size_t i = 0; i < std::min(frames, nonzero / 2); ++i) x[i] = value(random);
  std::uniform_int_distribution<size_t> where(0, frames - 1);
  for (size_t i = nonzero / 2; i < nonzero; ++i) x[where(random)] = value(random);
  return x;
}

void AddConvolution(const std::vector<double>& h, const std::vector<float>& x, std::vector<double>& y) {
  for (size_t m = 0; m < x.size(); ++m) {
    if (x[m] == 0.0f) continue;
    const size_t end = std::min(h.size(), y.size() - m);
    for (size_t k = 0; k < end; ++k) y[m + k] += double(x[m]) * h[k];
  }
}

// Calls of changing length, from 1 to 300 frames; returns every output channel.
std::vector<std::vector<float>> Render(PluginInstance& plugin, const std::vector<std::vector<float>>& in, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<uint32_t> length(1, 300);
  const size_t frames = in[0].size();
  std::vector<std::vector<float>> out(size_t(plugin.AudioOutputs()), std::vector<float>(frames));
  for (size_t done = 0; done < frames;) {
    const uint32_t n = uint32_t(std::min<size_t>(length(random), frames - done));
    std::vector<const float*> ins;
    std::vector<float*> outs;
    for (const auto& c : in) ins.push_back(c.data() + done);
    for (auto& c : out) outs.push_back(c.data() + done);
    plugin.Run(ins.data(), outs.data(), n);
    done += n;
  }
  return out;
}

// Runs silence until the plug-in reports `path` as its impulse response.
bool WaitFor(PluginInstance& plugin, const std::string& path) {
  std::vector<std::vector<float>> silence(size_t(plugin.AudioInputs()), std::vector<float>(256, 0.0f));
  for (int call = 0; call < 200 && plugin.ReportedPath() != path; ++call) Render(plugin, silence, unsigned(call));
  // A few more base blocks: the crossfade into the new response is over after one.
  Render(plugin, silence, 7);
  return plugin.ReportedPath() == path;
}

double WorstRelative(const std::vector<float>& got, const std::vector<double>& want, size_t delay) {
  double worst = 0, peak = 0;
  for (size_t n = 0; n < got.size(); ++n) {
    const double w = n >= delay ? want[n - delay] : 0.0;
    worst = std::max(worst, std::fabs(double(got[n]) - w));
    peak = std::max(peak, std::fabs(w));
  }
  return peak > 0 ? worst / peak : worst;
}

// The channel each path of a plug-in takes from a file, and where it goes; -1 for none.
struct Route {
  int input, output, channel;
};

std::vector<Route> Routes(const std::string& uri, int channels) {
  if (uri == "urn:convolver:lv2:mono") return {{0, 0, 0}};
  if (uri == "urn:convolver:lv2:stereo") return {{0, 0, 0}, {1, 1, channels == 2 ? 1 : 0}};
  if (channels == 4) return {{0, 0, 0}, {0, 1, 1}, {1, 0, 2}, {1, 1, 3}};  // LL LR RL RR
  return {{0, 0, 0}, {1, 1, channels == 2 ? 1 : 0}};
}

struct PluginCase {
  const char* name;
  const char* uri;
  int channels;
  int64_t frames;
  double fileRate;
};

class PluginConvolution : public testing::TestWithParam<PluginCase> {};

TEST_P(PluginConvolution, MatchesDirectConvolution) {
  const PluginCase& c = GetParam();
  const ScratchDir scratch(c.name);
  const fs::path& dir = scratch.path;
  Channels ir = DecayingNoise(c.channels, c.frames, unsigned(c.frames));
  const fs::path file = dir / "ir.wav";
  WriteFile(file, ir, c.fileRate);
  if (c.fileRate != kRate) {
    // The reference takes the response through the same resampler at the same quality.
    for (auto& channel : ir) {
      std::vector<double> out(size_t(std::ceil(double(channel.size()) * kRate / c.fileRate)));
      size_t done = 0;
      const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
      const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
      ASSERT_EQ(soxr_oneshot(c.fileRate, kRate, 1, channel.data(), channel.size(), nullptr, out.data(), out.size(),
                             &done, &io, &quality, nullptr),
                nullptr);
      out.resize(done);
      channel = out;
    }
  }

  LilvHost host;
  PluginInstance plugin(host, c.uri, kRate, kBlock);
  ASSERT_TRUE(plugin.Ok());
  plugin.SetImpulseResponse(file.string());
  ASSERT_TRUE(WaitFor(plugin, file.string())) << (host.errors.empty() ? "" : host.errors.back());
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();
  EXPECT_EQ(plugin.Control("latency"), float(kBlock));

  const size_t frames = size_t(ir[0].size()) + 20000;
  std::vector<std::vector<float>> in;
  for (int i = 0; i < plugin.AudioInputs(); ++i) in.push_back(TestSignal(frames, ir[0].size(), unsigned(11 + i)));
  const auto out = Render(plugin, in, 3);
  std::vector<std::vector<double>> want(out.size(), std::vector<double>(frames, 0.0));
  for (const Route& r : Routes(c.uri, c.channels)) AddConvolution(ir[size_t(r.channel)], in[size_t(r.input)], want[size_t(r.output)]);
  for (size_t o = 0; o < out.size(); ++o) EXPECT_LE(WorstRelative(out[o], want[o], kBlock), 2e-6) << "output " << o;
}

const PluginCase kPluginCases[] = {
    {"mono_cabinet", "urn:convolver:lv2:mono", 1, 2400, kRate},
    {"mono_room", "urn:convolver:lv2:mono", 1, 48000, kRate},
    {"mono_hall", "urn:convolver:lv2:mono", 1, 200000, kRate},
    {"mono_resampled", "urn:convolver:lv2:mono", 1, 11025, 44100},
    {"stereo_two_channels", "urn:convolver:lv2:stereo", 2, 30000, kRate},
    {"stereo_one_channel", "urn:convolver:lv2:stereo", 1, 700, kRate},
    {"true_stereo_four", "urn:convolver:lv2:true-stereo", 4, 20000, kRate},
    {"true_stereo_two", "urn:convolver:lv2:true-stereo", 2, 5000, kRate},
};

INSTANTIATE_TEST_SUITE_P(Cases, PluginConvolution, testing::ValuesIn(kPluginCases),
                         [](const testing::TestParamInfo<PluginCase>& info) { return std::string(info.param.name); });

// Gain scales the convolution, the mix blends it with the dry signal, which is delayed by
// the reported latency so the two stay aligned.
TEST(PluginControls, GainAndMix) {
  const ScratchDir scratch("controls");
  const fs::path& dir = scratch.path;
  const Channels ir = DecayingNoise(2, 3000, 5);
  WriteFile(dir / "ir.wav", ir, kRate);
  LilvHost host;
  PluginInstance plugin(host, "urn:convolver:lv2:stereo", kRate, 128);
  ASSERT_TRUE(plugin.Ok());
  plugin.SetControl("gain", -6.0f);
  plugin.SetControl("mix", 0.25f);
  plugin.SetImpulseResponse((dir / "ir.wav").string());
  ASSERT_TRUE(WaitFor(plugin, (dir / "ir.wav").string()));
  const std::vector<std::vector<float>> in = {TestSignal(9000, 3000, 1), TestSignal(9000, 3000, 2)};
  const auto out = Render(plugin, in, 4);
  const double gain = std::pow(10.0, -6.0 / 20.0);
  for (size_t o = 0; o < 2; ++o) {
    std::vector<double> wet(9000, 0.0);
    AddConvolution(ir[o], in[o], wet);
    for (size_t n = 0; n < wet.size(); ++n) wet[n] = 0.75 * double(in[o][n]) + 0.25 * gain * wet[n];
    EXPECT_LE(WorstRelative(out[o], wet, 128), 2e-6);
  }
}

// A second file of a similar length replaces the first without losing the history: after
// the crossfade the output is the new response's convolution of the whole input.
TEST(PluginReplacement, KeepsTheHistory) {
  const ScratchDir scratch("replace");
  const fs::path& dir = scratch.path;
  const Channels a = DecayingNoise(1, 6000, 1), b = DecayingNoise(1, 7000, 2);
  WriteFile(dir / "a.wav", a, kRate);
  WriteFile(dir / "b.wav", b, kRate);
  LilvHost host;
  PluginInstance plugin(host, "urn:convolver:lv2:mono", kRate, kBlock);
  plugin.SetImpulseResponse((dir / "a.wav").string());
  ASSERT_TRUE(WaitFor(plugin, (dir / "a.wav").string()));
  const std::vector<std::vector<float>> first = {TestSignal(20000, 7000, 3)};
  auto out = Render(plugin, first, 5)[0];
  plugin.SetImpulseResponse((dir / "b.wav").string());
  std::vector<std::vector<float>> second = {TestSignal(40000, 7000, 4)};
  const auto more = Render(plugin, second, 6)[0];
  EXPECT_EQ(plugin.ReportedPath(), (dir / "b.wav").string());
  std::vector<float> x = first[0];
  x.insert(x.end(), second[0].begin(), second[0].end());
  out.insert(out.end(), more.begin(), more.end());
  std::vector<double> want(x.size(), 0.0);
  AddConvolution(b[0], x, want);
  // From a second after the request on, every partition has swapped.
  const size_t from = 20000 + 48000 / 2;
  std::vector<float> tail(out.begin() + long(from), out.end());
  std::vector<double> wantTail(want.begin() + long(from - kBlock), want.end());
  EXPECT_LE(WorstRelative(tail, wantTail, 0), 2e-6);
}

struct BadFile {
  const char* name;
  const char* uri;
  const char* expected;  // part of the logged reason
};

class PluginRefusals : public testing::TestWithParam<BadFile> {};

// A file that cannot serve keeps the current response, logs why, and nothing is heard of it.
TEST_P(PluginRefusals, KeepTheCurrentResponse) {
  const BadFile& c = GetParam();
  const ScratchDir scratch(std::string("bad-") + c.name);
  const fs::path& dir = scratch.path;
  const Channels good = DecayingNoise(1, 2000, 9);
  WriteFile(dir / "good.wav", good, kRate);
  const fs::path bad = dir / (std::string(c.name) + ".wav");
  const std::string name = c.name;
  if (name == "not_audio") {
    std::ofstream(bad) << "RIFF? no, just text\n";
  } else if (name == "no_frames") {
    WriteFile(bad, Channels(1), kRate);
  } else if (name == "not_finite") {
    Channels nan = DecayingNoise(1, 100, 1);
    nan[0][50] = std::nan("");
    WriteFile(bad, nan, kRate);
  } else if (name == "too_long") {
    WriteFile(bad, Channels(1, std::vector<double>((size_t(1) << 24) + 1, 0.25)), kRate, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
  } else if (name == "three_channels" || name == "stereo_into_mono") {
    WriteFile(bad, DecayingNoise(name == "three_channels" ? 3 : 2, 100, 1), kRate);
  } else if (name == "silence") {
    WriteFile(bad, Channels(1, std::vector<double>(1000, 0.0)), kRate);
  }  // "missing": no file at all

  LilvHost host;
  PluginInstance plugin(host, c.uri, kRate, kBlock);
  plugin.SetImpulseResponse((dir / "good.wav").string());
  ASSERT_TRUE(WaitFor(plugin, (dir / "good.wav").string()));
  plugin.SetImpulseResponse(bad.string());
  WaitFor(plugin, bad.string());
  EXPECT_EQ(plugin.ReportedPath(), (dir / "good.wav").string());
  ASSERT_FALSE(host.errors.empty());
  EXPECT_NE(host.errors.back().find(c.expected), std::string::npos) << host.errors.back();

  std::vector<std::vector<float>> in(size_t(plugin.AudioInputs()), TestSignal(6000, 2000, 8));
  const auto out = Render(plugin, in, 9);
  std::vector<double> want(6000, 0.0);
  AddConvolution(good[0], in[0], want);
  EXPECT_LE(WorstRelative(out[0], want, kBlock), 2e-6);
}

const BadFile kBadFiles[] = {
    {"not_audio", "urn:convolver:lv2:mono", "as audio"},
    {"missing", "urn:convolver:lv2:mono", "as audio"},
    {"no_frames", "urn:convolver:lv2:mono", "no audio frames"},
    {"not_finite", "urn:convolver:lv2:stereo", "not finite"},
    {"too_long", "urn:convolver:lv2:mono", "more than the 16777216"},
    {"silence", "urn:convolver:lv2:mono", "only silence"},
    {"three_channels", "urn:convolver:lv2:stereo", "3 channels"},
    {"stereo_into_mono", "urn:convolver:lv2:mono", "2 channels"},
};

INSTANTIATE_TEST_SUITE_P(Files, PluginRefusals, testing::ValuesIn(kBadFiles),
                         [](const testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

// A state saved by the host and restored into a new instance gives the same output: the
// response (found again through map-path) and the controls.
TEST(PluginState, RestoredInstanceSoundsTheSame) {
  const ScratchDir scratch("state");
  const fs::path& dir = scratch.path;
  const Channels ir = DecayingNoise(4, 9000, 3);
  WriteFile(dir / "room.wav", ir, kRate);
  LilvHost host;
  PluginInstance first(host, "urn:convolver:lv2:true-stereo", kRate, kBlock);
  first.SetControl("gain", -3.0f);
  first.SetControl("mix", 0.8f);
  first.SetImpulseResponse((dir / "room.wav").string());
  ASSERT_TRUE(WaitFor(first, (dir / "room.wav").string()));
  first.SaveState((dir / "saved").string());

  PluginInstance second(host, "urn:convolver:lv2:true-stereo", kRate, kBlock);
  ASSERT_TRUE(second.RestoreState((dir / "saved").string()));
  EXPECT_FLOAT_EQ(second.Control("gain"), -3.0f);
  EXPECT_FLOAT_EQ(second.Control("mix"), 0.8f);
  EXPECT_TRUE(host.errors.empty()) << host.errors.front();

  const std::vector<std::vector<float>> in = {TestSignal(30000, 9000, 1), TestSignal(30000, 9000, 2)};
  const auto a = Render(first, in, 1), b = Render(second, in, 2);
  for (size_t o = 0; o < 2; ++o) {
    std::vector<double> want(a[o].begin(), a[o].end());
    EXPECT_LE(WorstRelative(b[o], want, 0), 1e-6) << "output " << o;
    EXPECT_GT(*std::max_element(a[o].begin(), a[o].end()), 0.01f);
  }
}

// Runs a program (no shell) with LV2_PATH as the tests have it; its exit status.
int Spawn(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<float> ReadMono(const fs::path& path) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (!file) return {};
  std::vector<float> samples(size_t(info.frames) * size_t(info.channels));
  sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// lv2apply offers no URID map and no worker: the plug-in still loads and runs, as
// documented: with no response the wet signal is silence, and mix 0 gives the dry signal
// delayed by the latency (128 frames when the host names no block length).
TEST(PlainHost, Lv2applyRunsWithoutAnImpulseResponse) {
#ifdef CONVOLVER_SANITIZED
  GTEST_SKIP() << "the sanitized plug-in runs only in the sanitized test host; the native preset runs this";
#endif
  const ScratchDir scratch("lv2apply");
  const fs::path& dir = scratch.path;
  std::vector<double> tone(4800);
  for (size_t i = 0; i < tone.size(); ++i) tone[i] = 0.5 * std::sin(double(i) * 0.05);
  WriteFile(dir / "in.wav", Channels{tone}, kRate);
  const std::string in = (dir / "in.wav").string(), wet = (dir / "wet.wav").string(), dry = (dir / "dry.wav").string();
  ASSERT_EQ(Spawn({"lv2apply", "-i", in, "-o", wet, "urn:convolver:lv2:mono"}), 0);
  ASSERT_EQ(Spawn({"lv2apply", "-i", in, "-o", dry, "-c", "mix", "0", "urn:convolver:lv2:mono"}), 0);
  const auto silent = ReadMono(wet), delayed = ReadMono(dry);
  ASSERT_EQ(silent.size(), tone.size());
  ASSERT_EQ(delayed.size(), tone.size());
  EXPECT_EQ(*std::max_element(silent.begin(), silent.end()), 0.0f);
  EXPECT_EQ(*std::min_element(silent.begin(), silent.end()), 0.0f);
  for (size_t n = 0; n < tone.size(); ++n) ASSERT_NEAR(delayed[n], n >= 128 ? tone[n - 128] : 0.0, 1e-4) << n;
}

}  // namespace
