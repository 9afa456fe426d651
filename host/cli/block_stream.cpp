#include "host/cli/block_stream.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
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

struct Stretch {
  int64_t index = 0;
  int64_t firstBlock = 0;
  int64_t blockCount = 0;
  std::vector<double> before;  // the input block before the stretch, interleaved
  std::vector<double> input;   // blockCount blocks, zero after the input's end
  std::vector<double> output;  // outputFrames frames
  int64_t outputFrames = 0;
};
using StretchPtr = std::unique_ptr<Stretch>;

// Stretches that exist at once, so a slow writer holds the reader back.
class Tickets {
 public:
  explicit Tickets(size_t count) : m_free(count) {}
  bool Take() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_aborted || m_free > 0; });
    if (m_aborted) return false;
    --m_free;
    return true;
  }
  void Give() {
    std::lock_guard<std::mutex> lock(m_mutex);
    ++m_free;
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
  size_t m_free;
  bool m_aborted = false;
};

// Finished stretches, handed to the writer in index order.
class Finished {
 public:
  void Put(StretchPtr stretch) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const int64_t index = stretch->index;
    m_done[index] = std::move(stretch);
    m_changed.notify_all();
  }
  // Null once aborted.
  StretchPtr Take(int64_t index) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [&] { return m_aborted || m_done.count(index) > 0; });
    if (m_aborted) return nullptr;
    StretchPtr stretch = std::move(m_done[index]);
    m_done.erase(index);
    return stretch;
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
  bool m_aborted = false;
};

// Blocks per stretch: one effect wants short ones (reading, convolving and writing then
// overlap soon); several effects want long ones, since each stretch an effect takes out of
// order costs it one extra block.
int64_t StretchBlocks(int64_t block, size_t effects) {
  if (effects == 1) return std::max<int64_t>(1, (int64_t(1) << 16) / block);
  return std::max<int64_t>(16, (int64_t(1) << 18) / block);
}

void Deinterleave(const double* from, int channels, int64_t frames, int64_t block,
                  const std::vector<double*>& pins) {
  for (int c = 0; c < channels; ++c) {
    double* data = pins[size_t(c)];
    for (int64_t i = 0; i < frames; ++i) data[i] = from[i * channels + c];
    std::fill(data + frames, data + block, 0.0);
  }
}

}  // namespace

void StreamBlocks(const std::vector<EffectHost*>& effects, AudioReader& input,
                  AudioWriter& writer, const BlockStreamPlan& plan, Envelope* inputEnvelope,
                  Envelope* outputEnvelope, Progress& progress,
                  const std::atomic<bool>* interrupted) {
  const int64_t block = plan.block;
  const int channels = plan.channels;
  const size_t blockSamples = size_t(block) * size_t(channels);
  const int64_t perStretch = StretchBlocks(block, effects.size());
  const int64_t stretches = (plan.blocks + perStretch - 1) / perStretch;

  BoundedQueue<StretchPtr> work(effects.size() + 1);
  Tickets tickets(2 * effects.size() + 2);
  Finished finished;
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto fail = [&](std::exception_ptr error) {
    {
      std::lock_guard<std::mutex> lock(failureMutex);
      if (!failure) failure = error;
    }
    work.Abort();
    tickets.Abort();
    finished.Abort();
  };

  std::thread reader([&] {
    try {
      std::vector<double> lastBlock(blockSamples, 0.0);
      for (int64_t s = 0; s < stretches; ++s) {
        if (!tickets.Take()) return;
        auto stretch = std::make_unique<Stretch>();
        stretch->index = s;
        stretch->firstBlock = s * perStretch;
        stretch->blockCount = std::min(perStretch, plan.blocks - stretch->firstBlock);
        stretch->input.assign(size_t(stretch->blockCount) * blockSamples, 0.0);
        input.ReadFrames(stretch->input.data(), stretch->blockCount * block);
        stretch->before = lastBlock;
        std::copy(stretch->input.end() - std::ptrdiff_t(blockSamples), stretch->input.end(),
                  lastBlock.begin());
        stretch->outputFrames =
            std::min(stretch->blockCount * block, plan.outputFrames - stretch->firstBlock * block);
        if (!work.Push(std::move(stretch))) return;
      }
      work.Close();
    } catch (...) {
      fail(std::current_exception());
    }
  });

  std::vector<std::thread> processing;
  for (EffectHost* effect : effects) {
    processing.emplace_back([&, effect] {
      try {
        HostSession& session = effect->session();
        std::vector<double*> dataPins, outputPins;
        for (int c = 0; c < channels; ++c) {
          dataPins.push_back(session.InputSamples(2 * c + 1));
          outputPins.push_back(session.OutputSamples(c));
        }
        int64_t next = 0;  // the block this effect's history is ready for
        StretchPtr stretch;
        while (work.Pop(&stretch)) {
          if (stretch->firstBlock != next) {
            Deinterleave(stretch->before.data(), channels, block, block, dataPins);
            effect->Process();
          }
          stretch->output.resize(size_t(stretch->outputFrames) * size_t(channels));
          for (int64_t b = 0; b < stretch->blockCount; ++b) {
            if (*interrupted) throw CliError(kExitInterrupted, "interrupted; no output written");
            Deinterleave(stretch->input.data() + size_t(b) * blockSamples, channels, block,
                         block, dataPins);
            effect->Process();
            const int64_t frames = std::min(block, stretch->outputFrames - b * block);
            double* to = stretch->output.data() + size_t(b * block) * size_t(channels);
            for (int c = 0; c < channels; ++c) {
              const double* result = outputPins[size_t(c)];
              for (int64_t i = 0; i < frames; ++i) to[i * channels + c] = result[i];
            }
          }
          next = stretch->firstBlock + stretch->blockCount;
          finished.Put(std::move(stretch));
        }
      } catch (...) {
        fail(std::current_exception());
      }
    });
  }

  // The writer: this thread, the window thread, which has nothing else to do meanwhile.
  try {
    for (int64_t s = 0; s < stretches; ++s) {
      StretchPtr stretch = finished.Take(s);
      if (stretch == nullptr) break;
      if (inputEnvelope != nullptr)
        inputEnvelope->AddFrames(stretch->input.data(), stretch->blockCount * block);
      if (outputEnvelope != nullptr)
        outputEnvelope->AddFrames(stretch->output.data(), stretch->outputFrames);
      writer.WriteFrames(stretch->output.data(), stretch->outputFrames);
      tickets.Give();
      progress.Update(stretch->firstBlock + stretch->blockCount);
    }
  } catch (...) {
    fail(std::current_exception());
  }
  work.Abort();
  tickets.Abort();
  reader.join();
  for (std::thread& thread : processing) thread.join();
  if (failure) std::rethrow_exception(failure);
}
