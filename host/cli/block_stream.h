// The render's stream of blocks. A reader thread cuts the input into stretches of whole
// blocks; each effect convolves the stretches it takes on a processing thread of its own;
// a writer thread writes the results in order. File work and convolution overlap, and
// with several effects their stretches are convolved at the same time.
//
// An effect's block depends on the block before it only (the couple's previous data
// block): an effect that takes a stretch not following the one it did last first
// processes the block before the stretch and drops that result, so every output block is
// the one a single effect would have made.
#pragma once
#include <atomic>
#include <cstdint>
#include <vector>

class AudioReader;
class AudioWriter;
class EffectHost;
class Envelope;
class Progress;

struct BlockStreamPlan {
  int32_t block;         // samples per block and channel
  int channels;          // one couple each, data on input 2c + 1, result on output c
  int64_t blocks;        // blocks to process; the input is zero after its end
  int64_t outputFrames;  // frames to write, at most blocks × block
};

// Between the effects' Start and Stop, each effect prepared for processing. The envelopes
// may be null. Throws CliError (a file error, or kExitInterrupted once *interrupted is
// set).
void StreamBlocks(const std::vector<EffectHost*>& effects, AudioReader& input,
                  AudioWriter& writer, const BlockStreamPlan& plan, Envelope* inputEnvelope,
                  Envelope* outputEnvelope, Progress& progress,
                  const std::atomic<bool>* interrupted);
