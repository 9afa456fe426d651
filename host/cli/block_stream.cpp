#include "host/cli/block_stream.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "host/cli/audio_file.h"
#include "host/cli/bounded_queue.h"
#include "host/cli/cli_error.h"
#include "host/cli/effect_host.h"
#include "host/cli/plot.h"
#include "host/cli/progress.h"
#include "host/cli/routing.h"

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Samples as doubles, one run per channel: what the effects' data and output pins point
// into.
struct Planes {
  std::vector<double> input;  // per input channel
  std::vector<double> wet;    // per couple
  int64_t span = 0;           // samples per run
  void Size(int inputChannels, size_t couples, int64_t frames) {
    span = frames;
    input.resize(size_t(inputChannels) * size_t(frames));
    wet.resize(couples * size_t(frames));
  }
  double* Input(int channel, int64_t at) { return input.data() + size_t(channel) * size_t(span) + size_t(at); }
  const double* Input(int channel, int64_t at) const {
    return input.data() + size_t(channel) * size_t(span) + size_t(at);
  }
  double* Wet(size_t couple, int64_t at) { return wet.data() + couple * size_t(span) + size_t(at); }
};

struct Stretch {
  int64_t index = 0;
  int64_t firstBlock = 0;
  int64_t blockCount = 0;
  // With effects that share the stretches: the input in the units it is read in,
  // interleaved as the file holds them.
  std::vector<unsigned char> before;  // the input block before the stretch
  std::vector<unsigned char> input;   // blockCount blocks, zero after the input's end
  // With one effect or the couples split: the input as doubles, one run per input channel
  // (zero after the input's end), and the couples' outputs, one run per couple; the
  // effects' pins point into them.
  Planes planes;
  std::vector<double> output;  // outputFrames frames, kept only for the plot
  // With effects that share the stretches: the output in its file's own sample units.
  std::vector<unsigned char> prepared;
  int64_t outputFrames = 0;
  AudioWriter::Prepared coded;
  std::atomic<int> effectsToGo{0};  // with the couples split: effects not done with it yet
};
using StretchPtr = std::unique_ptr<Stretch>;

// Finished stretches, handed to the writer in index order.
class Finished {
 public:
  void Put(StretchPtr stretch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int64_t index = stretch->index;
    m_done[index] = std::move(stretch);
    m_changed.notify_all();
  }
  // Null once aborted, or once closed and the stretch will not come.
  StretchPtr Take(int64_t index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] {
      return m_aborted || m_done.count(index) > 0 || (m_count >= 0 && index >= m_count);
    });
    if (m_aborted || m_done.count(index) == 0) return nullptr;
    StretchPtr stretch = std::move(m_done[index]);
    m_done.erase(index);
    return stretch;
  }
  // The reader has made its last stretch: there are count in all.
  void Close(int64_t count) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_count = count;
    m_changed.notify_all();
  }
  void Abort() {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_aborted = true;
    m_changed.notify_all();
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<int64_t, StretchPtr> m_done;
  int64_t m_count = -1;
  bool m_aborted = false;
};

// With the couples split among effects every effect takes every stretch: the stretches
// wait here until the last effect is done with them.
class InEveryEffect {
 public:
  Stretch* Add(StretchPtr stretch, int effects) {
    std::lock_guard<std::mutex> lock(m_mutex);
    Stretch* raw = stretch.get();
    raw->effectsToGo = effects;
    m_waiting[raw->index] = std::move(stretch);
    return raw;
  }
  // The stretch once the last effect is done with it, else null.
  StretchPtr Done(Stretch* stretch) {
    if (--stretch->effectsToGo > 0) return nullptr;
    std::lock_guard<std::mutex> lock(m_mutex);
    StretchPtr done = std::move(m_waiting[stretch->index]);
    m_waiting.erase(stretch->index);
    return done;
  }

 private:
  std::mutex m_mutex;
  std::map<int64_t, StretchPtr> m_waiting;
};

