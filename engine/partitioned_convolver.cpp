/*
 * Work advances in ticks of one base block: Process copies input into history rings, and each full
 * block makes Tick advance the partition classes. A class's period is cut into units (input
 * transforms, accumulator tiles, inverse transforms), which Tick runs in order until a cost target
 * is met. Inverse adds its result to an output ring indexed by emission time, from which Tick
 * fills the block Process hands out next. Replace only schedules a crossfade; BeginPeriod and
 * Inverse carry it out. Responses are read through borrowed pointers and not freed here.
 */
#include "engine/partitioned_convolver.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

// Accumulators are filled in tiles this many doubles long, so that a tile stays in the
// first-level cache while the delay line and the partitions stream past it.
constexpr int32_t kTile = 1024;
// The pacing's estimate of what a unit of work costs, in nanoseconds on a current core: a
// transform of n points about 0.2 n log2 n, a multiply-accumulate about 0.3 per double.
constexpr double kTransformCost = 0.2;
constexpr double kAccumulateCost = 0.3;

// Rounds up: 1 gives 0, 5 and 8 both give 3.
int32_t Log2(int64_t v) {
  int32_t k = 0;
  while ((int64_t(1) << k) < v) ++k;
  return k;
}

int64_t PowerOfTwoAtLeast(int64_t v) { return int64_t(1) << Log2(v); }

// `size` is the partition size S, but the transform has 2S points, hence the factor 2 and the + 1:
// for S = 1024 it is 0.2 * 2048 * 11, about 4506 ns.
double TransformCost(int32_t size) { return kTransformCost * 2.0 * size * (Log2(size) + 1); }

bool PlanIsSound(const PartitionPlan& plan) {
  if (plan.classCount < 1 || plan.classCount > kMostPartitionClasses) return false;
  if (plan.latency < kSmallestLatency || plan.latency > kLargestLatency || (plan.latency & (plan.latency - 1)))
    return false;
  int64_t offset = 0;
  // The classes must tile the response without gaps, in strictly growing powers of two, the first
  // as long as the latency. With latency 64, a class of size 256 needs an offset of at least 2 *
  // 256 - 2 * 64 = 384, so six partitions of 64 have to come before it.
  for (int32_t k = 0; k < plan.classCount; ++k) {
    const PartitionClass& c = plan.classes[k];
    if (c.size < plan.latency || (c.size & (c.size - 1)) || c.size > (1 << 26) || c.count < 1) return false;
    if (k == 0 ? c.size != plan.latency : c.size <= plan.classes[k - 1].size) return false;
    // A class has one period of its own size to compute its block in.
    if (c.offset != offset || c.offset < 2 * int64_t(c.size) - 2 * plan.latency) return false;
    offset += int64_t(c.count) * c.size;
    if (offset > kLargestCapacity + c.size) return false;
  }
  return offset == plan.capacity;
}

// Copies `count` values out of a ring (length a power of two) from position `from` on.
void ReadRing(const double* ring, int64_t length, int64_t from, double* to, int64_t count) {
  // The mask also wraps negative positions: -256 in a ring of 1024 becomes 768. A class's first
  // window starts before sample 0 and reads the zeros Clear left there. `count` must not exceed
  // `length`.
  const int64_t start = from & (length - 1);
  const int64_t first = std::min(count, length - start);
  std::memcpy(to, ring + start, sizeof(double) * size_t(first));
  std::memcpy(to + first, ring, sizeof(double) * size_t(count - first));
}

}  // namespace

// ---------------------------------------------------------------------------------------

