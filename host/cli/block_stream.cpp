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
  std::vector<unsigned char> before;  // the input block before the stretch
  std::vector<unsigned char> input;   // blockCount blocks, zero after the input's end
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

// One effect's view of a stream: where each input channel goes in (null for channels no
// couple reads) and which couple outputs make each output channel.
struct EffectPins {
  std::vector<double*> data;                  // per input channel
  std::vector<std::vector<const double*>> outputs;  // per output channel
};

EffectPins PinsOf(EffectHost& effect, const BlockStreamPlan& plan) {
  HostSession& session = effect.session();
  const Routing& routing = *plan.routing;
  EffectPins pins;
  for (int i = 0; i < plan.inputChannels; ++i) {
    const int couple = routing.FeedingCouple(i);
    pins.data.push_back(couple < 0 ? nullptr : session.InputSamples(2 * couple + 1));
  }
  pins.outputs.resize(size_t(routing.outputs));
  for (size_t c = 0; c < routing.couples.size(); ++c)
    pins.outputs[size_t(routing.couples[c].output)].push_back(session.OutputSamples(int32_t(c)));
  return pins;
}

// One block of the input, in its read units, onto the data pins.
template <typename T>
void FillDataPins(const void* block, const BlockStreamPlan& plan, const EffectPins& pins) {
  const T* from = static_cast<const T*>(block);
  const int channels = plan.inputChannels;
  for (int c = 0; c < channels; ++c) {
    double* to = pins.data[size_t(c)];
    if (to == nullptr) continue;
    if (channels == 1)
      for (int32_t i = 0; i < plan.block; ++i) to[i] = double(from[i]);
    else
      for (int32_t i = 0; i < plan.block; ++i) to[i] = double(from[size_t(i) * size_t(channels) + size_t(c)]);
  }
}

// The effect's outputs summed per output channel, with the dry input mixed in, interleaved.
template <typename T>
void Mix(const void* inputBlock, int64_t frames, const BlockStreamPlan& plan,
         const EffectPins& pins, double* mixed) {
  const T* dryFrom = static_cast<const T*>(inputBlock);
  const size_t outputs = pins.outputs.size();
  const double wet = plan.wet * plan.gain;
  const double dry = plan.dry * plan.gain;
  for (size_t o = 0; o < outputs; ++o) {
    const std::vector<const double*>& couples = pins.outputs[o];
    double* to = mixed + o;
    if (couples.size() == 1 && wet == 1 && dry == 0) {
      const double* from = couples[0];
      for (int64_t i = 0; i < frames; ++i) to[size_t(i) * outputs] = from[i];
      continue;
    }
    for (int64_t i = 0; i < frames; ++i) {
      double sum = couples[0][i];
      for (size_t c = 1; c < couples.size(); ++c) sum += couples[c][i];
      to[size_t(i) * outputs] = wet * sum;
    }
    const int dryChannel = plan.routing->dry[o];
    if (dry != 0 && dryChannel >= 0)
      for (int64_t i = 0; i < frames; ++i)
        to[size_t(i) * outputs] +=
            dry * double(dryFrom[size_t(i) * size_t(plan.inputChannels) + size_t(dryChannel)]);
  }
}

}  // namespace

StreamedFrames StreamBlocks(EffectHost& first, const std::function<EffectHost*()>& more,
                            int effectCount, AudioReader& input, AudioWriter& writer,
                            const BlockStreamPlan& plan, Envelope* inputEnvelope,
                            Envelope* outputEnvelope, Progress& progress,
                            const std::function<void(const void*, int64_t)>& written) {
  const size_t effects = size_t(effectCount);
  const int64_t block = plan.block;
  const int channels = plan.inputChannels;
  const size_t outputs = size_t(plan.routing->outputs);
  const bool floats = input.units() == SampleUnits::Float;
  const size_t unitBytes = UnitBytes(input.units());
  const size_t blockSamples = size_t(block) * size_t(channels);
  const size_t blockBytes = blockSamples * unitBytes;
  const int64_t perStretch = StretchBlocks(block, effects);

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
  std::thread reader([&] {
    try {
      std::vector<unsigned char> lastBlock(blockBytes, 0);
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
          return std::ptrdiff_t(frames) * std::ptrdiff_t(channels * unitBytes);
        };
        std::fill(stretch->input.begin() + bytes(got),
                  stretch->input.begin() + bytes(stretch->blockCount * block), 0);
        stretch->before = lastBlock;
        const auto stretchEnd = stretch->input.begin() + bytes(stretch->blockCount * block);
        std::copy(stretchEnd - std::ptrdiff_t(blockBytes), stretchEnd, lastBlock.begin());
        const int64_t frames = stretch->blockCount * block;
        stretch->outputFrames =
            outputEnd < 0 ? frames : std::min(frames, outputEnd - firstBlock * block);
        result.blocks = firstBlock + stretch->blockCount;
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
        const EffectPins pins = PinsOf(*effect, plan);
        const auto fill = floats ? FillDataPins<float> : FillDataPins<double>;
        const auto mix = floats ? Mix<float> : Mix<double>;
        int64_t next = 0;  // the block this effect's history is ready for
        std::vector<double> mixed(size_t(block) * outputs);
        const size_t bytes = writer.preparedBytes();
        double convolving = 0;
        StretchPtr stretch;
        while (work.Pop(&stretch)) {
          const Clock::time_point start = Clock::now();
          if (stretch->firstBlock != next) {
            fill(stretch->before.data(), plan, pins);
            const Clock::time_point process = Clock::now();
            effect->Process();
            convolving += SecondsSince(process);
          }
          const size_t outputSamples = size_t(stretch->outputFrames) * outputs;
          stretch->prepared.resize(outputSamples * bytes);
          if (outputEnvelope != nullptr) stretch->output.resize(outputSamples);
          stretch->coded = AudioWriter::Prepared();
          for (int64_t b = 0; b < stretch->blockCount; ++b) {
            const unsigned char* in = stretch->input.data() + size_t(b) * blockBytes;
            fill(in, plan, pins);
            const Clock::time_point process = Clock::now();
            effect->Process();
            convolving += SecondsSince(process);
            const int64_t frames = std::min(block, stretch->outputFrames - b * block);
            if (frames <= 0) continue;
            mix(in, frames, plan, pins, mixed.data());
            const size_t at = size_t(b * block) * outputs;
            if (outputEnvelope != nullptr)
              std::copy(mixed.begin(), mixed.begin() + std::ptrdiff_t(size_t(frames) * outputs),
                        stretch->output.begin() + std::ptrdiff_t(at));
            const AudioWriter::Prepared coded =
                writer.Prepare(mixed.data(), frames, stretch->prepared.data() + at * bytes,
                               (stretch->firstBlock + b) * block);
            stretch->coded.clipped += coded.clipped;
            stretch->coded.peak = std::max(stretch->coded.peak, coded.peak);
          }
          convertSeconds[e] += SecondsSince(start);
          next = stretch->firstBlock + stretch->blockCount;
          finished.Put(std::move(stretch));
        }
        convolveSeconds[e] = convolving;
        convertSeconds[e] -= convolving;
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
    for (int64_t s = 0;; ++s) {
      StretchPtr stretch = finished.Take(s);
      if (stretch == nullptr) break;
      if (inputEnvelope != nullptr) {
        inputFrames.resize(size_t(stretch->outputFrames) * size_t(channels));
        for (size_t i = 0; i < inputFrames.size(); ++i)
          inputFrames[i] = floats ? double(reinterpret_cast<const float*>(stretch->input.data())[i])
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
      result.clipped += stretch->coded.clipped;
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
  return result;
}