// Blocks per stretch. One effect wants short ones (reading, convolving and writing then
// overlap soon). Several effects want longer ones, since each stretch an effect takes out
// of order costs it one extra block, but every stretch in flight is memory, and few long
// stretches share out badly. Measured on a 10-minute stereo render through a 2.35 s hall
// (131072-sample blocks) with 4 effects: 4 blocks 0.80 s and 222 MB, 8 blocks 0.81 s and
// 308 MB, 16 blocks 1.00 s and 480 MB (fastest of 3 each).
int64_t StretchBlocks(int64_t block, size_t effects) {
  if (effects == 1) return std::max<int64_t>(1, (int64_t(1) << 16) / block);
  return std::max<int64_t>(4, (int64_t(1) << 17) / block);
}

// Frames the reader and the writer hand libsndfile at a time when the stretches hold
// planes: a piece is still in their cache between the file and the planes, and a stretch
// keeps no copy in the file's units. Pieces of 16384 and of 65536 frames gave the same
// time on 10-minute renders (mono and stereo, 1024 and 65536 taps); the smaller pieces held
// 0.5 to 1.5 MiB less.
constexpr int64_t kPieceFrames = 16384;

// The three kinds of work on a stretch: its input into doubles, its blocks through an
// effect, its output mixed and coded. With one effect the reader and the writer do the
// first and the last as they read and write, so the effect's thread only convolves; with
// several, each effect does all three, block by block in planes of one block of its own.
class StretchWork {
 public:
  StretchWork(const BlockStreamPlan& plan, const AudioReader& input, const AudioWriter& writer)
      : m_plan(plan), m_writer(writer), m_floats(input.units() == SampleUnits::Float) {}

  // With one effect or the couples split: planes of frames for the stretch.
  void SizePlanes(Stretch& s, int64_t frames) const {
    s.planes.Size(m_plan.inputChannels, m_plan.routing->couples.size(), frames);
  }

  // The reader's part, with one effect or the couples split: up to frames of the input read
  // in pieces straight into the planes, each piece put into doubles while it is still in
  // the cache. Returns the frames read, fewer than asked once the input has ended; the
  // time in libsndfile and the time converting are added apart.
  int64_t ReadIntoPlanes(AudioReader& input, Stretch& s, int64_t frames,
                         std::vector<unsigned char>& piece, double* reading,
                         double* converting) const {
    piece.resize(size_t(kPieceFrames) * size_t(m_plan.inputChannels) * UnitBytes());
    int64_t got = 0;
    while (got < frames) {
      const int64_t asked = std::min(kPieceFrames, frames - got);
      Clock::time_point start = Clock::now();
      const int64_t read = input.ReadUnits(piece.data(), asked);
      *reading += SecondsSince(start);
      start = Clock::now();
      ToPlanes(piece.data(), read, s.planes, got);
      *converting += SecondsSince(start);
      got += read;
      if (read < asked) break;
    }
    return got;
  }

  // Zeros in the planes' input from frame from to frame to.
  void ClearInput(Stretch& s, int64_t from, int64_t to) const {
    for (int c = 0; c < m_plan.inputChannels; ++c)
      std::fill(s.planes.Input(c, from), s.planes.Input(c, to), 0.0);
  }

  // The stretch's first frames of input, interleaved as doubles.
  void InputFrames(const Stretch& s, int64_t frames, std::vector<double>& interleaved) const {
    const size_t channels = size_t(m_plan.inputChannels);
    interleaved.resize(size_t(frames) * channels);
    if (s.input.empty()) {  // the input is in the planes
      for (size_t c = 0; c < channels; ++c) {
        const double* from = s.planes.Input(int(c), 0);
        for (int64_t i = 0; i < frames; ++i) interleaved[size_t(i) * channels + c] = from[i];
      }
      return;
    }
    for (size_t i = 0; i < interleaved.size(); ++i)
      interleaved[i] = m_floats ? double(reinterpret_cast<const float*>(s.input.data())[i])
                                : reinterpret_cast<const double*>(s.input.data())[i];
  }

  // An effect's part, with one effect or the couples split: the couples of its group.
  void Convolve(EffectHost& effect, const EffectGroup& group, Stretch& s, double* seconds) const {
    for (int64_t b = 0; b < s.blockCount; ++b)
      Process(effect, group, s.planes, b * m_plan.block, seconds);
  }

