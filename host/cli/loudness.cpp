/*
 * Wraps one libebur128 state: the constructor allocates it, Add feeds it successive stretches of
 * frames, and Integrated reads the loudness of everything fed so far, so the order of Add calls is
 * the order of the signal.
 */
#include "host/cli/loudness.h"

#include <ebur128.h>

#include <cmath>

#include "host/cli/cli_error.h"

Loudness::Loudness(int channels, int sampleRate)
    : m_state(ebur128_init(unsigned(channels), (unsigned long)sampleRate, EBUR128_MODE_I)) {
  if (m_state == nullptr)
    throw CliError(kExitFailure, "libebur128 cannot measure " + std::to_string(channels) +
                                     " channels at " + std::to_string(sampleRate) + " Hz");
}

Loudness::~Loudness() { ebur128_destroy(&m_state); }

void Loudness::Add(const void* interleaved, int64_t frames, SampleUnits units) {
  const int error =
      units == SampleUnits::Float
          ? ebur128_add_frames_float(m_state, static_cast<const float*>(interleaved), size_t(frames))
          : ebur128_add_frames_double(m_state, static_cast<const double*>(interleaved), size_t(frames));
  if (error != EBUR128_SUCCESS) throw CliError(kExitFailure, "libebur128 failed to measure");
}

double Loudness::Integrated() const {
  // A query that fails gives the same -HUGE_VAL as silence, so callers have one value to test.
  double lufs = -HUGE_VAL;
  if (ebur128_loudness_global(m_state, &lufs) != EBUR128_SUCCESS) return -HUGE_VAL;
  return lufs;
}
