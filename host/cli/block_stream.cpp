#include "host/cli/block_stream.h"

#include <algorithm>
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

struct Stretch {
  int64_t index = 0;
  int64_t firstBlock = 0;
  int64_t blockCount = 0;
  // In the units the input is read in, interleaved as the file holds them.
  std::vector<unsigned char> before;  // the input block before the stretch (several effects)
  std::vector<unsigned char> input;   // blockCount blocks, zero after the input's end
  // As doubles, one run per input channel: the block before (with several effects), then
  // the stretch; the effects' data pins point into it.
  std::vector<double> planar;
  std::vector<double> wet;     // one run of blockCount blocks per couple: its output pin
  std::vector<double> output;  // outputFrames frames, kept only for the plot
  std::vector<unsigned char> prepared;  // the output in its file's own sample units
  int64_t outputFrames = 0;
  AudioWriter::Prepared coded;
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

// The three kinds of work on a stretch: its input into doubles, its blocks through an
// effect, its output mixed and coded. With one effect the reader and the writer do the
// first and the last, so the effect's thread only convolves; with several, each effect
// does all three for the stretches it takes.
class StretchWork {
 public:
  StretchWork(const BlockStreamPlan& plan, const AudioReader& input, const AudioWriter& writer,
              bool withBefore)
      : m_plan(plan), m_writer(writer), m_floats(input.units() == SampleUnits::Float),
        m_withBefore(withBefore) {}

  int64_t Span(const Stretch& s) const { return (s.blockCount + (m_withBefore ? 1 : 0)) * m_plan.block; }

  void ConvertIn(Stretch& s) const {
    const int channels = m_plan.inputChannels;
    const int64_t span = Span(s);
    s.planar.resize(size_t(span) * size_t(channels));
    for (int c = 0; c < channels; ++c) {
      double* to = s.planar.data() + size_t(c) * size_t(span);
      if (m_withBefore) {
        Deinterleave(s.before.data(), c, m_plan.block, to);
        to += m_plan.block;
      }
      Deinterleave(s.input.data(), c, s.blockCount * m_plan.block, to);
    }
  }

  // next: the block the effect's history is ready for; returns the one after the stretch.
  int64_t Convolve(EffectHost& effect, Stretch& s, int64_t next, double* seconds) const {
    const Routing& routing = *m_plan.routing;
    const int64_t block = m_plan.block;
    const int64_t span = Span(s);
    const size_t couples = routing.couples.size();
    s.wet.resize(couples * size_t(s.blockCount * block));
    auto point = [&](int64_t inputBlock, int64_t outputBlock) {
      for (int i = 0; i < m_plan.inputChannels; ++i) {
        const int couple = routing.FeedingCouple(i);
        if (couple >= 0)
          effect.SetInputData(2 * couple + 1,
                              s.planar.data() + size_t(i) * size_t(span) + size_t(inputBlock * block));
      }
      for (size_t c = 0; c < couples; ++c)
        effect.SetOutputData(int32_t(c), s.wet.data() + c * size_t(s.blockCount * block) +
                                             size_t(outputBlock * block));
      const Clock::time_point start = Clock::now();
      effect.Process();
      *seconds += SecondsSince(start);
    };
    const int64_t first = m_withBefore ? 1 : 0;
    // The block before the stretch rebuilds the effect's history; its result is dropped
    // (the first block's own result overwrites it).
    if (s.firstBlock != next) point(0, 0);
    for (int64_t b = 0; b < s.blockCount; ++b) point(first + b, b);
    return s.firstBlock + s.blockCount;
  }