  // The writer's part, with one effect or the couples split: the output mixed and coded in
  // pieces, each written while it is still in the cache (the stretch keeps no coded copy).
  // The time converting and the time in libsndfile are added apart.
  void WriteOut(Stretch& s, bool keepOutput, std::vector<double>& mixed,
                std::vector<unsigned char>& piece, AudioWriter& writer,
                const std::function<void(const void*, int64_t)>& written, double* converting,
                double* writing) const {
    StartOutput(s, keepOutput, mixed);
    piece.resize(size_t(kPieceFrames) * size_t(m_plan.routing->outputs) * m_writer.preparedBytes());
    for (int64_t from = 0; from < s.outputFrames; from += kPieceFrames) {
      const int64_t frames = std::min(kPieceFrames, s.outputFrames - from);
      Clock::time_point start = Clock::now();
      const int64_t clipped = Code(s, from, frames, s.planes, from, mixed, piece.data());
      *converting += SecondsSince(start);
      start = Clock::now();
      writer.WritePrepared(piece.data(), frames, clipped);
      *writing += SecondsSince(start);
      if (written) written(piece.data(), frames);
    }
  }

  // All three, with effects that share the stretches. next: the block the effect's
  // history is ready for; returns the one after the stretch.
  int64_t Render(EffectHost& effect, const EffectGroup& group, Stretch& s, int64_t next,
                 Planes& planes, bool keepOutput, std::vector<double>& mixed,
                 double* seconds) const {
    const int64_t block = m_plan.block;
    const size_t blockBytes = size_t(block) * size_t(m_plan.inputChannels) * UnitBytes();
    planes.Size(m_plan.inputChannels, m_plan.routing->couples.size(), block);
    // The block before the stretch rebuilds the effect's history; its result is dropped.
    if (s.firstBlock != next) {
      ToPlanes(s.before.data(), block, planes, 0);
      Process(effect, group, planes, 0, seconds);
    }
    StartOutput(s, keepOutput, mixed);
    const size_t frameBytes = size_t(m_plan.routing->outputs) * m_writer.preparedBytes();
    s.prepared.resize(size_t(s.outputFrames) * frameBytes);
    for (int64_t b = 0; b < s.blockCount; ++b) {
      ToPlanes(s.input.data() + size_t(b) * blockBytes, block, planes, 0);
      Process(effect, group, planes, 0, seconds);
      const int64_t from = b * block;
      if (from < s.outputFrames)
        Code(s, from, std::min(block, s.outputFrames - from), planes, 0, mixed,
             s.prepared.data() + size_t(from) * frameBytes);
    }
    return s.firstBlock + s.blockCount;
  }

 private:
  size_t UnitBytes() const { return m_floats ? sizeof(float) : sizeof(double); }

  void ToPlanes(const unsigned char* units, int64_t frames, Planes& planes, int64_t at) const {
    const size_t channels = size_t(m_plan.inputChannels);
    for (int c = 0; c < m_plan.inputChannels; ++c) {
      double* to = planes.Input(c, at);
      if (m_floats) {
        const float* from = reinterpret_cast<const float*>(units) + c;
        for (int64_t i = 0; i < frames; ++i) to[i] = double(from[size_t(i) * channels]);
      } else {
        const double* from = reinterpret_cast<const double*>(units) + c;
        for (int64_t i = 0; i < frames; ++i) to[i] = from[size_t(i) * channels];
      }
    }
  }

  // One block through the effect, its pins pointing into the planes at sample at.
  void Process(EffectHost& effect, const EffectGroup& group, Planes& planes, int64_t at,
               double* seconds) const {
    for (int i = 0; i < m_plan.inputChannels; ++i) {
      const int couple = group.routing.FeedingCouple(i);
      if (couple >= 0) effect.SetInputData(2 * couple + 1, planes.Input(i, at));
    }
    for (size_t c = 0; c < group.couples.size(); ++c)
      effect.SetOutputData(int32_t(c), planes.Wet(group.couples[c], at));
    const Clock::time_point start = Clock::now();
    effect.Process();
    *seconds += SecondsSince(start);
  }

