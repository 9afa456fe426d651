// --plot (native build): the input, the impulse response and the output of each channel
// side by side, one row per channel, drawn by gnuplot, each as the envelope (lowest and
// highest sample) of short stretches of time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/replacing_file.h"

class Envelope {
 public:
  // framesHint: the frames to come, -1 when unknown; stretches grow as frames keep coming.
  Envelope(int channels, int64_t framesHint, int sampleRate, size_t points = 1600);
  // The next frames of every channel, interleaved, each sample multiplied by scale.
  void AddFrames(const double* interleaved, int64_t frames, double scale);

  int channels() const { return int(m_low.size()); }
  int64_t frames() const { return m_frames; }
  int sampleRate() const { return m_sampleRate; }
  // The largest magnitude of a channel.
  double Peak(int channel) const;
  // Writes "time low high" lines of one channel.
  void WriteData(int channel, const std::string& path) const;

 private:
  void Widen();
  int64_t m_framesPerPoint;
  int m_sampleRate;
  int64_t m_frames = 0;
  std::vector<std::vector<double>> m_low, m_high;
};

// The most channels a plot draws, one row each.
constexpr int kPlottedChannels = 8;

// False with a reason when gnuplot cannot be run at all (checked before a render).
bool GnuplotAvailable(std::string* reason);
// Draws the envelopes into the PNG's temporary file and returns how many rows of channels
// it shows.
// No text of the user's reaches gnuplot's script but the title, stripped of control
// characters and quoted. Throws CliError (kExitOutputFile). The caller commits the file.
int DrawPlot(ReplacingFile& png, const Envelope& input, const Envelope& ir,
             const Envelope& output, const std::string& title);
