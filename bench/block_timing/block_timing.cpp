// The product's own timing program: Google Benchmark has no MinGW build here, so the 32-bit
// DLL is timed by this program under wine, and the same program built natively times the
// 64-bit module, so that the two tables are measured alike. It drives the module as a host
// does, through its exports and slots, and times the engine it links:
//   - Process of a one-couple effect (IR taken once, a data block every call), ns per sample;
//   - the engine's overlap-save core on its own, ns per sample;
//   - a forward + inverse pair of every FFT variant this processor runs, ns per pair.
// Every figure is the fastest of interleaved repetitions (the cases in a new random order
// each time), read from QueryPerformanceCounter on Windows and the steady clock elsewhere.
//
// Usage: block_timing [--repetitions R] [--millis M] [--module PATH] [--only process|core|fft]
//                     [--orders LO:HI] [--sizes LO:HI]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "bench/support/noise.h"
#include "effect/module_entry.h"
#include "effect/settings_stream.h"
#include "engine/aligned_array.h"
#include "engine/block_copy.h"
#include "engine/fft_variants.h"
#include "engine/overlap_save.h"
#include "engine/real_fft.h"
#include "host/module_loader.h"

namespace {

#if defined(_WIN32)
double NowNs() {
  static const double nsPerTick = [] {
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    return 1e9 / double(frequency.QuadPart);
  }();
  LARGE_INTEGER count;
  QueryPerformanceCounter(&count);
  return double(count.QuadPart) * nsPerTick;
}
#else
double NowNs() {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(
                    std::chrono::steady_clock::now().time_since_epoch())
                    .count());
}
#endif

using bench::Noise;

// One timed thing: `run(k)` does k iterations of `items` samples (or pairs) each.
struct Case {
  std::string table;
  std::string column;
  long row;
  double items;
  std::function<void(long)> run;
  long batch = 1;
  double best = 0;  // ns per item
};

// Iterations that fill about `millis` ms, found by doubling.
long Calibrate(Case& c, double millis) {
  long k = 1;
  for (;;) {
    const double start = NowNs();
    c.run(k);
    const double elapsed = NowNs() - start;
    if (elapsed >= millis * 1e6 || k >= (1L << 24)) {
      return std::max(1L, long(double(k) * millis * 1e6 / std::max(elapsed, 1.0)));
    }
    k *= 2;
  }
}

// A host that serves one effect with one couple of PlayBuffer pins of N samples: the
// smallest host there is, so that the table shows the module's cost and not a host's.
struct TinyHost {
  int32_t blockLength = 0;
  int32_t inputs = 2;
  int32_t outputs = 1;
  std::vector<uint8_t> document;
  size_t readPosition = 0;
};
// The host of the effect whose call is in progress: every call into an effect sets it.
TinyHost* g_serving = nullptr;

int32_t KZ_STDCALL TinyCallback(KZEffect*, int32_t request, int32_t arg, void* ptr) {
  TinyHost* host = g_serving;
  if (host == nullptr) return 0;
  switch (request) {
    case SetInputPins: host->inputs = arg; return 1;
    case SetOutputPins: host->outputs = arg; return 1;
    case GetInputFormat:
    case GetOutputFormat: {
      auto* format = static_cast<PinFormat*>(ptr);
      *format = PinFormat{};
      format->flags = PinKindPlayBuffer;
      format->length = format->length2 = host->blockLength;
      return 1;
    }
    case GetHostValue:
      return reinterpret_cast<intptr_t>(ptr) == BlockLength ? host->blockLength : 0;
    case ReadState: {
      const size_t left = host->document.size() - std::min(host->readPosition, host->document.size());
      const size_t count = std::min(left, size_t(std::max(arg, 0)));
      if (count > 0) std::memcpy(ptr, host->document.data() + host->readPosition, count);
      host->readPosition += count;
      return int32_t(count);
    }
    case QueryInputPins: return host->inputs;
    case QueryOutputPins: return host->outputs;
    default: return 1;
  }
}

// The stored settings of one couple with the given switches.
std::vector<uint8_t> OneCoupleStream(uint8_t autoUpdateIR) {
  const int32_t words[3] = {0, 1, 1};
  CoupleRecord record = {};
  record.autoUpdateIR = autoUpdateIR;
  record.autoUpdateData = 1;
  record.dataSourcePin = 1;
  std::vector<uint8_t> stream(sizeof words + sizeof record);
  std::memcpy(stream.data(), words, sizeof words);
  std::memcpy(stream.data() + sizeof words, &record, sizeof record);
  return stream;
}