  void StartOutput(Stretch& s, bool keepOutput, std::vector<double>& mixed) const {
    const size_t outputs = size_t(m_plan.routing->outputs);
    if (keepOutput) s.output.resize(size_t(s.outputFrames) * outputs);
    mixed.resize(size_t(std::max<int64_t>(m_plan.block, kPieceFrames)) * outputs);
    s.coded = AudioWriter::Prepared();
  }

  // Frames from to from + frames of the stretch (a block or a piece at most), found in the
  // planes at sample at, mixed and coded into coded. Returns the samples it clipped.
  int64_t Code(Stretch& s, int64_t from, int64_t frames, Planes& planes, int64_t at,
               std::vector<double>& mixed, unsigned char* coded) const {
    const size_t outputs = size_t(m_plan.routing->outputs);
    const double* result = Mix(planes, at, frames, mixed.data());
    if (!s.output.empty())
      std::copy(result, result + size_t(frames) * outputs,
                s.output.begin() + std::ptrdiff_t(size_t(from) * outputs));
    const AudioWriter::Prepared done =
        m_writer.Prepare(result, frames, coded, s.firstBlock * m_plan.block + from);
    s.coded.clipped += done.clipped;
    s.coded.peak = std::max(s.coded.peak, done.peak);
    return done.clipped;
  }

  // The output, interleaved: the couples of each output summed, the dry input mixed in. A
  // single output of a single couple, unmixed, is that couple's output itself.
  const double* Mix(Planes& planes, int64_t at, int64_t frames, double* mixed) const {
    const Routing& routing = *m_plan.routing;
    const size_t outputs = size_t(routing.outputs);
    const double wet = m_plan.wet * m_plan.gain;
    const double dry = m_plan.dry * m_plan.gain;
    const bool plain = wet == 1 && dry == 0;
    if (plain && routing.couples.size() == 1) return planes.Wet(0, at);
    for (size_t o = 0; o < outputs; ++o) {
      double* to = mixed + o;
      bool started = false;
      for (size_t c = 0; c < routing.couples.size(); ++c) {
        if (routing.couples[c].output != int(o)) continue;
        const double* from = planes.Wet(c, at);
        if (!started)
          for (int64_t i = 0; i < frames; ++i) to[size_t(i) * outputs] = from[i];
        else
          for (int64_t i = 0; i < frames; ++i) to[size_t(i) * outputs] += from[i];
        started = true;
      }
      if (!plain)
        for (int64_t i = 0; i < frames; ++i) to[size_t(i) * outputs] *= wet;
      const int channel = routing.dry[o];
      if (dry != 0 && channel >= 0) {
        const double* from = planes.Input(channel, at);
        for (int64_t i = 0; i < frames; ++i) to[size_t(i) * outputs] += dry * from[i];
      }
    }
    return mixed;
  }

  const BlockStreamPlan& m_plan;
  const AudioWriter& m_writer;
  bool m_floats;
};

}  // namespace