bool PartitionedResponse::Prepare(const PartitionPlan& plan, int32_t paths, const double* const* responses,
                                  const int64_t* lengths) {
  // Emptied first and m_paths set last, so after a failure at any step Empty() holds and Fits
  // refuses the response.
  m_paths = 0;
  for (auto& s : m_spectra) s.Release();
  std::fill(std::begin(m_active), std::end(m_active), 0);
  if (!PlanIsSound(plan) || paths < 1 || paths > kMostPartitionedPaths || !responses || !lengths) return false;
  for (int32_t p = 0; p < paths; ++p)
    if (lengths[p] < 0 || lengths[p] > plan.capacity || (lengths[p] > 0 && !responses[p])) return false;
  m_plan = plan;
  bool ok = true;
  for (int32_t k = 0; k < plan.classCount && ok; ++k) {
    const PartitionClass& c = plan.classes[k];
    const size_t length = 2 * size_t(c.size);
    RealFftSpec* fft = nullptr;
    AlignedArray<uint8_t> work;
    int32_t workBytes = 0;
    ok = m_spectra[k].Allocate(size_t(paths) * size_t(c.count) * length) &&
         RealFftInitAlloc(&fft, Log2(int64_t(length)), ScaleInverse, 0) == FftOk &&
         RealFftGetBufferSize(fft, &workBytes) == FftOk && (workBytes == 0 || work.Allocate(size_t(workBytes)));
    for (int32_t p = 0; p < paths && ok; ++p) {
      for (int32_t j = 0; j < c.count; ++j) {
        const int64_t first = c.offset + int64_t(j) * c.size;
        // The last partition may be partly filled: with offset 384, size 256 and 700 taps, the
        // partitions take 256 and 60 taps, and the third gets -196 and ends the loop.
        const int64_t taps = std::min<int64_t>(c.size, lengths[p] - first);
        if (taps <= 0) break;
        double* spectrum = m_spectra[k].data() + (size_t(p) * size_t(c.count) + size_t(j)) * length;
        std::memcpy(spectrum, responses[p] + first, sizeof(double) * size_t(taps));
        // Ends up as the index of the last nonzero partition plus one, so a silent partition
        // between others still counts while trailing ones cost nothing. The test has to precede
        // the transform, which overwrites the taps in place.
        if (std::any_of(spectrum, spectrum + taps, [](double v) { return v != 0.0; }))
          m_active[size_t(p) * kMostPartitionClasses + size_t(k)] = j + 1;
        RealFftForward(spectrum, fft, work.data());
      }
    }
    if (fft) RealFftFree(fft);
  }
  if (!ok) {
    for (auto& s : m_spectra) s.Release();
    std::fill(std::begin(m_active), std::end(m_active), 0);
    return false;
  }
  m_paths = paths;
  return true;
}

const double* PartitionedResponse::Spectrum(int32_t path, int32_t k, int32_t partition) const {
  const PartitionClass& c = m_plan.classes[k];
  return m_spectra[k].data() + (size_t(path) * size_t(c.count) + size_t(partition)) * 2 * size_t(c.size);
}

// ---------------------------------------------------------------------------------------

PartitionedConvolver::~PartitionedConvolver() { Release(); }

// Frees each transform before its state is overwritten, since the state holds the pointer to it.
// Response pointers, a retired one included, are just forgotten; their owner must keep track of
// them. Resetting the plan is what makes Configured() false.
void PartitionedConvolver::Release() {
  for (ClassState& c : m_classes) {
    if (c.fft) RealFftFree(c.fft);
    c = ClassState();
  }
  m_fftWork.Release();
  m_history.Release();
  m_ring.Release();
  m_emit.Release();
  m_plan = PartitionPlan();
  m_inputs = m_outputs = m_pathCount = 0;
  m_active = m_from = m_to = m_retired = nullptr;
  m_replacing = m_retiredPending = false;
}