// One effect of the loaded module, started, its IR taken from its first block and held.
class TimedEffect {
 public:
  TimedEffect(LoadEffectFn loadEffect, int32_t n)
      : m_ir(Noise(size_t(n), 1)), m_data(Noise(size_t(n), 2)), m_out(size_t(n)) {
    m_host.blockLength = n;
    g_serving = &m_host;
    m_effect = loadEffect(&TinyCallback, 0, 0);
    if (m_effect == nullptr) return;
    Restore(1);
    m_effect->Start();
    m_pins[0] = {m_ir.data(), PinKindPlayBuffer, 0, n};
    m_pins[1] = {m_data.data(), PinKindPlayBuffer, 0, n};
    m_pins[2] = {m_out.data(), PinKindPlayBuffer, 0, n};
    Block();
    Restore(0);
  }
  ~TimedEffect() {
    if (m_effect == nullptr) return;
    g_serving = &m_host;
    m_effect->Destroy(1);
  }
  bool Ready() const { return m_effect != nullptr; }
  void Block() {
    g_serving = &m_host;
    m_effect->Process(m_inputs, m_outputs, nullptr);
  }

 private:
  void Restore(uint8_t autoUpdateIR) {
    m_host.document = OneCoupleStream(autoUpdateIR);
    m_host.readPosition = 0;
    g_serving = &m_host;
    m_effect->LoadState();
  }

  TinyHost m_host;
  KZEffect* m_effect = nullptr;
  std::vector<double> m_ir, m_data, m_out;
  PinBuffer m_pins[3] = {};
  PinBuffer* m_inputs[2] = {&m_pins[0], &m_pins[1]};
  PinBuffer* m_outputs[1] = {&m_pins[2]};
};

// Runs every operation on one variant while it lives.
struct VariantScope {
  explicit VariantScope(int32_t v) : saved(variantIndex) { variantIndex = v; }
  ~VariantScope() { variantIndex = saved; }
  int32_t saved;
};

struct Options {
  int repetitions = 7;
  double millis = 5;
  std::string module;
  std::string only;
  int32_t lowestOrder = 4, highestOrder = 22;
  int32_t smallestBlock = 16, largestBlock = 65536;
};

bool ParseOptions(int argc, char** argv, Options* options) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const bool hasValue = i + 1 < argc;
    if (a == "--repetitions" && hasValue) {
      options->repetitions = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--millis" && hasValue) {
      options->millis = std::max(0.1, std::atof(argv[++i]));
    } else if (a == "--module" && hasValue) {
      options->module = argv[++i];
    } else if (a == "--only" && hasValue) {
      options->only = argv[++i];
    } else if (a == "--orders" && hasValue &&
               std::sscanf(argv[i + 1], "%d:%d", &options->lowestOrder, &options->highestOrder) == 2 &&
               4 <= options->lowestOrder && options->lowestOrder <= options->highestOrder &&
               options->highestOrder <= 22) {
      ++i;
    } else if (a == "--sizes" && hasValue &&
               std::sscanf(argv[i + 1], "%d:%d", &options->smallestBlock, &options->largestBlock) == 2 &&
               16 <= options->smallestBlock && options->smallestBlock <= options->largestBlock &&
               options->largestBlock <= 65536) {
      ++i;
    } else {
      std::fprintf(stderr,
                   "usage: block_timing [--repetitions R] [--millis M] [--module PATH] "
                   "[--only process|core|fft] [--orders LO:HI, within 4:22] [--sizes LO:HI, within 16:65536]\n");
      return false;
    }
  }
  return true;
}

