// What the benchmarks' tables are made of: the fastest repetition of every benchmark. On a
// shared machine the minimum is the figure least disturbed by others, for our code and its
// peers alike; repetitions are interleaved at random so that a disturbance falls on all.
#pragma once
#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class FastestRuns : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.run_type != Run::RT_Iteration || run.iterations == 0 || run.error_occurred) continue;
      const double ns = run.GetAdjustedRealTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit);
      double& best = fastest[std::stol(run.run_name.args)][run.run_name.function_name];
      if (best == 0 || ns < best) best = ns;
    }
  }
  // ns per iteration, by argument and then by benchmark name.
  std::map<long, std::map<std::string, double>> fastest;
};

// `defaultRepetitions` interleaved repetitions unless the command line sets a count.
inline void InitializeWithRepetitions(int* argc, char** argv, int defaultRepetitions) {
  static std::vector<std::string> extra;
  static std::vector<char*> args;
  args.assign(argv, argv + *argc);
  bool given = false;
  for (char* a : args) given = given || std::string(a).rfind("--benchmark_repetitions", 0) == 0;
  if (!given) {
    extra = {"--benchmark_repetitions=" + std::to_string(defaultRepetitions),
             "--benchmark_enable_random_interleaving=true"};
    for (std::string& e : extra) args.push_back(e.data());
  }
  args.push_back(nullptr);
  int count = int(args.size()) - 1;
  benchmark::Initialize(&count, args.data());
}

}  // namespace bench
