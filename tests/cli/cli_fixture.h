// A folder of its own per test, audio files written and read with libsndfile, and the real
// convolver-host run on them.
#pragma once
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <thread>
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

// How the program is started, beyond its arguments.
struct RunSetting {
  std::string standardInput;               // written to its standard input, then closed
  std::string folder;                      // its working folder (default: the test's own)
  std::vector<std::string> environment;    // NAME=value, over the test's own
  bool asNobody = false;                   // run as user and group 65534, without groups
  int terminalColumns = 0;                 // standard error on a terminal this wide
};

// A setting that only feeds standard input.
inline RunSetting WithInput(std::string standardInput) {
  RunSetting setting;
  setting.standardInput = std::move(standardInput);
  return setting;
}

// convolver-host running in a process group of its own, its standard streams on pipes.
class HostProcess {
 public:
  HostProcess(const std::vector<std::string>& arguments, const RunSetting& setting);
  ~HostProcess();
  int processId() const { return m_child; }
  // More bytes for its standard input (until CloseInput).
  void Feed(const std::string& bytes);
  void CloseInput();
  // Closes its input, waits for it to end and collects what it wrote. A program still
  // running after timeoutSeconds is killed (exit 128 + 9).
  HostRun Wait(double timeoutSeconds = 600);

 private:
  pid_t m_child = -1;
  int m_input = -1;
  std::thread m_outReader, m_errReader;
  std::string m_out, m_err;
};

// Uniform noise in [-scale, scale], rounded to floats so float files hold it exactly.
std::vector<double> Noise(size_t frames, double scale, uint32_t seed);
// Samples rounded to an n-bit integer format's grid (k / 2^(n-1)).
std::vector<double> OnGrid(std::vector<double> samples, int bits);
Audio MonoAudio(std::vector<double> samples, int format = SF_FORMAT_WAV | SF_FORMAT_FLOAT);
// Decodes a file until its data ends, whatever its header says.
Audio DecodeAudio(const std::string& path);

// y[n] = sum over k of h[k] x[n - k], in long double, for n below length.
std::vector<double> DirectConvolution(const std::vector<double>& x, const std::vector<double>& h,
                                      size_t length);

// The largest |a[n] - b[n]|; infinite when the lengths differ.
double WorstError(const std::vector<double>& a, const std::vector<double>& b);
// 20 log10 of the magnitude of the gain g for which g x reference fits measured best
// (least squares).
double FittedGainDb(const std::vector<double>& reference, const std::vector<double>& measured);
// The RMS of measured - reference relative to the RMS of reference, in dB.
double DifferenceDb(const std::vector<double>& reference, const std::vector<double>& measured);
// The largest magnitude.
double Peak(const std::vector<double>& samples);
// Test material a user would have: a room (exponentially decaying noise under a lowpass,
// 10 ms (at most a quarter of it) of silence before the direct sound, as measured rooms
// have), a guitar cabinet (a
// few damped resonances, unit energy), both at the given rate.
std::vector<double> RoomResponse(int sampleRate, double seconds, uint32_t seed);
std::vector<double> CabinetResponse(int sampleRate, double seconds);
// Plucked notes with harmonics well below the Nyquist frequency.
std::vector<double> Music(int sampleRate, double seconds);
// Words (espeak-ng) as a mono file at the rate, through SoX; empty when either is missing.
std::vector<double> Speech(const std::string& folder, int sampleRate);
// True when the program runs from a shell (sox, espeak-ng).
bool HaveProgram(const char* name);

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
  HostRun Run(const std::vector<std::string>& arguments, RunSetting setting = {}) const;
  std::unique_ptr<HostProcess> Start(const std::vector<std::string>& arguments,
                                     RunSetting setting = {}) const;
  const std::string& folder() const { return m_folder; }

 private:
  std::string m_folder;
};
