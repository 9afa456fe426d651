/*
 * Decodes a whole audio file into interleaved doubles, brings them to the requested rate and cuts
 * the quiet end. Trimming comes last, so the threshold follows the peak of the samples that are
 * returned. A failure returns its message before `out` gets any data, and the file handle closes
 * itself on those paths too.
 */
#include "lv2/impulse_file.h"

#include <sndfile.h>
#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// Below this fraction of the peak (-120 dB) a tail is silence: far under any 24-bit
// recording's noise, so trimming it changes nothing a listener could hear.
constexpr double kSilence = 1e-6;

struct SndfileCloser {
  void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

std::string ReadImpulseResponse(const std::string& path, double rate, ImpulseResponseFile* out) {
  *out = ImpulseResponseFile();
  SF_INFO info = {};
  std::unique_ptr<SNDFILE, SndfileCloser> file(sf_open(path.c_str(), SFM_READ, &info));
  // No handle exists after a failed open, so libsndfile is asked with null for that error.
  if (!file) return "cannot read \"" + path + "\" as audio: " + sf_strerror(nullptr);
  if (info.frames <= 0) return "\"" + path + "\" holds no audio frames";
  if (info.frames > kMostImpulseFrames)
    return "\"" + path + "\" has " + std::to_string(info.frames) + " frames, more than the " +
           std::to_string(kMostImpulseFrames) + " an impulse response may have";
  if (info.channels < 1 || info.samplerate < 1) return "\"" + path + "\" has no channels or no sample rate";
  const size_t channels = size_t(info.channels);
  std::vector<double> samples(size_t(info.frames) * channels);
  const sf_count_t read = sf_readf_double(file.get(), samples.data(), info.frames);
  if (read != info.frames) return "\"" + path + "\" ends early: " + sf_strerror(file.get());
  if (!std::all_of(samples.begin(), samples.end(), [](double v) { return std::isfinite(v); }))
    return "\"" + path + "\" holds samples that are not finite numbers";

  int64_t frames = info.frames;
  if (double(info.samplerate) != rate) {
    const double ratio = rate / info.samplerate;
    const double wanted = std::ceil(double(frames) * ratio);
    // Tested while still a double, before the cast and the allocation. 48000 frames from 44100 Hz
    // to 48000 Hz give 52244.9, so `wanted` is 52245.
    if (wanted > double(kMostImpulseFrames))
      return "\"" + path + "\" would have more than " + std::to_string(kMostImpulseFrames) +
             " frames at the host's rate";
    std::vector<double> resampled(size_t(wanted) * channels);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
    size_t done = 0;
    const soxr_error_t error = soxr_oneshot(info.samplerate, rate, unsigned(channels), samples.data(), size_t(frames),
                                            nullptr, resampled.data(), size_t(wanted), &done, &io, &quality, nullptr);
    if (error) return "cannot resample \"" + path + "\": " + error;
    // The resampler may deliver fewer frames than the rounded-up room it was given.
    resampled.resize(done * channels);
    samples.swap(resampled);
    frames = int64_t(done);
  }

  double peak = 0;
  for (double v : samples) peak = std::max(peak, std::fabs(v));
  // A positive peak also guarantees that the loop below keeps at least one frame, since the peak
  // itself passes the threshold.
  if (!(peak > 0)) return "\"" + path + "\" holds only silence";
  int64_t keep = frames;
  while (keep > 0) {
    const double* frame = samples.data() + size_t(keep - 1) * channels;
    // One channel above the threshold keeps the whole frame, so the channels stay equally long.
    // With a peak of 0.5 the threshold is 5e-7.
    if (std::any_of(frame, frame + channels, [&](double v) { return std::fabs(v) > kSilence * peak; })) break;
    --keep;
  }
  samples.resize(size_t(keep) * channels);
  out->channels = info.channels;
  out->frames = keep;
  out->samples = std::move(samples);
  return {};
}
