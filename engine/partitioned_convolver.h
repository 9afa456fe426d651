// A partitioned convolver: long impulse responses at small, changing call lengths. Each
// partition's spectrum is kept, past input spectra wait in a frequency-domain delay line per
// partition class, and every output block is one multiply-accumulate per partition and one
// inverse transform per class (overlap-save with the engine's real FFT). The work of a
// class's long period is spread evenly over the base blocks that make up that period, so
// no call costs much more than the average; nothing on the processing path allocates,
// locks or waits.
//
// Threads: Configure, SetResponse and Reset on a thread that does not run Process at the
// same time; Process, Replace and TakeRetired on the processing thread. A response is
// prepared on any other thread and is only read once handed over.
#pragma once
#include <cstdint>

#include "engine/aligned_array.h"
#include "engine/partitioned_mac.h"
#include "engine/partitioned_plan.h"
#include "engine/real_fft.h"

// One impulse response from an input to an output.
struct PartitionedPath {
  int32_t input;
  int32_t output;
};

constexpr int32_t kMostPartitionedChannels = 8;
constexpr int32_t kMostPartitionedPaths = 16;

// The spectra of every partition of every path's response, for one plan.
class PartitionedResponse {
 public:
  // [any thread] responses[p]: lengths[p] taps of path p, at most the plan's capacity; a
  // null response or a length of 0 is silence. False (and empty) on bad arguments or when
  // memory runs out.
  bool Prepare(const PartitionPlan& plan, int32_t paths, const double* const* responses, const int64_t* lengths);

  const PartitionPlan& Plan() const { return m_plan; }
  int32_t Paths() const { return m_paths; }
  bool Empty() const { return m_paths == 0; }
  // Partitions of class k of path p that hold anything but zeros (the leading ones count).
  int32_t ActiveCount(int32_t path, int32_t k) const { return m_active[size_t(path) * kMostPartitionClasses + size_t(k)]; }
  const double* Spectrum(int32_t path, int32_t k, int32_t partition) const;

 private:
  PartitionPlan m_plan;
  int32_t m_paths = 0;
  int32_t m_active[kMostPartitionedPaths * kMostPartitionClasses] = {};
  AlignedArray<double> m_spectra[kMostPartitionClasses];  // path, partition, 2S doubles
};

class PartitionedConvolver {
 public:
  PartitionedConvolver() = default;
  PartitionedConvolver(const PartitionedConvolver&) = delete;
  PartitionedConvolver& operator=(const PartitionedConvolver&) = delete;
  ~PartitionedConvolver();

  // [main] Allocates everything for the plan; the history is silence and the response
  // silence. False (and unconfigured, Process writing zeros) on bad arguments or no memory.
  bool Configure(const PartitionPlan& plan, int32_t inputs, int32_t outputs, const PartitionedPath* paths,
                 int32_t pathCount);
  // [main] Uses `response` (prepared for this plan and path count, or null for silence) at
  // once, without a crossfade; false when it does not fit. A replacement in progress ends.
  bool SetResponse(const PartitionedResponse* response);
  // [main] Forgets the history: as just configured, with the current response kept.
  void Reset();

  // [audio] in[i], out[o]: `frames` samples for every input and output (any count from 0).
  // out[o] is the convolution delayed by Latency() samples.
  void Process(const double* const* in, double* const* out, int32_t frames);
  // [audio] Starts a crossfade of one base block to `response` (null: silence). False, and
  // nothing changes, while another replacement runs or its response has not been taken,
  // or when the response does not fit this plan.
  bool Replace(const PartitionedResponse* response);
  // [audio] The response a finished replacement no longer reads, once (to be freed on
  // another thread); null when there is none.
  const PartitionedResponse* TakeRetired();
  bool Replacing() const { return m_replacing; }

  bool Configured() const { return m_plan.classCount > 0; }
  int32_t Latency() const { return m_plan.latency; }
  const PartitionPlan& Plan() const { return m_plan; }
  const PartitionedResponse* Current() const { return m_replacing ? m_to : m_active; }

 private:
  struct ClassState {
    int32_t size = 0;
    int32_t count = 0;
    int64_t offset = 0;
    int32_t ticks = 0;  // base blocks per period
    RealFftSpec* fft = nullptr;
    AlignedArray<double> delayLine;     // input, slot, 2S doubles
    AlignedArray<double> accumulators;  // output, old/new, 2S doubles
    // The period in progress.
    int64_t periodTick = 0;
    int32_t slot = 0;
    const PartitionedResponse* responses[2] = {nullptr, nullptr};  // old, new (either null)
    bool dual = false;  // this period computes both and crossfades
    int32_t terms[kMostPartitionedChannels][2] = {};
    int32_t unit = 0;
    int32_t unitCount = 0;
    double costDone = 0;
    double costTotal = 0;
    int64_t dualTick = -1;  // first tick of the period that computes both responses
  };

  void Release();
  void Clear();
  void Tick();
  void BeginPeriod(ClassState& c, int64_t tick);
  double UnitCost(const ClassState& c, int32_t unit) const;
  void RunUnit(ClassState& c, int32_t unit);
  void Forward(ClassState& c, int32_t input);
  void Accumulate(ClassState& c, int32_t output, int32_t tile);
  void Inverse(ClassState& c, int32_t output);
  bool Fits(const PartitionedResponse* response) const;
  void FinishReplacement();

  PartitionPlan m_plan;
  int32_t m_inputs = 0;
  int32_t m_outputs = 0;
  int32_t m_pathCount = 0;
  PartitionedPath m_paths[kMostPartitionedPaths] = {};
  ClassState m_classes[kMostPartitionClasses];
  PackedMultiplyAccumulate m_mac = nullptr;
  AlignedArray<uint8_t> m_fftWork;
  AlignedArray<double> m_history;  // input, ring of m_historyLength
  int64_t m_historyLength = 0;
  AlignedArray<double> m_ring;  // output, ring of m_ringLength by emission time
  int64_t m_ringLength = 0;
  AlignedArray<double> m_emit;  // output, the base block being handed out
  int64_t m_samples = 0;        // input samples taken since the last reset
  int32_t m_fill = 0;           // of the current base block
  int64_t m_tick = 0;           // base blocks completed

  const PartitionedResponse* m_active = nullptr;
  bool m_replacing = false;
  const PartitionedResponse* m_from = nullptr;
  const PartitionedResponse* m_to = nullptr;
  const PartitionedResponse* m_retired = nullptr;
  bool m_retiredPending = false;
  int64_t m_fadeStart = 0;  // emission time of the crossfade's first sample
  int64_t m_fadeEndTick = 0;
};
