// convolver-example-audio: the signals of the demo and the render benchmark, written with
// libsndfile as 32-bit float WAV at 48 kHz unless asked otherwise. Deterministic: the same
// arguments give the same file.
//
//   dry FILE [SECONDS]     a short dry signal: plucked notes, a few clicks and a chirp
//   room FILE [SECONDS]    a room-like impulse response: direct sound, early reflections,
//                          an exponentially decaying diffuse tail (default 0.5 s)
//   noise FILE SECONDS     white noise at -12 dBFS
//   decay FILE TAPS        decaying noise of exactly TAPS samples, an IR of known length
//   impulse FILE           4 s of silence with one sample of 0.5 at 2 s, to find how far
//                          a tool shifts its output
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {
constexpr int kRate = 48000;
constexpr double kPi = 3.14159265358979323846;

bool Write(const std::string& path, const std::vector<float>& samples) {
  SF_INFO info = {};
  info.samplerate = kRate;
  info.channels = 1;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) {
    std::fprintf(stderr, "convolver-example-audio: cannot write %s: %s\n", path.c_str(),
                 sf_strerror(nullptr));
    return false;
  }
  const sf_count_t count = sf_count_t(samples.size());
  const bool written = sf_writef_float(file, samples.data(), count) == count;
  return sf_close(file) == 0 && written;
}

std::vector<float> Dry(double seconds) {
  std::vector<float> out(size_t(seconds * kRate), 0.0f);
  std::mt19937 random(1);
  std::uniform_real_distribution<double> noise(-1.0, 1.0);
  // Plucked strings (Karplus-Strong): a burst of noise in a delay line that loses energy.
  const double notes[] = {220.0, 277.18, 329.63, 440.0, 329.63, 277.18};
  for (size_t n = 0; n < sizeof notes / sizeof notes[0]; ++n) {
    const size_t start = size_t((0.1 + 0.35 * n) * kRate);
    const size_t period = size_t(kRate / notes[n]);
    std::vector<double> line(period);
    for (double& v : line) v = noise(random);
    for (size_t i = 0; start + i < out.size() && i < size_t(0.8 * kRate); ++i) {
      const size_t k = i % period;
      const double next = line[(k + 1) % period];
      out[start + i] += float(0.25 * line[k]);
      line[k] = 0.996 * 0.5 * (line[k] + next);
    }
  }
  // Clicks show the impulse response itself in the output.
  for (double t : {2.4, 2.55}) {
    const size_t at = size_t(t * kRate);
    if (at < out.size()) out[at] += 0.8f;
  }
  // A short rising chirp.
  const size_t chirpStart = size_t(2.8 * kRate);
  for (size_t i = 0; chirpStart + i < out.size() && i < size_t(0.15 * kRate); ++i) {
    const double t = double(i) / kRate;
    out[chirpStart + i] += float(0.3 * std::sin(2 * kPi * (300.0 * t + 12000.0 * t * t)) *
                                 std::sin(kPi * t / 0.15));
  }
  return out;
}

std::vector<float> Room(double seconds) {
  std::vector<float> ir(size_t(seconds * kRate), 0.0f);
  std::mt19937 random(2);
  std::normal_distribution<double> noise(0.0, 1.0);
  ir[0] = 1.0f;
  // Early reflections from walls a few metres away.
  const double reflections[][2] = {{0.0061, -0.55}, {0.0093, 0.45}, {0.0137, -0.38},
                                   {0.0171, 0.31},  {0.0229, -0.27}, {0.0283, 0.22}};
  for (const auto& r : reflections) {
    const size_t at = size_t(r[0] * kRate);
    if (at < ir.size()) ir[at] += float(r[1]);
  }
  // Diffuse tail: noise under an exponential decay of 60 dB over the length (RT60).
  const double decay = std::log(1000.0) / seconds;
  const size_t tailStart = size_t(0.01 * kRate);
  double lowpass = 0.0;
  for (size_t i = tailStart; i < ir.size(); ++i) {
    const double t = double(i) / kRate;
    lowpass += 0.35 * (noise(random) - lowpass);  // walls absorb the highs first
    ir[i] += float(0.12 * lowpass * std::exp(-decay * t) * std::min(1.0, (t - 0.01) / 0.02));
  }
  // Unit energy: the wet signal is about as loud as the dry one.
  double energy = 0.0;
  for (float v : ir) energy += double(v) * v;
  for (float& v : ir) v = float(v / std::sqrt(energy));
  return ir;
}

std::vector<float> Noise(double seconds) {
  std::vector<float> out(size_t(seconds * kRate));
  std::mt19937 random(3);
  std::uniform_real_distribution<float> noise(-0.25f, 0.25f);
  for (float& v : out) v = noise(random);
  return out;
}

std::vector<float> Decay(long taps) {
  std::vector<float> ir(static_cast<size_t>(taps));
  std::mt19937 random(4);
  std::normal_distribution<double> noise(0.0, 1.0);
  const double decay = std::log(1000.0) / double(taps);
  // Scaled so the output of -12 dBFS noise stays well inside full scale.
  const double gain = 1.0 / std::sqrt(double(taps) / 6.0);
  for (long i = 0; i < taps; ++i)
    ir[size_t(i)] = float(gain * noise(random) * std::exp(-decay * double(i)));
  return ir;
}

std::vector<float> Impulse() {
  std::vector<float> out(size_t(4 * kRate), 0.0f);
  out[size_t(2 * kRate)] = 0.5f;
  return out;
}

int Usage() {
  std::fprintf(stderr,
               "usage: convolver-example-audio dry FILE [SECONDS] | room FILE [SECONDS] |\n"
               "       noise FILE SECONDS | decay FILE TAPS | impulse FILE\n");
  return 2;
}
}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string kind = argv[1];
  const std::string path = argv[2];
  const char* amount = argc > 3 ? argv[3] : nullptr;
  char* end = nullptr;
  const double value = amount != nullptr ? std::strtod(amount, &end) : 0.0;
  const double largest = kind == "decay" ? double(1 << 26) : 7200.0;
  if (amount != nullptr && (end == amount || *end != '\0' || !(value > 0) || value > largest))
    return Usage();
  std::vector<float> samples;
  if (kind == "dry")
    samples = Dry(amount != nullptr ? value : 3.2);
  else if (kind == "room")
    samples = Room(amount != nullptr ? value : 0.5);
  else if (kind == "noise" && amount != nullptr)
    samples = Noise(value);
  else if (kind == "decay" && amount != nullptr && value == std::floor(value))
    samples = Decay(long(value));
  else if (kind == "impulse" && amount == nullptr)
    samples = Impulse();
  else
    return Usage();
  return Write(path, samples) ? 0 : 1;
}