// Starts from Release, so a refused or failed call leaves no earlier configuration behind. m_plan
// is set only after every allocation has succeeded, because Configured() reads it.
bool PartitionedConvolver::Configure(const PartitionPlan& plan, int32_t inputs, int32_t outputs,
                                     const PartitionedPath* paths, int32_t pathCount) {
  Release();
  if (!PlanIsSound(plan) || inputs < 1 || inputs > kMostPartitionedChannels || outputs < 1 ||
      outputs > kMostPartitionedChannels || !paths || pathCount < 1 || pathCount > kMostPartitionedPaths)
    return false;
  for (int32_t q = 0; q < pathCount; ++q)
    if (paths[q].input < 0 || paths[q].input >= inputs || paths[q].output < 0 || paths[q].output >= outputs)
      return false;

  const int32_t latency = plan.latency;
  int64_t ahead = 0;
  int32_t workBytes = 0;
  bool ok = true;
  for (int32_t k = 0; k < plan.classCount && ok; ++k) {
    const PartitionClass& p = plan.classes[k];
    ClassState& c = m_classes[k];
    c.size = p.size;
    c.count = p.count;
    c.offset = p.offset;
    // A whole number, since both are powers of two and no class is smaller than the latency; class
    // 0 has exactly one tick per period.
    c.ticks = p.size / latency;
    const size_t length = 2 * size_t(p.size);
    int32_t bytes = 0;
    ok = RealFftInitAlloc(&c.fft, Log2(int64_t(length)), ScaleInverse, 0) == FftOk &&
         RealFftGetBufferSize(c.fft, &bytes) == FftOk &&
         c.delayLine.Allocate(size_t(inputs) * size_t(p.count) * length) &&
         c.accumulators.Allocate(size_t(outputs) * 2 * length);
    workBytes = std::max(workBytes, bytes);
    ahead = std::max(ahead, p.offset + 2 * int64_t(p.size));
  }
  // A period's forward transforms may run in any of its calls: the window stays in the ring
  // for a whole period after it is complete.
  m_historyLength = PowerOfTwoAtLeast(3 * int64_t(plan.LargestSize()));
  // Blocks are added ahead of the read position and must not wrap onto samples still to be
  // emitted. With latency 64 and a last class at offset 384 of size 256, 896 + 128 gives 1024.
  m_ringLength = PowerOfTwoAtLeast(ahead + 2 * int64_t(latency));
  ok = ok && (workBytes == 0 || m_fftWork.Allocate(size_t(workBytes))) &&
       m_history.Allocate(size_t(inputs) * size_t(m_historyLength)) &&
       m_ring.Allocate(size_t(outputs) * size_t(m_ringLength)) &&
       m_emit.Allocate(size_t(outputs) * size_t(latency));
  if (!ok) {
    Release();
    return false;
  }
  m_plan = plan;
  m_inputs = inputs;
  m_outputs = outputs;
  m_pathCount = pathCount;
  std::copy(paths, paths + pathCount, m_paths);
  m_mac = partitioned::ChosenMultiplyAccumulate();
  Clear();
  return true;
}

bool PartitionedConvolver::Fits(const PartitionedResponse* response) const {
  return response == nullptr || (response->Paths() == m_pathCount && response->Plan() == m_plan);
}

// Clear drops the input history as well, so past input is not heard through the new response.
// Neither the previous response nor one still waiting as retired will come back from TakeRetired.
bool PartitionedConvolver::SetResponse(const PartitionedResponse* response) {
  if (!Configured() || !Fits(response)) return false;
  m_replacing = false;
  m_retiredPending = false;
  m_from = m_to = m_retired = nullptr;
  m_active = response;
  Clear();
  return true;
}

void PartitionedConvolver::Reset() {
  if (!Configured()) return;
  // Must come before Clear: the fade's ticks and emission times belong to the clock that Clear
  // sets back to 0. The old response then waits for TakeRetired as after a normal fade.
  if (m_replacing) FinishReplacement();
  Clear();
}

void PartitionedConvolver::Clear() {
  for (int32_t k = 0; k < m_plan.classCount; ++k) {
    ClassState& c = m_classes[k];
    ZeroBytes(c.delayLine.data(), int32_t(c.delayLine.size() * sizeof(double)));
    // Equal counters mean no work is due, so a class of 4 ticks idles through ticks 1 to 3 and
    // begins its first period at tick 4.
    c.unit = c.unitCount = 0;
    c.responses[0] = c.responses[1] = nullptr;
    c.dual = false;
    c.dualTick = -1;
  }
  std::fill(m_history.data(), m_history.data() + m_history.size(), 0.0);
  std::fill(m_ring.data(), m_ring.data() + m_ring.size(), 0.0);
  std::fill(m_emit.data(), m_emit.data() + m_emit.size(), 0.0);
  m_samples = 0;
  m_fill = 0;
  m_tick = 0;
}

