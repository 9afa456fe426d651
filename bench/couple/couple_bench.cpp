// One couple's throughput in samples per second: the engine's overlap-save core alone,
// CConvolver::Convolve per block (also on the blocks Process gets) and the whole Process of
// a one-couple effect, beside an FFTW3 overlap-save of the same size (same window, multiply
// and output half) and a direct FIR. The table at the end gives the ratios of the fastest
// repetitions measured in this run.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "bench/support/fastest_runs.h"
#include "bench/support/noise.h"
#include "effect/convolver.h"
#include "effect/denormal_guard.h"
#include "effect/module_entry.h"
#include "effect/plugin.h"
#include "engine/overlap_save.h"
#include "host/host_session.h"

namespace {

using bench::Noise;

void SetSamples(benchmark::State& state, int64_t n) {
  state.SetItemsProcessed(state.iterations() * n);
}

// The core as any wrapper drives it: the IR taken once, a new data block every call.
void BM_OverlapSave(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  OverlapSave core;
  if (!core.Prepare(n)) {
    state.SkipWithError("no memory for the core");
    return;
  }
  const auto ir = Noise(size_t(n), 1), data = Noise(size_t(n) * 8, 2);
  std::vector<double> out(static_cast<size_t>(n));
  core.SetImpulseResponse(ir.data());
  size_t block = 0;
  const DenormalGuard flushSubnormals;  // as Process runs it
  for (auto _ : state) {
    core.Convolve(data.data() + size_t(n) * (block++ & 7), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  SetSamples(state, n);
}

void BM_Convolve(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  HostSession session(n);
  session.Create(&LoadEffect);
  auto* couple = static_cast<PlugIn*>(session.effect())->FindCouple(0);
  const auto ir = Noise(size_t(n), 1), data = Noise(size_t(n) * 8, 2);
  std::vector<double> out(static_cast<size_t>(n));
  couple->m_updateIRNow = 1;
  size_t block = 0;
  const DenormalGuard flushSubnormals;  // as Process runs it
  for (auto _ : state) {
    couple->Convolve(ir.data(), data.data() + size_t(n) * (block++ & 7), out.data());
    benchmark::DoNotOptimize(out.data());
  }
  SetSamples(state, n);
}

// A one-couple effect started on the reference host, its IR and one data block in the
// host's input blocks, as Process reads them. The noise stays allocated while it runs, so
// the blocks lie where they always did.
struct StartedEffect {
  explicit StartedEffect(int32_t n) : session(n) {
    session.Create(&LoadEffect);
    plugin = static_cast<PlugIn*>(session.effect());
    plugin->FindCouple(0)->m_updateIRNow = 1;
    session.Start();
    session.PrepareBlocks();
    ir = Noise(size_t(n), 1);
    data = Noise(size_t(n), 2);
    std::memcpy(session.InputSamples(0), ir.data(), sizeof(double) * size_t(n));
    std::memcpy(session.InputSamples(1), data.data(), sizeof(double) * size_t(n));
  }
  HostSession session;
  PlugIn* plugin = nullptr;
  std::vector<double> ir, data;
};

// The couple on the blocks Process gets: the host's input blocks and the effect's scratch
// block. Process against this is their ratio on the same footing: the same data, IR and
// blocks.
void BM_ConvolveHostBlocks(benchmark::State& state) {
  const int32_t n = int32_t(state.range(0));
  StartedEffect effect(n);
  CConvolver* couple = effect.plugin->FindCouple(0);
  const double* irBlock = effect.session.InputSamples(0);
  const double* dataBlock = effect.session.InputSamples(1);
  double* out = effect.plugin->m_scratchDouble;
  const DenormalGuard flushSubnormals;  // as Process runs it
  for (auto _ : state) {
    couple->Convolve(irBlock, dataBlock, out);
    benchmark::DoNotOptimize(out);
  }
  SetSamples(state, n);
}

// Process as the reference host runs it, or (flushing) on a processing thread that flushes
// subnormals itself, as most hosts' audio threads do: the module's guard then writes nothing.
void RunProcess(benchmark::State& state, bool flushing) {
  const int32_t n = int32_t(state.range(0));
  StartedEffect effect(n);
  // The benchmark's thread is the processing thread, served as the host serves that one.
  const double* result = effect.session.OutputSamples(0);
  std::optional<DenormalGuard> hostFlushes;
  if (flushing) hostFlushes.emplace();
  for (auto _ : state) {
    effect.session.ProcessOnCallingThread();
    benchmark::DoNotOptimize(result);
  }
  SetSamples(state, n);
}
void BM_Process(benchmark::State& state) { RunProcess(state, false); }
void BM_ProcessFlushingHost(benchmark::State& state) { RunProcess(state, true); }

// Overlap-save with FFTW: window [previous, current] of 2N, r2c, multiply by the IR
// spectrum, c2r, scale, second half out.
void BM_FftwOverlapSave(benchmark::State& state) {
  const int n = int(state.range(0));
  const int length = 2 * n;
  double* window = fftw_alloc_real(size_t(length));
  double* result = fftw_alloc_real(size_t(length));
  fftw_complex* spectrum = fftw_alloc_complex(size_t(n + 1));
  fftw_complex* irSpectrum = fftw_alloc_complex(size_t(n + 1));
  fftw_plan forward = fftw_plan_dft_r2c_1d(length, window, spectrum, FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_c2r_1d(length, spectrum, result, FFTW_MEASURE);
  const auto ir = Noise(size_t(n), 1), data = Noise(size_t(n) * 8, 2);
  std::memset(window, 0, sizeof(double) * size_t(length));
  std::memcpy(window, ir.data(), sizeof(double) * size_t(n));
  fftw_execute(forward);
  std::memcpy(irSpectrum, spectrum, sizeof(fftw_complex) * size_t(n + 1));
  std::vector<double> previous(static_cast<size_t>(n), 0.0), out(static_cast<size_t>(n));
  const double scale = 1.0 / length;
  size_t block = 0;
  for (auto _ : state) {
    const double* current = data.data() + size_t(n) * (block++ & 7);
    std::memcpy(window, previous.data(), sizeof(double) * size_t(n));
    std::memcpy(window + n, current, sizeof(double) * size_t(n));
    fftw_execute(forward);
    for (int k = 0; k <= n; ++k) {
      const double ar = spectrum[k][0], ai = spectrum[k][1];
      const double br = irSpectrum[k][0], bi = irSpectrum[k][1];
      spectrum[k][0] = ar * br - ai * bi;
      spectrum[k][1] = ar * bi + ai * br;
    }
    fftw_execute(inverse);
    for (int i = 0; i < n; ++i) out[size_t(i)] = result[n + i] * scale;
    std::memcpy(previous.data(), current, sizeof(double) * size_t(n));
    benchmark::DoNotOptimize(out.data());
  }
  SetSamples(state, n);
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  fftw_free(window);
  fftw_free(result);
  fftw_free(spectrum);
  fftw_free(irSpectrum);
}

void BM_DirectFir(benchmark::State& state) {
  const int n = int(state.range(0));
  const auto ir = Noise(size_t(n), 1), data = Noise(size_t(n) * 8, 2);
  std::vector<double> history(static_cast<size_t>(2 * n), 0.0), out(static_cast<size_t>(n));
  size_t block = 0;
  for (auto _ : state) {
    std::memmove(history.data(), history.data() + n, sizeof(double) * size_t(n));
    std::memcpy(history.data() + n, data.data() + size_t(n) * (block++ & 7),
                sizeof(double) * size_t(n));
    for (int i = 0; i < n; ++i) {
      double sum = 0;
      const double* x = history.data() + n + i;
      for (int k = 0; k < n; ++k) sum += ir[size_t(k)] * x[-k];
      out[size_t(i)] = sum;
    }
    benchmark::DoNotOptimize(out.data());
  }
  SetSamples(state, n);
}

void Sizes(benchmark::internal::Benchmark* b) {
  for (int64_t n = 16; n <= 65536; n *= 2) b->Arg(n);
}
void FirSizes(benchmark::internal::Benchmark* b) {
  for (int64_t n = 16; n <= 4096; n *= 2) b->Arg(n);
}

BENCHMARK(BM_OverlapSave)->Apply(Sizes);
BENCHMARK(BM_Convolve)->Apply(Sizes);
BENCHMARK(BM_ConvolveHostBlocks)->Apply(Sizes);
BENCHMARK(BM_Process)->Apply(Sizes);
BENCHMARK(BM_ProcessFlushingHost)->Apply(Sizes);
BENCHMARK(BM_FftwOverlapSave)->Apply(Sizes);
BENCHMARK(BM_DirectFir)->Apply(FirSizes);

}  // namespace

int main(int argc, char** argv) {
  // Five interleaved repetitions unless the command line says otherwise; the table takes the
  // fastest of each.
  bench::InitializeWithRepetitions(&argc, argv, 5);
  bench::FastestRuns reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\n%8s %14s %14s %14s %14s %14s %14s %10s %10s %10s %10s %10s %14s %10s\n", "N",
              "core MS/s", "couple MS/s", "Process MS/s", "flushing MS/s", "FFTW OS MS/s",
              "direct MS/s", "core/FFTW", "couple/FFTW", "Process/couple", "flushing/couple",
              "couple/direct", "on-blocks MS/s", "Process/on-blocks");
  for (auto& entry : reporter.fastest) {
    const long n = entry.first;
    auto& by = entry.second;
    // Million samples per second from the fastest ns per block of n samples.
    auto get = [&](const char* key) { return by.count(key) ? double(n) / by[key] * 1e3 : NAN; };
    const double core = get("BM_OverlapSave"), couple = get("BM_Convolve"),
                 process = get("BM_Process"), flushing = get("BM_ProcessFlushingHost"),
                 fftw = get("BM_FftwOverlapSave"), fir = get("BM_DirectFir"),
                 onBlocks = get("BM_ConvolveHostBlocks");
    std::printf(
        "%8ld %14.1f %14.1f %14.1f %14.1f %14.1f %14.1f %10.2f %10.2f %10.2f %10.2f %10.2f %14.1f "
        "%10.2f\n",
        n, core, couple, process, flushing, fftw, fir, core / fftw, couple / fftw, process / couple,
        flushing / couple, couple / fir, onBlocks, process / onBlocks);
  }
  benchmark::Shutdown();
  return 0;
}
