// The cost of one block when the numbers become tiny: noise, silence after noise, data in
// the subnormal range or decaying into it, and an impulse response whose tail decays into
// it. Each case runs through Process (which flushes subnormal numbers for its own length)
// and, beside it, through the couple's Convolve called directly in the processor's default
// mode, which is what the flushing saves. The table at the end gives each case's cost
// relative to noise, and the subnormal values found in the outputs of each path.
//
//   denormal_bench [--block-length N] [Google Benchmark flags]
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "effect/convolver.h"
#include "effect/module_entry.h"
#include "effect/plugin.h"
#include "host/host_session.h"

namespace {

int32_t g_blockLength = 64;

enum Case { Noise, SilenceAfterNoise, SubnormalData, DataDecaying, SubnormalTail, kCases };
const char* const kCaseNames[] = {"noise", "silence after noise", "subnormal data",
                                  "data decaying into them", "IR tail into subnormals"};

struct Signals {
  std::vector<double> ir, loud, data;
};

Signals SignalsFor(Case c, int32_t n) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  Signals s{std::vector<double>(size_t(n)), std::vector<double>(size_t(n)),
            std::vector<double>(size_t(n))};
  // The tail case decays from 1 to the bottom of the subnormal range across the block.
  const double decay = c == SubnormalTail ? 740.0 / n : 8.0 / n;
  for (int32_t i = 0; i < n; ++i) {
    s.ir[size_t(i)] = value(random) * std::exp(-decay * i);
    s.loud[size_t(i)] = value(random);
    switch (c) {
      case SilenceAfterNoise: s.data[size_t(i)] = 0.0; break;
      case SubnormalData: s.data[size_t(i)] = value(random) * 1e-310; break;
      case DataDecaying: s.data[size_t(i)] = value(random) * std::exp(-690.0 - 50.0 * i / n); break;
      default: s.data[size_t(i)] = s.loud[size_t(i)]; break;
    }
  }
  return s;
}

// One effect with one couple whose IR is taken once; the data side as the case says.
class Rig {
 public:
  explicit Rig(Case c) : m_session(g_blockLength), m_signals(SignalsFor(c, g_blockLength)) {
    m_session.Create(&LoadEffect);
    m_plugin = static_cast<PlugIn*>(m_session.effect());
    m_session.Start();
    m_session.PrepareBlocks();
    m_in = {&m_session.InputBuffer(0), &m_session.InputBuffer(1)};
    m_out = {&m_session.OutputBuffer(0)};
    m_couple = m_plugin->FindCouple(0);
    m_couple->m_updateIRNow = 1;
    const size_t bytes = sizeof(double) * size_t(g_blockLength);
    std::memcpy(m_session.InputSamples(0), m_signals.ir.data(), bytes);
    // Noise first, so the silence case starts from a full history.
    std::memcpy(m_session.InputSamples(1), m_signals.loud.data(), bytes);
    for (int i = 0; i < 4; ++i) Process();
    std::memcpy(m_session.InputSamples(1), m_signals.data.data(), bytes);
    m_direct.assign(size_t(g_blockLength), 0.0);
  }
  void Process() { m_plugin->Process(m_in.data(), m_out.data(), nullptr); }
  void Convolve() {
    m_couple->Convolve(m_signals.ir.data(), m_signals.data.data(), m_direct.data());
  }
  const double* ProcessOutput() { return m_session.OutputSamples(0); }
  const double* DirectOutput() const { return m_direct.data(); }

 private:
  HostSession m_session;
  Signals m_signals;
  PlugIn* m_plugin = nullptr;
  CConvolver* m_couple = nullptr;
  std::vector<PinBuffer*> m_in, m_out;
  std::vector<double> m_direct;
};

void BM_Process(benchmark::State& state) {
  const Case c = Case(state.range(0));
  Rig rig(c);
  for (auto _ : state) {
    rig.Process();
    benchmark::ClobberMemory();
  }
  state.SetLabel(kCaseNames[c]);
  state.SetItemsProcessed(state.iterations() * g_blockLength);
}

void BM_ConvolveUnflushed(benchmark::State& state) {
  const Case c = Case(state.range(0));
  Rig rig(c);
  for (auto _ : state) {
    rig.Convolve();
    benchmark::ClobberMemory();
  }
  state.SetLabel(kCaseNames[c]);
  state.SetItemsProcessed(state.iterations() * g_blockLength);
}

BENCHMARK(BM_Process)->DenseRange(0, kCases - 1);
BENCHMARK(BM_ConvolveUnflushed)->DenseRange(0, kCases - 1);

class Table : public benchmark::ConsoleReporter {
 public:
  // With repetitions the table takes each benchmark's median.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const std::string name = run.run_name.function_name + "/" + run.run_name.args;
      if (run.run_type == Run::RT_Iteration && m_medians.count(name) == 0)
        m_nanoseconds[name] = run.GetAdjustedRealTime();
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        m_nanoseconds[name] = run.GetAdjustedRealTime();
        m_medians[name] = true;
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
  std::map<std::string, bool> m_medians;
  std::map<std::string, double> m_nanoseconds;
};

long CountSubnormal(const double* values, int32_t n) {
  long count = 0;
  for (int32_t i = 0; i < n; ++i) count += std::fpclassify(values[i]) == FP_SUBNORMAL;
  return count;
}

}  // namespace

int main(int argc, char** argv) {
  // Cases interleaved and repeated, so that a busy machine or a clock that changes speed
  // does not pass for a case's own cost; later flags override these.
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  char repetitions[] = "--benchmark_repetitions=5";
  char minTime[] = "--benchmark_min_time=0.2";
  std::vector<char*> rest = {argv[0], interleave, repetitions, minTime};
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--block-length") == 0 && i + 1 < argc)
      g_blockLength = std::atoi(argv[++i]);
    else
      rest.push_back(argv[i]);
  }
  int restCount = int(rest.size());
  benchmark::Initialize(&restCount, rest.data());
  Table table;
  benchmark::RunSpecifiedBenchmarks(&table);

  std::printf(
      "\nblock length %d; cost per block relative to noise, and subnormal output values "
      "in 1000 blocks\n",
      g_blockLength);
  std::printf("%-26s %12s %12s %16s %16s\n", "case", "Process", "unflushed", "subnormal out",
              "unflushed out");
  const std::string process = "BM_Process/", direct = "BM_ConvolveUnflushed/";
  const double processNoise = table.m_nanoseconds[process + "0"];
  const double directNoise = table.m_nanoseconds[direct + "0"];
  long flushedSubnormals = 0;
  for (int c = 0; c < kCases; ++c) {
    Rig rig{Case(c)};
    long flushed = 0, unflushed = 0;
    for (int block = 0; block < 1000; ++block) {
      rig.Process();
      flushed += CountSubnormal(rig.ProcessOutput(), g_blockLength);
      rig.Convolve();
      unflushed += CountSubnormal(rig.DirectOutput(), g_blockLength);
    }
    flushedSubnormals += flushed;
    const std::string index = std::to_string(c);
    std::printf("%-26s %11.2fx %11.2fx %16ld %16ld\n", kCaseNames[c],
                processNoise > 0 ? table.m_nanoseconds[process + index] / processNoise : 0.0,
                directNoise > 0 ? table.m_nanoseconds[direct + index] / directNoise : 0.0, flushed,
                unflushed);
  }
  benchmark::Shutdown();
  return flushedSubnormals == 0 ? 0 : 1;
}