void PartitionedConvolver::Process(const double* const* in, double* const* out, int32_t frames) {
  if (!Configured()) {
    for (int32_t o = 0; o < m_outputs; ++o) std::fill(out[o], out[o] + std::max(frames, 0), 0.0);
    return;
  }
  const int32_t latency = m_plan.latency;
  int32_t done = 0;
  while (done < frames) {
    // A chunk never crosses a base block boundary: with latency 64, m_fill 50 and 100 frames, the
    // chunks are 14, 64 and 22, with a Tick after each of the first two.
    const int32_t chunk = std::min(frames - done, latency - m_fill);
    // All inputs are copied before any output is written, so out[o] may be the same buffer as one
    // of the inputs.
    for (int32_t i = 0; i < m_inputs; ++i) {
      double* ring = m_history.data() + size_t(i) * size_t(m_historyLength);
      // Base blocks never straddle the ring's end: its length is a multiple of theirs.
      std::memcpy(ring + (m_samples & (m_historyLength - 1)), in[i] + done, sizeof(double) * size_t(chunk));
    }
    for (int32_t o = 0; o < m_outputs; ++o)
      std::memcpy(out[o] + done, m_emit.data() + size_t(o) * size_t(latency) + m_fill, sizeof(double) * size_t(chunk));
    done += chunk;
    m_fill += chunk;
    m_samples += chunk;
    if (m_fill == latency) {
      m_fill = 0;
      Tick();
    }
  }
}

void PartitionedConvolver::Tick() {
  // Counted from 1, so tick * latency equals the input samples taken so far, and also the emission
  // time of the block filled below.
  const int64_t tick = ++m_tick;
  for (int32_t k = 0; k < m_plan.classCount; ++k) {
    ClassState& c = m_classes[k];
    if (tick % c.ticks == 0) BeginPeriod(c, tick);
    if (c.unit == c.unitCount) continue;
    // Each call of the period does its share of the period's cost; the last does the rest.
    const int64_t phase = tick - c.periodTick;
    const bool last = phase == c.ticks - 1;
    // A period of 4 ticks and total cost 8000 aims at 2000, 4000 and 6000, overshooting by less
    // than one unit. The last tick ignores the target, so rounding in the sums cannot leave a unit
    // undone before the next period resets the counters.
    const double target = c.costTotal * double(phase + 1) / double(c.ticks);
    while (c.unit < c.unitCount && (last || c.costDone < target)) {
      c.costDone += UnitCost(c, c.unit);
      RunUnit(c, c.unit++);
    }
  }
  // The ring now holds every class's share of the next base block.
  const int32_t latency = m_plan.latency;
  const int64_t at = (tick * latency) & (m_ringLength - 1);
  for (int32_t o = 0; o < m_outputs; ++o) {
    double* ring = m_ring.data() + size_t(o) * size_t(m_ringLength) + at;
    std::memcpy(m_emit.data() + size_t(o) * size_t(latency), ring, sizeof(double) * size_t(latency));
    // Inverse adds into the ring, so the places just read must be zero before later emission times
    // wrap onto them.
    std::fill(ring, ring + latency, 0.0);
  }
  // Checked after the classes have run, because a period that reads the old response may finish in
  // this very tick.
  if (m_replacing && tick >= m_fadeEndTick) FinishReplacement();
}

void PartitionedConvolver::BeginPeriod(ClassState& c, int64_t tick) {
  const int32_t k = int32_t(&c - m_classes);
  c.periodTick = tick;
  // Periods take the slots in turn, each overwriting the oldest spectrum: with 3 partitions and 4
  // ticks, tick 12 uses slot 0 and tick 16 slot 1.
  c.slot = int32_t((tick / c.ticks) % c.count);
  c.responses[0] = m_active;
  c.responses[1] = nullptr;
  c.dual = m_replacing && tick == c.dualTick;
  if (m_replacing) {
    // Periods before the dual one still produce output due before the fade, so they stay on the
    // old response; those after it use the new one alone.
    c.responses[0] = tick <= c.dualTick ? m_from : m_to;
    if (c.dual) c.responses[1] = m_to;
  }
  for (int32_t o = 0; o < m_outputs; ++o)
    for (int32_t r = 0; r < 2; ++r) {
      int32_t terms = 0;
      // A null response gives 0 terms, which is how silence skips the accumulation and the
      // inverse. The input transforms run regardless, so the delay line is already filled when a
      // response arrives.
      if (c.responses[r])
        for (int32_t q = 0; q < m_pathCount; ++q)
          if (m_paths[q].output == o) terms += c.responses[r]->ActiveCount(q, k);
      c.terms[o][r] = terms;
    }
  const int32_t tiles = (2 * c.size + kTile - 1) / kTile;
  c.unitCount = m_inputs + m_outputs * (tiles + 1);
  c.unit = 0;
  c.costDone = 0;
  c.costTotal = 0;
  for (int32_t u = 0; u < c.unitCount; ++u) c.costTotal += UnitCost(c, u);
}

