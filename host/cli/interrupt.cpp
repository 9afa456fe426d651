/*
 * Turns a fatal signal into an orderly end. Ordinary code lists temporary paths and a child
 * process in globals as it works; when one of the four signals arrives, OnInterrupt reads those
 * globals, cleans up and leaves through _exit, so no destructor or exit handler runs.
 */
#include "host/cli/interrupt.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstring>

#include <unistd.h>

#include "host/cli/cli_error.h"

namespace {
// The handler may use only what it can read without a lock or an allocation: fixed
// slots, each published by its flag.
constexpr size_t kSlots = 64;
constexpr size_t kPathBytes = 4096;
struct Slot {
  std::atomic<bool> used{false};
  char path[kPathBytes];
};
std::array<Slot, kSlots> g_slots;
std::atomic<int> g_child{0};
bool g_terminal = false;

extern "C" void OnInterrupt(int) {
  const int child = g_child.load();
  if (child > 0) kill(child, SIGTERM);
  // From the last slot to the first, so a file in a later slot than its folder is gone before
  // rmdir, which removes only empty folders.
  for (size_t i = kSlots; i-- > 0;)
    if (g_slots[i].used.load()) {
      // Not a folder: unlink; a folder (its files went first): rmdir.
      if (unlink(g_slots[i].path) != 0) rmdir(g_slots[i].path);
    }
  static const char kErase[] = "\r\033[K";
  static const char kMessage[] = "convolver-host: interrupted; no output written\n";
  if (g_terminal && write(2, kErase, sizeof kErase - 1) < 0) _exit(kExitInterrupted);
  if (write(2, kMessage, sizeof kMessage - 1) < 0) _exit(kExitInterrupted);
  _exit(kExitInterrupted);
}

constexpr std::array<int, 4> kSignals = {SIGINT, SIGTERM, SIGHUP, SIGPIPE};
std::array<void (*)(int), 4> g_previous;
}  // namespace

InterruptScope::InterruptScope() {
  g_terminal = isatty(2) != 0;
  for (size_t i = 0; i < kSignals.size(); ++i) g_previous[i] = std::signal(kSignals[i], OnInterrupt);
}

InterruptScope::~InterruptScope() {
  for (size_t i = 0; i < kSignals.size(); ++i) std::signal(kSignals[i], g_previous[i]);
}

void RemoveOnInterrupt(const std::string& path) {
  if (path.size() >= kPathBytes) return;
  for (Slot& slot : g_slots)
    if (!slot.used.load()) {
      // The path is copied before the flag goes up: a signal between the two finds the slot unused
      // and skips it.
      std::memcpy(slot.path, path.c_str(), path.size() + 1);
      slot.used.store(true);
      return;
    }
}

void ForgetOnInterrupt(const std::string& path) {
  for (Slot& slot : g_slots)
    if (slot.used.load() && path == slot.path) slot.used.store(false);
}

void StopOnInterrupt(int processId) { g_child.store(processId); }
