// --plot (native build): the input, the impulse response and the output drawn one above the other by
// gnuplot, each as the envelope (lowest and highest sample) of short stretches of time.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/replacing_file.h"

class Envelope {
 public:
  Envelope(int channels, int64_t frames, int sampleRate, size_t points = 1600);
  // The next count samples of one channel.
  void Add(int channel, const double* samples, int64_t count);
  // The next frames of every channel, interleaved.
  void AddFrames(const double* interleaved, int64_t frames);

  int channels() const { return int(m_low.size()); }
  // Writes "time low0 high0 low1 high1 ..." lines.
  void WriteData(const std::string& path) const;

 private:
  int64_t m_framesPerPoint;
  int m_sampleRate;
  std::vector<std::vector<double>> m_low, m_high;
  std::vector<int64_t> m_position;
};

// False with a reason when gnuplot cannot be run at all (checked before a render).
bool GnuplotAvailable(std::string* reason);
// Draws the three envelopes into the PNG's temporary file; throws CliError
// (kExitOutputFile). The caller commits it.
void DrawPlot(ReplacingFile& png, const Envelope& input, const Envelope& ir,
              const Envelope& output, const std::string& title);
