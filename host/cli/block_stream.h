// The render's stream of blocks. A reader thread cuts the input into stretches of whole
// blocks; each effect convolves on a processing thread of its own; a writer thread writes
// the results in order. Effects either share the couples (each makes some of them, for
// every stretch, its data and output pins pointing into the stretch) or share the
// stretches (each makes every couple for the stretches it takes). Putting samples into
// doubles and the results into the output's sample units is done by the reader and the
// writer in the first case, piece by piece as they read and write (the effects' threads
// then only convolve, and a stretch holds only doubles), by each effect's thread in the
// second (so that work grows with the effects). File work and convolution
// overlap. A fixed set of stretches is reused from start to end, so the memory does not
// grow with the input.
//
// An effect's block depends on the block before it only (the couple's previous data
// block): an effect that takes a stretch not following the one it did last first
// processes the block before the stretch and drops that result, so every output block is
// the one a single effect would have made.
//
// The input is read until its data ends, whatever its header announced; the output then
// holds every frame read and the tail after it.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AudioReader;
class AudioWriter;
class EffectHost;
class Envelope;
class Progress;

struct EffectGroup;
struct Routing;

struct BlockStreamPlan {
  int32_t block;       // samples per block and channel
  int inputChannels;
  const Routing* routing;  // all couples, each output the sum of its couples
  // The couples each effect makes, each input channel on its first couple's data pin: one
  // group per effect when the couples are split among effects (every effect then takes
  // every stretch), else one group that every effect makes (each taking stretches of its
  // own).
  const std::vector<EffectGroup>* groups;
  int64_t tailFrames;  // frames written after the input's last one
  // Output o = gain x (wet x the sum of o's couples + dry x o's dry input channel).
  double wet = 1, dry = 0, gain = 1;
};

struct StreamedFrames {
  int64_t input = 0;   // frames read
  int64_t output = 0;  // frames written
  int64_t blocks = 0;  // blocks each couple processed, not counting repeated ones
  std::string inputWarning;  // the input ended before its header said (empty: it did not)
  double readSeconds = 0;     // time the reader spent in libsndfile
  double writeSeconds = 0;    // the same for the writer
  double convolveSeconds = 0; // time the effects spent in Process, summed over effects
  double convertSeconds = 0;  // putting samples into and out of the effects' blocks,
                              // mixing and coding them, summed over the threads doing it
  // What keeps each kind of thread busy: the reader, the effects (summed), the writer.
  double readerBusy = 0, effectsBusy = 0, writerBusy = 0;
  double peak = 0;            // the largest output magnitude before coding
};

// Between the effects' Start and Stop, each effect prepared for processing: first, and
// up to effectCount - 1 more that more() sets up (on this thread) while first already
// convolves; more() returns null when there are no more. The envelopes may be null;
// written, when set, sees every stretch of prepared samples in order, on the writer's
// thread. Throws CliError (a file error).
StreamedFrames StreamBlocks(EffectHost& first, const std::function<EffectHost*()>& more,
                            int effectCount, AudioReader& input, AudioWriter& writer,
                            const BlockStreamPlan& plan, Envelope* inputEnvelope,
                            Envelope* outputEnvelope, Progress& progress,
                            const std::function<void(const void*, int64_t)>& written);
