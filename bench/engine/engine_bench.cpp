// A forward + inverse pair per order: every variant of the engine that this processor runs,
// beside FFTW3 (FFTW_MEASURE, in-place r2c/c2r) and KissFFT (double, kissfft<double>), and a
// plain copy of the same values for the core's bandwidth. Every iteration copies the same input
// into the buffer first, for all three alike, so the values never grow without bound.
// The table at the end gives ns per pair and the ratios measured in this run.
#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <cstring>
#include <kissfft/kissfft.hh>
#include <random>
#include <string>
#include <vector>

#include "bench/support/fastest_runs.h"
#include "engine/fft_variants.h"
#include "engine/real_fft.h"

namespace {

constexpr int kLowest = 4, kHighest = 22;

std::vector<double> Noise(size_t n) {
  std::mt19937 random(5);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> v(n);
  for (double& x : v) x = value(random);
  return v;
}

void BM_Engine(benchmark::State& state, int32_t variant) {
  const FftVariantScope scope(variant);
  const int32_t order = int32_t(state.range(0));
  const size_t n = size_t{1} << order;
  RealFftSpec* spec = nullptr;
  if (RealFftInitAlloc(&spec, order, ScaleNone, 0) != FftOk) {
    state.SkipWithError("no context");
    return;
  }
  int32_t bytes = 0;
  RealFftGetBufferSize(spec, &bytes);
  std::vector<uint8_t> work(size_t(bytes) + 1);
  const std::vector<double> input = Noise(n);
  double* values = static_cast<double*>(AlignedAlloc(int32_t(n * sizeof(double))));
  for (auto _ : state) {
    std::memcpy(values, input.data(), n * sizeof(double));
    RealFftForward(values, spec, work.data());
    RealFftInverse(values, spec, work.data());
    benchmark::DoNotOptimize(values);
    benchmark::ClobberMemory();
  }
  AlignedFree(values);
  RealFftFree(spec);
}

void BM_Fftw(benchmark::State& state) {
  const int order = int(state.range(0));
  const size_t n = size_t{1} << order;
  double* buffer = fftw_alloc_real(2 * (n / 2 + 1));
  auto* spectrum = reinterpret_cast<fftw_complex*>(buffer);
  fftw_plan forward = fftw_plan_dft_r2c_1d(int(n), buffer, spectrum, FFTW_MEASURE);
  fftw_plan inverse = fftw_plan_dft_c2r_1d(int(n), spectrum, buffer, FFTW_MEASURE);
  const std::vector<double> input = Noise(n);
  for (auto _ : state) {
    std::memcpy(buffer, input.data(), n * sizeof(double));
    fftw_execute(forward);
    fftw_execute(inverse);
    benchmark::DoNotOptimize(buffer);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(forward);
  fftw_destroy_plan(inverse);
  fftw_free(buffer);
}

// kissfft<double> has a real-input forward transform but no real-output inverse: the inverse
// runs its N/2-point complex transform after the usual O(N) untangling of the two halves.
void BM_Kiss(benchmark::State& state) {
  const int order = int(state.range(0));
  const size_t n = size_t{1} << order, m = n / 2;
  using Cx = std::complex<double>;
  const kissfft<double> forward(m, false), inverse(m, true);
  std::vector<Cx> twiddle(m);
  for (size_t k = 0; k < m; ++k) twiddle[k] = std::polar(1.0, 2 * M_PI * double(k) / double(n));
  const std::vector<double> input = Noise(n);
  std::vector<double> values(n);
  std::vector<Cx> spectrum(m), z(m);
  for (auto _ : state) {
    std::memcpy(values.data(), input.data(), n * sizeof(double));
    forward.transform_real(values.data(), spectrum.data());
    const double x0 = spectrum[0].real(), xm = spectrum[0].imag();
    z[0] = Cx(x0 + xm, x0 - xm);
    for (size_t k = 1; k < m; ++k) {
      const Cx a = spectrum[k], b = std::conj(spectrum[m - k]);
      z[k] = (a + b) + Cx(0, 1) * twiddle[k] * (a - b);
    }
    inverse.transform(z.data(), reinterpret_cast<Cx*>(values.data()));
    benchmark::DoNotOptimize(values.data());
    benchmark::ClobberMemory();
  }
}

// A plain copy of the same N doubles between two buffers: the core's own bandwidth at this
// size, against which the transforms' passes over their values are judged.
void BM_Copy(benchmark::State& state) {
  const size_t n = size_t{1} << state.range(0);
  const std::vector<double> input = Noise(n);
  double* values = static_cast<double*>(AlignedAlloc(int32_t(n * sizeof(double))));
  for (auto _ : state) {
    std::memcpy(values, input.data(), n * sizeof(double));
    benchmark::DoNotOptimize(values);
    benchmark::ClobberMemory();
  }
  AlignedFree(values);
}

std::string EngineName(int32_t variant) { return std::string("BM_Engine_") + FftVariantName(variant); }

// Order by order, the peers side by side, so that a disturbance of the machine falls on
// all of them alike.
void RegisterAll() {
  for (int order = kLowest; order <= kHighest; ++order) {
    for (int32_t v = 0; v < FftVariantCount; ++v)
      if (FftVariantSupported(v))
        benchmark::RegisterBenchmark(EngineName(v).c_str(), BM_Engine, v)->Arg(order);
    benchmark::RegisterBenchmark("BM_Fftw", BM_Fftw)->Arg(order);
    benchmark::RegisterBenchmark("BM_Kiss", BM_Kiss)->Arg(order);
    benchmark::RegisterBenchmark("BM_Copy", BM_Copy)->Arg(order);
  }
}

// The engine's pair against the peers' on one input, so the table compares like with like.
bool PeersAgree(int order, int32_t variant) {
  const FftVariantScope scope(variant);
  const size_t n = size_t{1} << order;
  const std::vector<double> input = Noise(n);
  RealFftSpec* spec = nullptr;
  RealFftInitAlloc(&spec, order, ScaleNone, 0);
  std::vector<double> engine = input;
  RealFftForward(engine.data(), spec, nullptr);
  RealFftFree(spec);
  std::vector<double> buffer(2 * (n / 2 + 1));
  std::memcpy(buffer.data(), input.data(), n * sizeof(double));
  auto* spectrum = reinterpret_cast<fftw_complex*>(buffer.data());
  fftw_plan plan = fftw_plan_dft_r2c_1d(int(n), buffer.data(), spectrum, FFTW_ESTIMATE);
  fftw_execute(plan);
  fftw_destroy_plan(plan);
  double worst = std::fabs(engine[0] - spectrum[0][0]) + std::fabs(engine[1] - spectrum[n / 2][0]);
  for (size_t m = 1; m < n / 2; ++m)
    worst = std::fmax(worst, std::fabs(engine[2 * m] - spectrum[m][0]) + std::fabs(engine[2 * m + 1] - spectrum[m][1]));
  return worst < 1e-9 * double(n);
}

}  // namespace

int main(int argc, char** argv) {
  // Five repetitions, interleaved at random across the benchmarks, unless the command line
  // says otherwise; the table takes the fastest.
  bench::InitializeWithRepetitions(&argc, argv, 5);
  RegisterAll();
  std::vector<int32_t> variants;
  for (int32_t v = 0; v < FftVariantCount; ++v)
    if (FftVariantSupported(v)) variants.push_back(v);
  for (int32_t v : variants)
    for (int order = kLowest; order <= 16; ++order)
      if (!PeersAgree(order, v))
        std::fprintf(stderr, "engine (%s) and FFTW disagree at order %d\n", FftVariantName(v), order);
  bench::FastestRuns reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nns per forward + inverse pair (variant chosen at load: %s)\n%5s %9s", FftVariantName(variantIndex),
              "order", "N");
  for (int32_t v : variants) std::printf(" %10s", FftVariantName(v));
  std::printf(" %10s %10s", "FFTW", "KissFFT");
  for (int32_t v : variants) std::printf(" %10s", (std::string(FftVariantName(v)).substr(0, 5) + "/FFTW").c_str());
  std::printf(" %10s %10s %10s\n", "best/FFTW", "copy", "copy GB/s");
  for (auto& entry : reporter.fastest) {
    const long order = entry.first;
    auto& by = entry.second;
    auto get = [&](const std::string& key) { return by.count(key) ? by[key] : NAN; };
    const double fftw = get("BM_Fftw"), kiss = get("BM_Kiss");
    std::printf("%5ld %9ld", order, 1L << order);
    double best = NAN;
    for (int32_t v : variants) {
      const double ns = get(EngineName(v));
      std::printf(" %10.0f", ns);
      if (!(ns >= best)) best = ns;
    }
    std::printf(" %10.0f %10.0f", fftw, kiss);
    for (int32_t v : variants) std::printf(" %10.2f", get(EngineName(v)) / fftw);
    // A copy reads and writes every value once.
    const double copy = get("BM_Copy");
    std::printf(" %10.2f %10.0f %10.1f\n", best / fftw, copy, 16.0 * double(1L << order) / copy);
  }
  benchmark::Shutdown();
  return 0;
}
