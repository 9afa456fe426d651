/*
 * Turns an open audio file into the samples the couples convolve with. PrepareImpulseResponse
 * reads the whole file, then cuts, resamples, trims and scales the one interleaved buffer, in that
 * order, each step working on what the step before left. The frame count is updated along with the
 * buffer, since Sample and the later steps index by it. The file's own rate and length, the cut,
 * the trimmed frames and the gain are kept beside the samples.
 */
#include "host/cli/impulse_response.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <iostream>

#include "host/cli/audio_file.h"
#include "host/cli/cli_error.h"
#include "host/cli/render_command.h"

namespace {
// The whole IR, interleaved as the file holds it, read until its data ends.
std::vector<double> ReadWhole(AudioReader& file) {
  const int64_t chunk = 1 << 16;
  const size_t channels = size_t(file.channels());
  std::vector<double> samples;
  for (;;) {
    const size_t had = samples.size();
    samples.resize(had + size_t(chunk) * channels);
    const int64_t got = file.ReadFrames(samples.data() + had, chunk);
    // Gives back the part of the chunk that was not filled, so the next read continues right after
    // the last real sample.
    samples.resize(had + size_t(got) * channels);
    // Checked after every chunk, so an oversized file is given up early instead of being read into
    // memory whole. Exactly kLargestBlock frames still pass.
    if (file.framesRead() > kLargestBlock)
      throw CliError(kExitMismatch, "the IR " + file.path() + " has more than " +
                                        std::to_string(kLargestBlock) +
                                        " samples, the largest block");
    // A short read marks the end: 100000 frames come as 65536 and 34464. A length that is a
    // multiple of 65536 takes one more read, which gets 0.
    if (got < chunk) break;
  }
  const std::string warning = file.CheckLength();
  if (!warning.empty()) std::cerr << "convolver-host: warning: " << warning << "\n";
  return samples;
}

void Resample(ImpulseResponse& ir, int rate, const std::string& path) {
  // Rounded up to leave room for a last partial frame: 1000 frames from 44100 to 48000 Hz give
  // 1088.4, so 1089. The limit is tested before the buffer is allocated.
  const double wanted = std::ceil(double(ir.frames) * rate / ir.fileRate);
  if (wanted > double(kLargestBlock))
    throw CliError(kExitMismatch, "the IR " + path + " would have more than " +
                                      std::to_string(kLargestBlock) + " samples at " +
                                      std::to_string(rate) + " Hz, the largest block");
  std::vector<double> out(size_t(wanted) * size_t(ir.channels));
  const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT64_I, SOXR_FLOAT64_I);
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  size_t done = 0;
  const soxr_error_t error =
      soxr_oneshot(ir.fileRate, rate, unsigned(ir.channels), ir.interleaved.data(),
                   size_t(ir.frames), nullptr, out.data(), size_t(wanted), &done, &io,
                   &quality, nullptr);
  if (error) throw CliError(kExitFailure, "cannot resample the IR " + path + ": " + error);
  // The resampler reports how many frames it really wrote, which may be fewer than the room given.
  // The frame count follows that number, while fileRate goes on describing the file.
  out.resize(done * size_t(ir.channels));
  ir.interleaved.swap(out);
  ir.frames = int64_t(done);
  ir.resampled = true;
}