  // mixed: room for one block of every output channel.
  void ConvertOut(Stretch& s, bool keepOutput, std::vector<double>& mixed) const {
    const int64_t block = m_plan.block;
    const size_t outputs = size_t(m_plan.routing->outputs);
    const size_t bytes = m_writer.preparedBytes();
    s.prepared.resize(size_t(s.outputFrames) * outputs * bytes);
    if (keepOutput) s.output.resize(size_t(s.outputFrames) * outputs);
    mixed.resize(size_t(block) * outputs);
    s.coded = AudioWriter::Prepared();
    for (int64_t b = 0; b * block < s.outputFrames; ++b) {
      const int64_t frames = std::min(block, s.outputFrames - b * block);
      const double* result = Mix(s, b, frames, mixed.data());
      const size_t at = size_t(b * block) * outputs;
      if (keepOutput) std::copy(result, result + size_t(frames) * outputs, s.output.begin() + std::ptrdiff_t(at));
      const AudioWriter::Prepared coded =
          m_writer.Prepare(result, frames, s.prepared.data() + at * bytes, (s.firstBlock + b) * block);
      s.coded.clipped += coded.clipped;
      s.coded.peak = std::max(s.coded.peak, coded.peak);
    }
  }

 private:
  void Deinterleave(const unsigned char* units, int channel, int64_t frames, double* to) const {
    const size_t channels = size_t(m_plan.inputChannels);
    if (m_floats) {
      const float* from = reinterpret_cast<const float*>(units) + channel;
      for (int64_t i = 0; i < frames; ++i) to[i] = double(from[size_t(i) * channels]);
    } else {
      const double* from = reinterpret_cast<const double*>(units) + channel;
      for (int64_t i = 0; i < frames; ++i) to[i] = from[size_t(i) * channels];
    }
  }

  // Block b of the output, interleaved: the couples of each output summed, the dry input
  // mixed in. A single output of a single couple, unmixed, is that couple's output itself.
  const double* Mix(const Stretch& s, int64_t b, int64_t frames, double* mixed) const {
    const Routing& routing = *m_plan.routing;
    const int64_t block = m_plan.block;
    const size_t outputs = size_t(routing.outputs);
    const size_t wetSpan = size_t(s.blockCount * block);
    const double wet = m_plan.wet * m_plan.gain;
    const double dry = m_plan.dry * m_plan.gain;
    const bool plain = wet == 1 && dry == 0;
    if (plain && routing.couples.size() == 1) return s.wet.data() + size_t(b * block);
    const int64_t first = m_withBefore ? 1 : 0;
    for (size_t o = 0; o < outputs; ++o) {
      double* to = mixed + o;
      bool started = false;
      for (size_t c = 0; c < routing.couples.size(); ++c) {
        if (routing.couples[c].output != int(o)) continue;
        const double* from = s.wet.data() + c * wetSpan + size_t(b * block);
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
        const double* from = s.planar.data() + size_t(channel) * size_t(Span(s)) +
                             size_t((first + b) * block);
        for (int64_t i = 0; i < frames; ++i) to[size_t(i) * outputs] += dry * from[i];
      }
    }
    return mixed;
  }

  const BlockStreamPlan& m_plan;
  const AudioWriter& m_writer;
  bool m_floats;
  bool m_withBefore;
};

}  // namespace

