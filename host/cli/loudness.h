// Integrated loudness (EBU R 128, ITU-R BS.1770) of what a render writes, measured by
// libebur128 with its own channel map (left, right, centre, LFE unused, surrounds).
#pragma once
#include <ebur128.h>

#include <cstdint>

#include "host/cli/audio_file.h"

class Loudness {
 public:
  // Throws CliError (kExitFailure) when libebur128 cannot measure this layout.
  Loudness(int channels, int sampleRate);
  ~Loudness();
  Loudness(const Loudness&) = delete;
  Loudness& operator=(const Loudness&) = delete;

  // The next frames, interleaved floats or doubles.
  void Add(const void* interleaved, int64_t frames, SampleUnits units);
  // LUFS; -HUGE_VAL for silence (every block below the absolute gate).
  double Integrated() const;

 private:
  ebur128_state* m_state = nullptr;
};
