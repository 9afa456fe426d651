// CPU time per second of stereo audio at 48 kHz for the partitioned core (growing
// partitions, double) beside its uniform form and zita-convolver (float, with the time of
// all its threads), at latencies of 64, 128 and 256 frames and impulse responses of 1, 3 and
// 10 seconds; and the single calls' 99.9th percentile and worst time, as a share of a
// block's real time. Each figure is the fastest of several repetitions, and the program
// runs pinned to one core (--cpu N; zita's threads share it, their time counted all the
// same). --plans compares partition schemes for the one case it names.
#include <sched.h>
#include <sys/resource.h>
#include <zita-convolver.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

#include "engine/partitioned_convolver.h"

namespace {

constexpr double kRate = 48000;

double CpuSeconds() {
  rusage usage = {};
  getrusage(RUSAGE_SELF, &usage);  // every thread of the process
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         1e-6 * double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec);
}

std::vector<double> Response(size_t frames, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<double> value(-1.0, 1.0);
  std::vector<double> h(frames);
  for (size_t i = 0; i < frames; ++i) h[i] = value(random) * std::exp(-6.9 * double(i) / double(frames));
  return h;
}

struct Figures {
  double cpuPerSecond = 0;  // CPU seconds per second of audio
  double p999 = 0, worst = 0;  // seconds per call
};

// Calls `call` once per block of `latency` frames for `seconds` of audio, `repetitions`
// times; the fastest repetition's figures.
Figures Measure(int32_t latency, double seconds, int repetitions, const std::function<void()>& call) {
  const size_t calls = size_t(seconds * kRate / latency);
  std::vector<double> times(calls);
  Figures best;
  for (int r = 0; r < repetitions; ++r) {
    const double start = CpuSeconds();
    for (size_t i = 0; i < calls; ++i) {
      const auto t0 = std::chrono::steady_clock::now();
      call();
      times[i] = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    const double cpu = (CpuSeconds() - start) / (double(calls) * latency / kRate);
    std::sort(times.begin(), times.end());
    if (r == 0 || cpu < best.cpuPerSecond) {
      best.cpuPerSecond = cpu;
      best.p999 = times[std::min(calls - 1, size_t(double(calls) * 0.999))];
      best.worst = times.back();
    }
  }
  return best;
}

Figures Ours(const PartitionPlan& plan, const std::vector<double>& h, double seconds, int repetitions) {
  PartitionedResponse response;
  const double* data[2] = {h.data(), h.data()};
  const int64_t lengths[2] = {int64_t(h.size()), int64_t(h.size())};
  const PartitionedPath paths[2] = {{0, 0}, {1, 1}};
  PartitionedConvolver convolver;
  if (!response.Prepare(plan, 2, data, lengths) || !convolver.Configure(plan, 2, 2, paths, 2) ||
      !convolver.SetResponse(&response)) {
    std::fprintf(stderr, "partitioned_bench: out of memory\n");
    std::exit(1);
  }
  const int32_t latency = plan.latency;
  std::vector<double> in = Response(size_t(latency) * 2, 9), out(size_t(latency) * 2);
  const double* ins[2] = {in.data(), in.data() + latency};
  double* outs[2] = {out.data(), out.data() + latency};
  // One period of the largest class first, so the delay line and the pacing are in steady state.
  for (int32_t i = 0; i < plan.LargestSize() / latency; ++i) convolver.Process(ins, outs, latency);
  return Measure(latency, seconds, repetitions, [&] { convolver.Process(ins, outs, latency); });
}

Figures Zita(int32_t latency, const std::vector<double>& h, double seconds, int repetitions) {
  std::vector<float> hf(h.begin(), h.end());
  Convproc zita;
  if (zita.configure(2, 2, uint32_t(hf.size()), uint32_t(latency), uint32_t(latency), Convproc::MAXPART, 0.0f) ||
      zita.impdata_create(0, 0, 1, hf.data(), 0, int32_t(hf.size())) ||
      zita.impdata_create(1, 1, 1, hf.data(), 0, int32_t(hf.size())) || zita.start_process(0, SCHED_OTHER)) {
    std::fprintf(stderr, "partitioned_bench: zita-convolver refused the set-up\n");
    std::exit(1);
  }
  const std::vector<double> noise = Response(size_t(latency), 9);
  auto call = [&] {
    for (int c = 0; c < 2; ++c) {
      float* in = zita.inpdata(uint32_t(c));
      for (int32_t i = 0; i < latency; ++i) in[i] = float(noise[size_t(i)]);
    }
    // Synchronous: every level's work is done by the time the call returns, as in real time.
    zita.process(true);
  };
  for (int32_t i = 0; i < Convproc::MAXPART / latency * 2; ++i) call();
  const Figures f = Measure(latency, seconds, repetitions, call);
  zita.stop_process();
  zita.cleanup();
  return f;
}

void PinToOneCore(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu < 0) {
    sched_getaffinity(0, sizeof set, &set);
    for (cpu = 0; cpu < CPU_SETSIZE && !CPU_ISSET(cpu, &set); ++cpu) {
    }
    CPU_ZERO(&set);
  }
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) == 0) std::printf("pinned to cpu %d\n", cpu);
}

