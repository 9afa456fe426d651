// A long session of one effect: a million blocks of 64 samples (by default) through the
// reference host, with a user working the settings window between blocks: couples added
// and removed (pin changes inside the host's bracket), switches, one-shot updates, typed
// and wheeled fields, the effect-wide mute. Prints the resident memory at the start, after
// a warm-up and at the end, the blocks, actions and pin changes made, and every output
// value that was not finite or was subnormal. Exits non-zero when it saw any such value.
//
//   longrun [--blocks COUNT] [--block-length N] [--seed S]
//
// Under the address-sanitizer build the leak check at exit covers the whole session.
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

#include "effect/convolver.h"
#include "effect/module_entry.h"
#include "effect/plugin.h"
#include "framework/user_actions.h"
#include "host/host_session.h"
#include "ui/resource.h"

namespace {

long ResidentKiB() {
  long pages = 0, resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(statm);
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

struct Options {
  long blocks = 1000000;
  int32_t blockLength = 64;
  unsigned seed = 1;
};

Options Parse(int argc, char** argv) {
  Options options;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i];
    if (name == "--blocks") {
      options.blocks = std::atol(argv[i + 1]);
    } else if (name == "--block-length") {
      options.blockLength = std::atoi(argv[i + 1]);
    } else if (name == "--seed") {
      options.seed = unsigned(std::atol(argv[i + 1]));
    } else {
      std::fprintf(stderr, "usage: longrun [--blocks COUNT] [--block-length N] [--seed S]\n");
      std::exit(2);
    }
  }
  return options;
}

constexpr int kMostCouples = 8;

class User {
 public:
  User(HWND window, PlugIn* plugin, unsigned seed)
      : m_window(window), m_plugin(plugin), m_random(seed) {}

  void Act() {
    ++actions;
    switch (m_random() % 12) {
      case 0:
        if (m_plugin->CountCouples() < kMostCouples) {
          Click(IDC_ADD_COUPLE);
          ++pinChanges;
        }
        break;
      case 1:
        if (m_plugin->CountCouples() > 1) ++pinChanges;
        Click(IDC_REMOVE_COUPLE);
        break;
      case 2: Click(IDC_AUTOUPDATE_IR); break;
      case 3: Click(IDC_AUTOUPDATE_DATA); break;
      case 4: Click(IDC_MUTE_COUPLE); break;
      case 5: Click(m_random() % 2 ? IDC_UPDATE_IR_NOW : IDC_UPDATE_DATA_NOW); break;
      case 6: Click(IDC_UPDATE_ALL); break;
      case 7:
        if (m_random() % 8 == 0) Click(IDC_MUTE);
        break;
      case 8: Type(IDC_COUPLE, int(m_random() % 10)); break;
      case 9: Type(IDC_DATA_SOURCE, int(m_random() % 18) - 1); break;
      case 10: Wheel(m_random() % 2 ? IDC_COUPLE : IDC_DATA_SOURCE); break;
      default: Type(IDC_LENGTH, int(m_random() % 100)); break;
    }
    user_actions::PumpMessages();
  }

  long actions = 0;
  long pinChanges = 0;

 private:
  HWND Control(int id) { return user_actions::Control(m_window, id); }
  void Click(int id) { user_actions::Click(Control(id)); }
  void Type(int id, int value) {
    user_actions::TypeText(Control(id), std::to_string(value).c_str());
    if (m_random() % 2)
      user_actions::PressEnter(Control(id));
    else
      user_actions::MoveFocusAway(Control(id));
  }
  void Wheel(int id) {
    const int deltas[] = {120, -120, 240, -240, 60};
    user_actions::TurnWheel(Control(id), deltas[m_random() % 5]);
  }

  HWND m_window;
  PlugIn* m_plugin;
  std::mt19937 m_random;
};

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  const long startKiB = ResidentKiB();

  HostSession session(options.blockLength);
  if (!session.Create(&LoadEffect)) {
    std::fprintf(stderr, "longrun: LoadEffect refused\n");
    return 1;
  }
  auto* plugin = static_cast<PlugIn*>(session.effect());
  const auto window = static_cast<HWND>(plugin->GetWindowHandle());
  session.Start();
  User user(window, plugin, options.seed);

  std::mt19937 noise(options.seed + 1);
  std::uniform_real_distribution<double> sample(-1.0, 1.0);
  long nonFinite = 0, subnormal = 0, silentBlocks = 0;
  long warmKiB = 0;
  const long warmUp = std::min(options.blocks, 10000L);
  const auto began = std::chrono::steady_clock::now();
  for (long block = 0; block < options.blocks; ++block) {
    // About one user action every eight blocks, as a busy user at a small block length.
    if (noise() % 8 == 0) user.Act();
    // The host lays out new blocks only after its pins changed.
    for (size_t pin = 0; pin < session.inputPins.size(); ++pin) {
      double* in = session.InputSamples(int32_t(pin));
      const PinBuffer& buffer = session.InputBuffer(int32_t(pin));
      for (int32_t i = 0; in != nullptr && i < buffer.length; ++i)
        in[i] = pin % 2 == 0 ? sample(noise) * std::exp(-0.2 * i) : sample(noise);
    }
    session.ProcessBlock();
    bool silent = true;
    for (size_t pin = 0; pin < session.outputPins.size(); ++pin) {
      const double* out = session.OutputSamples(int32_t(pin));
      const PinBuffer& buffer = session.OutputBuffer(int32_t(pin));
      for (int32_t i = 0; out != nullptr && i < buffer.length; ++i) {
        if (!std::isfinite(out[i])) ++nonFinite;
        if (std::fpclassify(out[i]) == FP_SUBNORMAL) ++subnormal;
        silent = silent && out[i] == 0.0;
      }
    }
    if (silent) ++silentBlocks;
    if (block + 1 == warmUp) warmKiB = ResidentKiB();
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
  const long endKiB = ResidentKiB();
  const int couples = plugin->CountCouples();
  session.Stop();
  session.Destroy();

  std::printf("blocks %ld of %d samples, %.1f s (%.2f us per block)\n", options.blocks,
              options.blockLength, seconds, 1e6 * seconds / double(options.blocks));
  std::printf("user actions %ld, pin changes %ld, couples at the end %d, all-silent blocks %ld\n",
              user.actions, user.pinChanges, couples, silentBlocks);
  std::printf(
      "resident memory: start %ld KiB, after %ld blocks %ld KiB, end %ld KiB "
      "(end - warm-up: %+ld KiB)\n",
      startKiB, warmUp, warmKiB, endKiB, endKiB - warmKiB);
  std::printf("output values not finite: %ld, subnormal: %ld\n", nonFinite, subnormal);
  return nonFinite == 0 && subnormal == 0 ? 0 : 1;
}
