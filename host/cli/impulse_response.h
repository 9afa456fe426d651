// The impulse response as the couples get it: read until its data ends, cut to
// --ir-start and --ir-length, resampled to the input's rate with libsoxr at very-high
// quality, its tail below --ir-trim dropped, and scaled by --ir-gain (one factor for all
// channels, so their balance stays).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "host/cli/render_controls.h"

class AudioReader;

struct ImpulseResponse {
  int channels = 0;
  int64_t frames = 0;
  std::vector<double> interleaved;
  int fileRate = 0;
  int64_t fileFrames = 0;     // as read, before any cut
  int64_t cutStart = 0;       // the part of the file kept (--ir-start, --ir-length)
  int64_t cutFrames = 0;
  bool resampled = false;
  int64_t trimmedFrames = 0;  // dropped by --ir-trim
  double gain = 1;            // --ir-gain's factor

  double Sample(int64_t frame, int channel) const {
    return interleaved[size_t(frame) * size_t(channels) + size_t(channel)];
  }
};

// Throws CliError: kExitInputFile for the file, kExitMismatch for a rate the input does not
// have under --no-resample, a cut past the IR's end, or a gain that cannot be reached.
ImpulseResponse PrepareImpulseResponse(AudioReader& file, int inputRate,
                                       const RenderControls& controls,
                                       const std::string& inputPath);