// Units in order: the forward transform of each input, then for each output its tiles and
// its inverse transform.
double PartitionedConvolver::UnitCost(const ClassState& c, int32_t unit) const {
  if (unit < m_inputs) return TransformCost(c.size);
  const int32_t tiles = (2 * c.size + kTile - 1) / kTile;
  // With 2 inputs and 8 tiles, units 2 to 9 are output 0's tiles, unit 10 its inverse and unit 11
  // the first tile of output 1. RunUnit must split the number the same way.
  const int32_t o = (unit - m_inputs) / (tiles + 1), t = (unit - m_inputs) % (tiles + 1);
  const int32_t terms = c.terms[o][0] + c.terms[o][1];
  if (t < tiles) return kAccumulateCost * terms * std::min(kTile, 2 * c.size - t * kTile);
  return TransformCost(c.size) * ((c.terms[o][0] > 0) + (c.terms[o][1] > 0));
}

// The order of the units matters: partition 0 reads the spectra Forward has just written, and
// Inverse needs all tiles of its output summed.
void PartitionedConvolver::RunUnit(ClassState& c, int32_t unit) {
  if (unit < m_inputs) return Forward(c, unit);
  const int32_t tiles = (2 * c.size + kTile - 1) / kTile;
  const int32_t o = (unit - m_inputs) / (tiles + 1), t = (unit - m_inputs) % (tiles + 1);
  if (t < tiles) return Accumulate(c, o, t);
  Inverse(c, o);
}

// Takes the last 2S samples up to the period's start, so successive windows overlap by S. It may
// run in a later tick of the period; input that arrived since then is not part of the window.
void PartitionedConvolver::Forward(ClassState& c, int32_t input) {
  const int64_t length = 2 * int64_t(c.size);
  double* slot = c.delayLine.data() + (size_t(input) * size_t(c.count) + size_t(c.slot)) * size_t(length);
  // The window of the period's block ends where the period began.
  ReadRing(m_history.data() + size_t(input) * size_t(m_historyLength), m_historyLength,
           c.periodTick * m_plan.latency - length, slot, length);
  RealFftForward(slot, c.fft, m_fftWork.data());
}

void PartitionedConvolver::Accumulate(ClassState& c, int32_t output, int32_t tile) {
  const int32_t k = int32_t(&c - m_classes);
  const size_t length = 2 * size_t(c.size);
  const int32_t begin = tile * kTile, end = std::min<int32_t>(begin + kTile, int32_t(length));
  for (int32_t r = 0; r < 2; ++r) {
    // Also guards the dereference below, as a null response has 0 terms. The skipped accumulator
    // keeps stale values, which Inverse passes over by the same test.
    if (c.terms[output][r] == 0) continue;
    double* acc = c.accumulators.data() + (size_t(output) * 2 + size_t(r)) * length;
    std::fill(acc + begin, acc + end, 0.0);
    const PartitionedResponse& response = *c.responses[r];
    for (int32_t q = 0; q < m_pathCount; ++q) {
      if (m_paths[q].output != output) continue;
      const double* line = c.delayLine.data() + size_t(m_paths[q].input) * size_t(c.count) * length;
      const int32_t active = response.ActiveCount(q, k);
      // Partition j meets the input block of j periods ago.
      for (int32_t j = 0; j < active; ++j) {
        // Adding the count keeps the remainder from going negative: with 3 slots, current slot 1
        // and j = 2, it is slot 2.
        const int32_t slot = (c.slot - j + c.count) % c.count;
        m_mac(line + size_t(slot) * length, response.Spectrum(q, k, j), acc, begin, end);
      }
    }
  }
}