void PrintTable(const std::vector<std::unique_ptr<Case>>& cases, const std::string& table,
                const char* rowName, const char* what, int decimals) {
  std::vector<std::string> columns;
  std::map<long, std::map<std::string, double>> rows;
  for (const auto& c : cases) {
    if (c->table != table) continue;
    if (std::find(columns.begin(), columns.end(), c->column) == columns.end())
      columns.push_back(c->column);
    rows[c->row][c->column] = c->best;
  }
  if (rows.empty()) return;
  std::printf("\n%s, %s\n%8s", table.c_str(), what, rowName);
  for (const std::string& column : columns) std::printf(" %10s", column.c_str());
  std::printf("\n");
  for (const auto& row : rows) {
    std::printf("%8ld", row.first);
    for (const std::string& column : columns) {
      auto found = row.second.find(column);
      if (found != row.second.end())
        std::printf(" %10.*f", decimals, found->second);
      else
        std::printf(" %10s", "-");
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!ParseOptions(argc, argv, &options)) return 2;
  const bool all = options.only.empty();

  LoadedModule module;
  std::string error;
  if ((all || options.only == "process") &&
      !module.Open(options.module.empty() ? DefaultModulePath() : options.module, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }

  std::vector<std::unique_ptr<Case>> cases;
  std::vector<std::unique_ptr<TimedEffect>> effects;
  std::vector<std::unique_ptr<OverlapSave>> cores;
  std::vector<std::vector<double>> buffers;
  for (int32_t n = 16; n <= options.largestBlock; n *= 2) {
    if (n < options.smallestBlock) continue;
    if (all || options.only == "process") {
      effects.push_back(std::make_unique<TimedEffect>(module.loadEffect, n));
      TimedEffect* effect = effects.back().get();
      if (!effect->Ready()) {
        std::fprintf(stderr, "no effect for N = %d\n", n);
        return 1;
      }
      cases.push_back(std::make_unique<Case>(Case{"ns per sample", "Process", n, double(n),
                                                  [effect](long k) {
                                                    for (long i = 0; i < k; ++i) effect->Block();
                                                  }}));
    }
    if (all || options.only == "core") {
      cores.push_back(std::make_unique<OverlapSave>());
      OverlapSave* core = cores.back().get();
      if (!core->Prepare(n)) {
        std::fprintf(stderr, "no core for N = %d\n", n);
        return 1;
      }
      const std::vector<double> ir = Noise(size_t(n), 1);
      core->SetImpulseResponse(ir.data());
      buffers.push_back(Noise(size_t(n) * 8, 2));
      const double* data = buffers.back().data();
      buffers.emplace_back(size_t(n));
      double* out = buffers.back().data();
      cases.push_back(std::make_unique<Case>(
          Case{"ns per sample", "core", n, double(n), [core, data, out, n](long k) {
                 for (long i = 0; i < k; ++i) core->Convolve(data + size_t(n) * size_t(i & 7), out);
               }}));
    }
  }

  struct Transform {
    RealFftSpec* spec = nullptr;
    AlignedArray<uint8_t> work;
    AlignedArray<double> values;
    std::vector<double> input;
    ~Transform() {
      if (spec != nullptr) RealFftFree(spec);
    }
  };
  std::vector<std::unique_ptr<Transform>> transforms;
  if (all || options.only == "fft") {
    for (int32_t order = options.lowestOrder; order <= options.highestOrder; ++order) {
      transforms.push_back(std::make_unique<Transform>());
      Transform* t = transforms.back().get();
      int32_t bytes = 0;
      const size_t n = size_t(1) << order;
      if (RealFftInitAlloc(&t->spec, order, ScaleNone, 0) != FftOk ||
          RealFftGetBufferSize(t->spec, &bytes) != FftOk ||
          (bytes > 0 && !t->work.Allocate(size_t(bytes))) || !t->values.Allocate(n)) {
        std::fprintf(stderr, "no transform of order %d\n", order);
        return 1;
      }
      t->input = Noise(n, 5);
      for (int32_t v = 0; v < FftVariantCount; ++v) {
        if (!FftVariantSupported(v) || v == 6) continue;
        cases.push_back(std::make_unique<Case>(
            Case{"ns per forward + inverse pair", FftVariantName(v), order, 1.0, [t, v, n](long k) {
                   const VariantScope scope(v);
                   for (long i = 0; i < k; ++i) {
                     // The module's own copy: the C runtime's differs between the builds.
                     CopySamples(t->values.data(), t->input.data(), n);
                     RealFftForward(t->values.data(), t->spec, t->work.data());
                     RealFftInverse(t->values.data(), t->spec, t->work.data());
                   }
                 }}));
      }
    }
  }

  for (auto& c : cases) c->batch = Calibrate(*c, options.millis);
  std::mt19937 shuffle(7);
  std::vector<Case*> order;
  for (auto& c : cases) order.push_back(c.get());
  for (int r = 0; r < options.repetitions; ++r) {
    std::shuffle(order.begin(), order.end(), shuffle);
    for (Case* c : order) {
      const double start = NowNs();
      c->run(c->batch);
      const double ns = (NowNs() - start) / (double(c->batch) * c->items);
      if (c->best == 0 || ns < c->best) c->best = ns;
    }
  }

  std::printf("block_timing: %d-bit build, variant chosen at load: %s; fastest of %d "
              "interleaved repetitions of about %.1f ms\n",
              int(sizeof(void*) * 8), FftVariantName(variantIndex), options.repetitions,
              options.millis);
  PrintTable(cases, "ns per sample", "N", "Process through the module, and the core alone", 2);
  PrintTable(cases, "ns per forward + inverse pair", "order", "every variant this processor runs",
             0);
  return 0;
}