// The factor that brings the channel of the largest measure to 1.
double GainFor(const ImpulseResponse& ir, IrGain kind, const std::string& path) {
  double largest = 0, chosen = 0;
  for (int c = 0; c < ir.channels; ++c) {
    double measure = 0;
    for (int64_t i = 0; i < ir.frames; ++i) {
      const double h = ir.Sample(i, c);
      if (kind == IrGain::Peak) measure = std::max(measure, std::fabs(h));
      else if (kind == IrGain::Energy) measure += h * h;
      else measure += h;
    }
    // Channels are compared by magnitude but the sign is kept for the result. With DC sums of 0.5
    // and -2 the second is chosen and the factor is -0.5, which brings that sum to 1 and inverts
    // the polarity.
    if (std::fabs(measure) > largest) largest = std::fabs(measure), chosen = measure;
  }
  const char* name = kind == IrGain::Peak ? "peak" : kind == IrGain::Energy ? "energy" : "dc";
  if (!(largest > 0))
    throw CliError(kExitMismatch, std::string("--ir-gain ") + name + ": the IR " + path +
                                      (kind == IrGain::Dc ? "'s samples sum to 0 in every channel"
                                                          : " is silent"));
  // Energy grows with the square of the factor, hence the root: an energy of 4 needs 0.5, whereas
  // a peak of 4 needs 0.25.
  if (kind == IrGain::Energy) return 1 / std::sqrt(largest);
  return 1 / chosen;
}
}  // namespace

ImpulseResponse PrepareImpulseResponse(AudioReader& file, int inputRate,
                                       const RenderControls& controls,
                                       const std::string& inputPath) {
  ImpulseResponse ir;
  ir.channels = file.channels();
  ir.fileRate = file.info().samplerate;
  if (ir.fileRate != inputRate && !controls.resample)
    throw CliError(kExitMismatch, "sample rates differ: the IR " + file.path() + " is at " +
                                      std::to_string(ir.fileRate) + " Hz, the input " +
                                      inputPath + " at " + std::to_string(inputRate) +
                                      " Hz (--no-resample)");
  ir.interleaved = ReadWhole(file);
  ir.fileFrames = file.framesRead();
  ir.frames = ir.fileFrames;

  // Start and length are converted at the file's rate because the cut comes before resampling.
  const int64_t start = controls.irStart.given ? controls.irStart.Frames(ir.fileRate) : 0;
  // An empty IR fails here too, even with a start of 0, so at least one frame remains for the cut.
  if (start >= ir.frames)
    throw CliError(kExitMismatch, "--ir-start " + std::to_string(start) +
                                      " is not before the end of the IR " + file.path() + " (" +
                                      std::to_string(ir.frames) + " samples)");
  int64_t length = ir.frames - start;
  // A length past the end is reduced to what is left, and one that comes to 0 frames still keeps a
  // single frame.
  if (controls.irLength.given)
    length = std::min(length, std::max<int64_t>(1, controls.irLength.Frames(ir.fileRate)));
  ir.cutStart = start;
  ir.cutFrames = length;
  if (start > 0 || length < ir.frames) {
    const auto from = ir.interleaved.begin() + std::ptrdiff_t(start * ir.channels);
    ir.interleaved.assign(from, from + std::ptrdiff_t(length * ir.channels));
    ir.frames = length;
  }

  if (ir.fileRate != inputRate) Resample(ir, inputRate, file.path());

  if (controls.trim) {
    double peak = 0;
    for (double h : ir.interleaved) peak = std::max(peak, std::fabs(h));
    // With a peak of 0.5 and a trimDb of -60 the level is 0.0005.
    const double level = peak * std::pow(10.0, controls.trimDb / 20.0);
    int64_t keep = ir.frames;
    // Walks back from the end to the last frame in which any channel reaches the level, so all
    // channels keep the same length. The first frame always stays. In a silent IR the level is 0
    // and the last frame already meets it, so nothing is dropped.
    while (keep > 1) {
      const double* frame = ir.interleaved.data() + size_t(keep - 1) * size_t(ir.channels);
      if (std::any_of(frame, frame + ir.channels, [&](double h) { return std::fabs(h) >= level; }))
        break;
      --keep;
    }
    ir.trimmedFrames = ir.frames - keep;
    ir.interleaved.resize(size_t(keep) * size_t(ir.channels));
    ir.frames = keep;
  }

  // Measured after the trim, so that energy and DC sum count only the samples the couples will
  // get.
  if (controls.irGain != IrGain::None) {
    ir.gain = GainFor(ir, controls.irGain, file.path());
    for (double& h : ir.interleaved) h *= ir.gain;
  }
  return ir;
}