void PartitionedConvolver::Inverse(ClassState& c, int32_t output) {
  const int32_t latency = m_plan.latency;
  const size_t length = 2 * size_t(c.size);
  const double* acc[2] = {nullptr, nullptr};  // the second half of each inverse: the valid part
  for (int32_t r = 0; r < 2; ++r) {
    if (c.terms[output][r] == 0) continue;
    double* spectrum = c.accumulators.data() + (size_t(output) * 2 + size_t(r)) * length;
    RealFftInverse(spectrum, c.fft, m_fftWork.data());
    acc[r] = spectrum + c.size;
  }
  if (!acc[0] && !acc[1]) return;
  // The block's first sample is due when the first output of partition 0 of this class is.
  const int64_t emit = c.periodTick * latency - c.size + c.offset + latency;
  double* ring = m_ring.data() + size_t(output) * size_t(m_ringLength);
  const int64_t mask = m_ringLength - 1;
  if (!c.dual) {
    // Without a fade only entry 0 can have terms, so past the return above acc[0] is not null.
    for (int32_t i = 0; i < c.size; ++i) ring[(emit + i) & mask] += acc[0][i];
    return;
  }
  for (int32_t i = 0; i < c.size; ++i) {
    // The weight depends on emission time alone, so all classes fade in step. At latency 64 it
    // climbs from 0.5/64 to 63.5/64; the clamp gives the old response before the fade and the new
    // one after it.
    const double toNew = std::clamp((double(emit + i - m_fadeStart) + 0.5) / latency, 0.0, 1.0);
    const double from = acc[0] ? acc[0][i] : 0.0, to = acc[1] ? acc[1][i] : 0.0;
    ring[(emit + i) & mask] += from + toNew * (to - from);
  }
}

bool PartitionedConvolver::Replace(const PartitionedResponse* response) {
  // Passing the response already in use is refused too, as is null while the convolver is already
  // silent.
  if (!Configured() || m_replacing || m_retiredPending || !Fits(response) || response == m_active) return false;
  const int32_t latency = m_plan.latency;
  // The crossfade starts where every class can compute a block with both responses from a
  // period it has not begun yet; each class computes both in the period holding that start.
  const int64_t next = m_tick + 1;
  int64_t fade = 0;
  for (int32_t k = 0; k < m_plan.classCount; ++k) {
    const ClassState& c = m_classes[k];
    // The class's next period start, rounded up to a multiple of its ticks. With latency 64 and
    // m_tick 5, a class of size 256 at offset 384 begins at tick 8 and emits from 704, while class
    // 0 could start at 384; the later time, 704, becomes the fade.
    const int64_t first = (next + c.ticks - 1) / c.ticks * c.ticks;
    fade = std::max(fade, first * latency - c.size + c.offset + latency);
  }
  m_fadeEndTick = 0;
  for (int32_t k = 0; k < m_plan.classCount; ++k) {
    ClassState& c = m_classes[k];
    // Inverts the emission formula in Inverse to find the period whose block holds the fade's
    // start. For the fade at 704, class 0 gets tick 11 and the class of size 256 tick 8, whose
    // period also ends at tick 11. Block edges are multiples of the latency, so the fade fits in
    // one block of each class.
    const int64_t start = (fade - c.offset - latency + c.size) / c.size * c.size;
    c.dualTick = start / latency;
    m_fadeEndTick = std::max(m_fadeEndTick, c.dualTick + c.ticks - 1);
  }
  m_fadeStart = fade;
  m_from = m_active;
  m_to = response;
  m_replacing = true;
  return true;
}

void PartitionedConvolver::FinishReplacement() {
  m_active = m_to;
  m_retired = m_from;
  // A separate flag, because the retired response may itself be null, meaning silence.
  m_retiredPending = true;
  m_replacing = false;
  m_from = m_to = nullptr;
  for (ClassState& c : m_classes) c.dualTick = -1;
}

// Needed after every finished replacement, even one that started from silence and so returns null:
// until the flag is cleared here, Replace refuses.
const PartitionedResponse* PartitionedConvolver::TakeRetired() {
  if (!m_retiredPending) return nullptr;
  m_retiredPending = false;
  const PartitionedResponse* retired = m_retired;
  m_retired = nullptr;
  return retired;
}