StreamedFrames StreamBlocks(EffectHost& first, const std::function<EffectHost*()>& more,
                            int effectCount, AudioReader& input, AudioWriter& writer,
                            const BlockStreamPlan& plan, Envelope* inputEnvelope,
                            Envelope* outputEnvelope, Progress& progress,
                            const std::function<void(const void*, int64_t)>& written) {
  const size_t effects = size_t(effectCount);
  const std::vector<EffectGroup>& groups = *plan.groups;
  const bool split = groups.size() > 1;  // every effect takes every stretch
  // The reader and the writer convert when every effect takes every stretch.
  const bool single = split || effects == 1;
  const int64_t block = plan.block;
  const int channels = plan.inputChannels;
  const size_t unitBytes = UnitBytes(input.units());
  const size_t blockBytes = size_t(block) * size_t(channels) * unitBytes;
  const int64_t perStretch = StretchBlocks(block, split ? 1 : effects);
  const StretchWork stretchWork(plan, input, writer);

  BoundedQueue<StretchPtr> work(effects + 1);
  // With the couples split: one queue per effect, each holding every stretch.
  std::vector<std::unique_ptr<BoundedQueue<Stretch*>>> every;
  if (split)
    for (size_t e = 0; e < effects; ++e) every.push_back(std::make_unique<BoundedQueue<Stretch*>>(2));
  InEveryEffect inEveryEffect;
  // Every stretch that exists: the reader waits for one the writer has finished with.
  const size_t stretchCount = effects + 3;
  BoundedQueue<StretchPtr> spare(stretchCount);
  for (size_t i = 0; i < stretchCount; ++i) spare.Push(std::make_unique<Stretch>());
  Finished finished;
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto fail = [&](std::exception_ptr error) {
    {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = error;
    }
    work.Abort();
    for (auto& queue : every) queue->Abort();
    spare.Abort();
    finished.Abort();
  };
  // Hands a stretch to the effects: to all of them when the couples are split.
  auto hand = [&](StretchPtr stretch) {
    if (!split) return work.Push(std::move(stretch));
    Stretch* raw = inEveryEffect.Add(std::move(stretch), int(effects));
    for (auto& queue : every)
      if (!queue->Push(raw)) return false;
    return true;
  };

  StreamedFrames result;
  double readerConverting = 0, writerConverting = 0;
  std::thread reader([&] {
    try {
      std::vector<unsigned char> lastBlock(single ? 0 : blockBytes, 0);
      std::vector<unsigned char> piece;  // with one effect or the couples split
      int64_t outputEnd = -1;  // known once the input has ended
      int64_t s = 0;
      for (;; ++s) {
        const int64_t firstBlock = s * perStretch;
        const int64_t endBlocks = outputEnd < 0 ? -1 : (outputEnd + block - 1) / block;
        if (endBlocks >= 0 && firstBlock >= endBlocks) break;
        StretchPtr stretch;
        if (!spare.Pop(&stretch)) return;
        stretch->index = s;
        stretch->firstBlock = firstBlock;
        stretch->blockCount =
            endBlocks < 0 ? perStretch : std::min(perStretch, endBlocks - firstBlock);
        if (single)
          stretchWork.SizePlanes(*stretch, perStretch * block);
        else
          stretch->input.resize(size_t(perStretch) * blockBytes);
        int64_t got = 0;
        if (outputEnd < 0) {
          if (single) {
            got = stretchWork.ReadIntoPlanes(input, *stretch, stretch->blockCount * block, piece,
                                             &result.readSeconds, &readerConverting);
          } else {
            const Clock::time_point start = Clock::now();
            got = input.ReadUnits(stretch->input.data(), stretch->blockCount * block);
            result.readSeconds += SecondsSince(start);
          }
          if (got < stretch->blockCount * block) {
            result.input = input.framesRead();
            result.inputWarning = input.CheckLength();
            outputEnd = result.input + plan.tailFrames;
            progress.SetTotal(outputEnd);
            stretch->blockCount =
                std::min(perStretch, (outputEnd + block - 1) / block - firstBlock);
            if (stretch->blockCount <= 0) break;
          }
        }
        const auto bytes = [&](int64_t frames) {
          return std::ptrdiff_t(frames) * std::ptrdiff_t(size_t(channels) * unitBytes);
        };
        if (single) {
          stretchWork.ClearInput(*stretch, got, stretch->blockCount * block);
        } else {
          std::fill(stretch->input.begin() + bytes(got),
                    stretch->input.begin() + bytes(stretch->blockCount * block), 0);
          stretch->before = lastBlock;
          const auto stretchEnd = stretch->input.begin() + bytes(stretch->blockCount * block);
          std::copy(stretchEnd - std::ptrdiff_t(blockBytes), stretchEnd, lastBlock.begin());
        }
        const int64_t frames = stretch->blockCount * block;
        stretch->outputFrames =
            outputEnd < 0 ? frames : std::min(frames, outputEnd - firstBlock * block);
        result.blocks = firstBlock + stretch->blockCount;
        if (!hand(std::move(stretch))) return;
      }
      result.output = outputEnd;
      finished.Close(s);
      work.Close();
      for (auto& queue : every) queue->Close();
    } catch (...) {
      fail(std::current_exception());
    }
  });

  std::vector<double> convolveSeconds(effects, 0.0), convertSeconds(effects, 0.0);
  std::vector<std::thread> processing;
  auto startProcessing = [&](EffectHost* effect) {
    const size_t e = processing.size();
    processing.emplace_back([&, e, effect] {
      try {
        const EffectGroup& group = groups[split ? e : 0];
        double convolving = 0;
        if (split) {
          Stretch* stretch = nullptr;
          while (every[e]->Pop(&stretch)) {
            stretchWork.Convolve(*effect, group, *stretch, &convolving);
            if (StretchPtr done = inEveryEffect.Done(stretch)) finished.Put(std::move(done));
          }
          convolveSeconds[e] = convolving;
          return;
        }
        int64_t next = 0;  // the block this effect's history is ready for
        Planes planes;     // one block, with effects that share the stretches
        std::vector<double> mixed;
        StretchPtr stretch;
        while (work.Pop(&stretch)) {
          const Clock::time_point start = Clock::now();
          convolving = 0;
          if (single)
            stretchWork.Convolve(*effect, group, *stretch, &convolving);
          else
            next = stretchWork.Render(*effect, group, *stretch, next, planes,
                                      outputEnvelope != nullptr, mixed, &convolving);
          convolveSeconds[e] += convolving;
          convertSeconds[e] += SecondsSince(start) - convolving;
          finished.Put(std::move(stretch));
        }
      } catch (...) {
        fail(std::current_exception());
      }
    });
  };
  // The first effect convolves while the others are set up: their set-up is mostly the
  // zeroing of their buffers, a stretch of the first one's work.
  startProcessing(&first);
  try {
    while (processing.size() < effects) {
      EffectHost* effect = more();
      if (effect == nullptr) break;
      startProcessing(effect);
    }
  } catch (...) {
    fail(std::current_exception());
  }

  // The writer: this thread, the window thread, which has nothing else to do meanwhile.
  try {
    int64_t writtenFrames = 0;
    std::vector<double> inputFrames;  // the input as doubles, for its plot
    std::vector<double> mixed;
    std::vector<unsigned char> piece;  // with one effect or the couples split
    for (int64_t s = 0;; ++s) {
      StretchPtr stretch = finished.Take(s);
      if (stretch == nullptr) break;
      if (single) {
        stretchWork.WriteOut(*stretch, outputEnvelope != nullptr, mixed, piece, writer, written,
                             &writerConverting, &result.writeSeconds);
      } else {
        const Clock::time_point start = Clock::now();
        writer.WritePrepared(stretch->prepared.data(), stretch->outputFrames, stretch->coded.clipped);
        result.writeSeconds += SecondsSince(start);
        if (written) written(stretch->prepared.data(), stretch->outputFrames);
      }
      if (inputEnvelope != nullptr) {
        stretchWork.InputFrames(*stretch, stretch->outputFrames, inputFrames);
        inputEnvelope->AddFrames(inputFrames.data(), stretch->outputFrames, 1.0);
      }
      if (outputEnvelope != nullptr)
        outputEnvelope->AddFrames(stretch->output.data(), stretch->outputFrames, 1.0);
      result.peak = std::max(result.peak, stretch->coded.peak);
      writtenFrames += stretch->outputFrames;
      progress.Update(writtenFrames);
      if (!spare.Push(std::move(stretch))) break;
    }
  } catch (...) {
    fail(std::current_exception());
  }
  work.Abort();
  for (auto& queue : every) queue->Abort();
  spare.Abort();
  reader.join();
  for (std::thread& thread : processing) thread.join();
  if (failure) std::rethrow_exception(failure);
  for (double seconds : convolveSeconds) result.convolveSeconds += seconds;
  for (double seconds : convertSeconds) result.convertSeconds += seconds;
  result.effectsBusy = result.convolveSeconds + result.convertSeconds;
  result.readerBusy = result.readSeconds + readerConverting;
  result.writerBusy = result.writeSeconds + writerConverting;
  result.convertSeconds += readerConverting + writerConverting;
  return result;
}
