// A folder of its own per test, audio files written and read with libsndfile, and the real
// convolver-host run on them.
#pragma once
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

struct Audio {
  int sampleRate = 48000;
  int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  std::vector<std::vector<double>> channels;  // channels[c][frame]

  size_t frames() const { return channels.empty() ? 0 : channels[0].size(); }
};

struct HostRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Uniform noise in [-scale, scale], rounded to floats so float files hold it exactly.
std::vector<double> Noise(size_t frames, double scale, uint32_t seed);
// Samples rounded to an n-bit integer format's grid (k / 2^(n-1)).
std::vector<double> OnGrid(std::vector<double> samples, int bits);
Audio MonoAudio(std::vector<double> samples, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT);

// y[n] = sum over k of h[k] x[n - k], in long double, for n below length.
std::vector<double> DirectConvolution(const std::vector<double>& x, const std::vector<double>& h,
                                      size_t length);

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::string Path(const std::string& name) const { return m_folder + "/" + name; }
  void WriteAudio(const std::string& name, const Audio& audio) const;
  Audio ReadAudio(const std::string& name) const;
  void WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const;
  std::vector<uint8_t> ReadBytes(const std::string& name) const;
  bool Exists(const std::string& name) const;
  // Names in the test's folder, sorted.
  std::vector<std::string> Listing() const;

  // Runs convolver-host with these arguments; output captured.
  HostRun Run(const std::vector<std::string>& arguments) const;

 private:
  std::string m_folder;
};