StreamedFrames StreamBlocks(EffectHost& first, const std::function<EffectHost*()>& more,
                            int effectCount, AudioReader& input, AudioWriter& writer,
                            const BlockStreamPlan& plan, Envelope* inputEnvelope,
                            Envelope* outputEnvelope, Progress& progress,
                            const std::function<void(const void*, int64_t)>& written) {
  const size_t effects = size_t(effectCount);
  const bool single = effects == 1;
  const int64_t block = plan.block;
  const int channels = plan.inputChannels;
  const size_t unitBytes = UnitBytes(input.units());
  const size_t blockBytes = size_t(block) * size_t(channels) * unitBytes;
  const int64_t perStretch = StretchBlocks(block, effects);
  const StretchWork stretchWork(plan, input, writer, !single);

  BoundedQueue<StretchPtr> work(effects + 1);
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
    spare.Abort();
    finished.Abort();
  };

  StreamedFrames result;
  double readerConverting = 0, writerConverting = 0;
  std::thread reader([&] {
    try {
      std::vector<unsigned char> lastBlock(single ? 0 : blockBytes, 0);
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
        stretch->input.resize(size_t(perStretch) * blockBytes);
        int64_t got = 0;
        if (outputEnd < 0) {
          const Clock::time_point start = Clock::now();
          got = input.ReadUnits(stretch->input.data(), stretch->blockCount * block);
          result.readSeconds += SecondsSince(start);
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
        std::fill(stretch->input.begin() + bytes(got),
                  stretch->input.begin() + bytes(stretch->blockCount * block), 0);
        if (!single) {
          stretch->before = lastBlock;
          const auto stretchEnd = stretch->input.begin() + bytes(stretch->blockCount * block);
          std::copy(stretchEnd - std::ptrdiff_t(blockBytes), stretchEnd, lastBlock.begin());
        }
        const int64_t frames = stretch->blockCount * block;
        stretch->outputFrames =
            outputEnd < 0 ? frames : std::min(frames, outputEnd - firstBlock * block);
        result.blocks = firstBlock + stretch->blockCount;
        if (single) {
          const Clock::time_point start = Clock::now();
          stretchWork.ConvertIn(*stretch);
          readerConverting += SecondsSince(start);
        }
        if (!work.Push(std::move(stretch))) return;
      }
      result.output = outputEnd;
      finished.Close(s);
      work.Close();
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
        int64_t next = 0;  // the block this effect's history is ready for
        std::vector<double> mixed;
        StretchPtr stretch;
        while (work.Pop(&stretch)) {
          const Clock::time_point start = Clock::now();
          if (!single) stretchWork.ConvertIn(*stretch);
          double convolving = 0;
          next = stretchWork.Convolve(*effect, *stretch, next, &convolving);
          if (!single) stretchWork.ConvertOut(*stretch, outputEnvelope != nullptr, mixed);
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
    for (int64_t s = 0;; ++s) {
      StretchPtr stretch = finished.Take(s);
      if (stretch == nullptr) break;
      if (single) {
        const Clock::time_point start = Clock::now();
        stretchWork.ConvertOut(*stretch, outputEnvelope != nullptr, mixed);
        writerConverting += SecondsSince(start);
      }
      if (inputEnvelope != nullptr) {
        inputFrames.resize(size_t(stretch->outputFrames) * size_t(channels));
        for (size_t i = 0; i < inputFrames.size(); ++i)
          inputFrames[i] = unitBytes == sizeof(float)
                               ? double(reinterpret_cast<const float*>(stretch->input.data())[i])
                               : reinterpret_cast<const double*>(stretch->input.data())[i];
        inputEnvelope->AddFrames(inputFrames.data(), stretch->outputFrames, 1.0);
      }
      if (outputEnvelope != nullptr)
        outputEnvelope->AddFrames(stretch->output.data(), stretch->outputFrames, 1.0);
      const Clock::time_point start = Clock::now();
      writer.WritePrepared(stretch->prepared.data(), stretch->outputFrames, stretch->coded.clipped);
      result.writeSeconds += SecondsSince(start);
      if (written) written(stretch->prepared.data(), stretch->outputFrames);
      result.peak = std::max(result.peak, stretch->coded.peak);
      writtenFrames += stretch->outputFrames;
      progress.Update(writtenFrames);
      if (!spare.Push(std::move(stretch))) break;
    }
  } catch (...) {
    fail(std::current_exception());
  }
  work.Abort();
  spare.Abort();
  reader.join();
  for (std::thread& thread : processing) thread.join();
  if (failure) std::rethrow_exception(failure);
  for (double seconds : convolveSeconds) result.convolveSeconds += seconds;
  for (double seconds : convertSeconds) result.convertSeconds += seconds;
  result.convertSeconds += readerConverting + writerConverting;
  return result;
}
