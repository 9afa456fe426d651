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

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Stretch {
  int64_t index = 0;
  int64_t firstBlock = 0;
  int64_t blockCount = 0;
  std::vector<double> before;  // the input block before the stretch, interleaved
  std::vector<double> input;   // blockCount blocks, zero after the input's end
  std::vector<double> output;  // outputFrames frames, kept only for the plot
  std::vector<unsigned char> prepared;  // the same in the output's own sample units
  int64_t outputFrames = 0;
  int64_t clipped = 0;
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

void Deinterleave(const double* from, int channels, int64_t block,
                  const std::vector<double*>& pins) {
  for (int c = 0; c < channels; ++c) {
    double* data = pins[size_t(c)];
    for (int64_t i = 0; i < block; ++i) data[i] = from[i * channels + c];
  }
}

}  // namespace

StreamedFrames StreamBlocks(EffectHost& first, const std::function<EffectHost*()>& more,
                            int effectCount, AudioReader& input, AudioWriter& writer,
                            const BlockStreamPlan& plan, Envelope* inputEnvelope,
                            Envelope* outputEnvelope, Progress& progress) {
  const size_t effects = size_t(effectCount);
  const int64_t block = plan.block;
  const int channels = plan.channels;
  const size_t blockSamples = size_t(block) * size_t(channels);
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
      std::vector<double> lastBlock(blockSamples, 0.0);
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
        stretch->input.resize(size_t(perStretch) * blockSamples);
        int64_t got = 0;
        if (outputEnd < 0) {
          const Clock::time_point start = Clock::now();
          got = input.ReadFrames(stretch->input.data(), stretch->blockCount * block);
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
        std::fill(stretch->input.begin() + std::ptrdiff_t(got) * channels,
                  stretch->input.begin() + std::ptrdiff_t(stretch->blockCount) *
                                               std::ptrdiff_t(blockSamples),
                  0.0);
        stretch->before = lastBlock;
        const auto stretchEnd =
            stretch->input.begin() + std::ptrdiff_t(stretch->blockCount) *
                                         std::ptrdiff_t(blockSamples);
        std::copy(stretchEnd - std::ptrdiff_t(blockSamples), stretchEnd, lastBlock.begin());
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

  std::vector<double> convolveSeconds(effects, 0.0);
  std::vector<std::thread> processing;
  auto startProcessing = [&](EffectHost* effect) {
    const size_t e = processing.size();
    processing.emplace_back([&, e, effect] {
      try {
        HostSession& session = effect->session();
        std::vector<double*> dataPins, outputPins;
        for (int c = 0; c < channels; ++c) {
          dataPins.push_back(session.InputSamples(2 * c + 1));
          outputPins.push_back(session.OutputSamples(c));
        }
        int64_t next = 0;  // the block this effect's history is ready for
        std::vector<double> result(blockSamples);
        const size_t bytes = writer.preparedBytes();
        StretchPtr stretch;
        while (work.Pop(&stretch)) {
          const Clock::time_point start = Clock::now();
          if (stretch->firstBlock != next) {
            Deinterleave(stretch->before.data(), channels, block, dataPins);
            effect->Process();
          }
          const size_t outputSamples = size_t(stretch->outputFrames) * size_t(channels);
          stretch->prepared.resize(outputSamples * bytes);
          if (outputEnvelope != nullptr) stretch->output.resize(outputSamples);
          stretch->clipped = 0;
          for (int64_t b = 0; b < stretch->blockCount; ++b) {
            Deinterleave(stretch->input.data() + size_t(b) * blockSamples, channels, block,
                         dataPins);
            effect->Process();
            const int64_t frames = std::min(block, stretch->outputFrames - b * block);
            for (int c = 0; c < channels; ++c) {
              const double* from = outputPins[size_t(c)];
              for (int64_t i = 0; i < frames; ++i) result[size_t(i * channels + c)] = from[i];
            }
            const size_t at = size_t(b * block) * size_t(channels);
            if (outputEnvelope != nullptr)
              std::copy(result.begin(), result.begin() + std::ptrdiff_t(frames) * channels,
                        stretch->output.begin() + std::ptrdiff_t(at));
            stretch->clipped += writer.Prepare(result.data(), frames, stretch->prepared.data() + at * bytes);
          }
          convolveSeconds[e] += SecondsSince(start);
          next = stretch->firstBlock + stretch->blockCount;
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
    int64_t written = 0;
    for (int64_t s = 0;; ++s) {
      StretchPtr stretch = finished.Take(s);
      if (stretch == nullptr) break;
      if (inputEnvelope != nullptr)
        inputEnvelope->AddFrames(stretch->input.data(), stretch->outputFrames, 1.0);
      if (outputEnvelope != nullptr)
        outputEnvelope->AddFrames(stretch->output.data(), stretch->outputFrames, 1.0);
      const Clock::time_point start = Clock::now();
      writer.WritePrepared(stretch->prepared.data(), stretch->outputFrames, stretch->clipped);
      result.writeSeconds += SecondsSince(start);
      written += stretch->outputFrames;
      progress.Update(written);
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
  return result;
}
