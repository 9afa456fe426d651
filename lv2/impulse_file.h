// Reads an impulse response from an audio file for the plug-in: any file libsndfile reads,
// resampled to the host's rate with libsoxr at very-high quality and trimmed of its silent
// tail. Runs on the host's worker thread (or in state restore), never on the audio thread.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct ImpulseResponseFile {
  int32_t channels = 0;
  int64_t frames = 0;
  std::vector<double> samples;  // interleaved, frames x channels
};

constexpr int64_t kMostImpulseFrames = int64_t(1) << 24;

// Empty on success; otherwise the reason, and `out` is left empty. A file is refused when
// it is no audio file, holds no frames or only silence, more than kMostImpulseFrames frames
// (before or after resampling), or any sample that is not a finite number.
std::string ReadImpulseResponse(const std::string& path, double rate, ImpulseResponseFile* out);