void PrintPlan(const PartitionPlan& plan) {
  for (int32_t k = 0; k < plan.classCount; ++k)
    std::printf("%s%d x %d", k ? " + " : "", plan.classes[k].count, plan.classes[k].size);
  std::printf("\n");
}

// Partition schemes for one case: the growth limit and the largest partition that the
// defaults were chosen from.
void ComparePlans(int32_t latency, double irSeconds, int repetitions) {
  const auto h = Response(size_t(irSeconds * kRate), 1);
  std::printf("latency %d, IR %.0f s: CPU ms per second of stereo audio, worst call in %% of the block\n", latency,
              irSeconds);
  for (int32_t growth : {2, 4, 8})
    for (int32_t largest : {4096, 8192, 16384, 32768, 65536}) {
      PartitionLimits limits;
      limits.growth = growth;
      limits.largestSize = largest;
      limits.largestRatio = 1 << 16;
      const PartitionPlan plan = PlanPartitions(latency, int64_t(h.size()), limits, 2, 4);
      const Figures f = Ours(plan, h, 4.0, repetitions);
      std::printf("growth %d largest %6d: %7.2f ms  worst %5.1f%%  ", growth, largest, 1e3 * f.cpuPerSecond,
                  100 * f.worst * kRate / latency);
      PrintPlan(plan);
    }
}

}  // namespace

int main(int argc, char** argv) {
  int cpu = -1, repetitions = 5;
  double seconds = 4;
  bool plans = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--cpu" && i + 1 < argc) cpu = std::atoi(argv[++i]);
    else if (a == "--repetitions" && i + 1 < argc) repetitions = std::max(1, std::atoi(argv[++i]));
    else if (a == "--seconds" && i + 1 < argc) seconds = std::max(0.1, std::atof(argv[++i]));
    else if (a == "--plans") plans = true;
    else {
      std::fprintf(stderr, "usage: partitioned_bench [--cpu N] [--repetitions N] [--seconds S] [--plans]\n");
      return 2;
    }
  }
  PinToOneCore(cpu);
  if (plans) {
    for (int32_t latency : {64, 256}) ComparePlans(latency, 10, repetitions);
    return 0;
  }
  std::printf("CPU ms per second of stereo audio at 48 kHz (fastest of %d); single calls: 99.9th percentile and "
              "worst, in %% of the block's real time\n",
              repetitions);
  std::printf("%7s %4s | %9s %6s %6s | %9s %6s %6s | %9s | %6s %6s\n", "latency", "IR", "ours", "p99.9", "worst",
              "zita", "p99.9", "worst", "uniform", "ours/zita", "ours/uni");
  for (int32_t latency : {64, 128, 256})
    for (double irSeconds : {1.0, 3.0, 10.0}) {
      const auto h = Response(size_t(irSeconds * kRate), 1);
      const PartitionPlan plan = PlanPartitions(latency, int64_t(h.size()), PartitionLimits(), 2, 4);
      const Figures ours = Ours(plan, h, seconds, repetitions);
      const Figures zita = Zita(latency, h, seconds, repetitions);
      // The uniform form needs a partition per block of the response: fewer, shorter runs.
      const Figures uniform = Ours(PlanUniformPartitions(latency, int64_t(h.size())), h, 1.0, 2);
      const double block = latency / kRate;
      std::printf("%7d %3.0fs | %9.2f %5.1f%% %5.1f%% | %9.2f %5.1f%% %5.1f%% | %9.2f | %9.2f %6.3f\n", latency,
                  irSeconds, 1e3 * ours.cpuPerSecond, 100 * ours.p999 / block, 100 * ours.worst / block,
                  1e3 * zita.cpuPerSecond, 100 * zita.p999 / block, 100 * zita.worst / block,
                  1e3 * uniform.cpuPerSecond, ours.cpuPerSecond / zita.cpuPerSecond,
                  ours.cpuPerSecond / uniform.cpuPerSecond);
      std::fflush(stdout);
    }
  return 0;
}
