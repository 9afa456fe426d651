// An effect in the reference host with a known signal on every pin, and a reading of each
// output as one of the few things it may be: the couple's exact result, silence, or the
// host's own marker left untouched. Anything else (garbage, NaN, a half-written block) is
// a fault.
//
// Couple c gets a unit impulse on its IR input 2c and a distinct ramp on its data input
// 2c + 1, so its exact result is its own data block.
#pragma once
#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "effect/convolver.h"
#include "effect/module_entry.h"
#include "effect/plugin.h"
#include "framework/user_actions.h"
#include "host/host_session.h"
#include "support/allocation_faults.h"
#include "tests/support/settings_stream_builder.h"
#include "ui/resource.h"

#if defined(__SANITIZE_ADDRESS__)
#define CONVOLVER_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CONVOLVER_LEAK_CHECK 1
#endif
#endif
#if defined(CONVOLVER_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

// True when memory that nothing points to any more has been found since the last call;
// always false without the address sanitizer (the process-wide check at exit remains).
inline bool LeaksFound() {
#if defined(CONVOLVER_LEAK_CHECK)
  return __lsan_do_recoverable_leak_check() != 0;
#else
  return false;
#endif
}

// A test name made of a case's description: its words capitalised and joined, the window's
// "+" and "-" and a minus sign spelt out.
inline std::string CaseName(const std::string& what) {
  std::string name;
  bool upper = true;
  for (size_t i = 0; i < what.size(); ++i) {
    const char c = what[i];
    const char before = i > 0 ? what[i - 1] : ' ';
    const char after = i + 1 < what.size() ? what[i + 1] : ' ';
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? char(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
      continue;
    }
    if (c == '+') name += "Plus";
    if (c == '-' && (before == '"' || (!std::isalnum(static_cast<unsigned char>(before)) &&
                                       std::isdigit(static_cast<unsigned char>(after)))))
      name += "Minus";
    upper = true;
  }
  return name;
}

enum class Reading { Exact, Silent, Untouched, Wrong };

inline std::string Name(Reading r) {
  switch (r) {
    case Reading::Exact: return "exact";
    case Reading::Silent: return "silent";
    case Reading::Untouched: return "untouched";
    default: return "wrong";
  }
}

constexpr double kMarker = -12345.0;

inline double DataSample(int32_t couple, int32_t block, int32_t i) {
  return std::sin(0.37 * (couple + 1) + 0.011 * i + 0.5 * block) + 0.01 * couple;
}

// Reads one output block of `length` doubles against its couple's data block of n samples;
// an output longer than the couple's block is exact when the rest is zeros.
inline Reading Read(const double* out, int32_t length, int32_t couple, int32_t block, int32_t n) {
  if (out == nullptr) return Reading::Untouched;
  bool exact = true, silent = true, untouched = true;
  for (int32_t i = 0; i < length; ++i) {
    const double v = out[i];
    if (!std::isfinite(v)) return Reading::Wrong;
    const double expected = i < n ? DataSample(couple, block, i) : 0.0;
    exact = exact && std::fabs(v - expected) < 1e-9;
    silent = silent && v == 0.0;
    untouched = untouched && v == kMarker;
  }
  if (exact) return Reading::Exact;
  if (silent) return Reading::Silent;
  if (untouched) return Reading::Untouched;
  return Reading::Wrong;
}

constexpr uint8_t kMarkerByte = 0xA5;

// A block in another format than doubles: untouched, cleared, or anything else.
inline Reading ReadBytes(const uint8_t* bytes, size_t count) {
  bool silent = true, untouched = true;
  for (size_t i = 0; i < count; ++i) {
    silent = silent && bytes[i] == 0;
    untouched = untouched && bytes[i] == kMarkerByte;
  }
  return untouched ? Reading::Untouched : silent ? Reading::Silent : Reading::Wrong;
}

inline bool IsPlayBuffer(const PinBuffer& pin) { return (pin.flags & PinKindPlayBuffer) != 0; }

class BlockRig {
 public:
  explicit BlockRig(int32_t blockLength) : session(std::make_unique<HostSession>(blockLength)) {}
  ~BlockRig() { session->intercept = nullptr; }

  bool Create() {
    if (!session->Create(&LoadEffect)) return false;
    window = static_cast<HWND>(plugin()->GetWindowHandle());
    user_actions::PumpMessages();
    return true;
  }
  PlugIn* plugin() const { return static_cast<PlugIn*>(session->effect()); }
  int32_t N() const { return session->blockLength; }

  bool Click(int id) {
    const bool done = user_actions::Click(user_actions::Control(window, id));
    user_actions::PumpMessages();
    return done;
  }
  // Every couple takes its IR on every block from its own IR input, and its data from its
  // own data input.
  void RouteOwnPins() {
    for (int32_t c = 0; c < plugin()->CountCouples(); ++c) {
      CConvolver* couple = plugin()->FindCouple(c);
      couple->m_autoUpdateIR = 1;
      couple->m_autoUpdateData = 1;
      couple->m_mute = 0;
      couple->m_dataSourcePin = 2 * c + 1;
    }
  }

  // Runs blocks through the host's own pins; returns the reading of every output pin in
  // the last block.
  std::vector<Reading> RunBlocks(int32_t blocks) {
    std::vector<Reading> readings;
    for (int32_t b = 0; b < blocks; ++b) {
      session->PrepareBlocks();
      const int32_t inputs = session->BlockInputCount(), outputs = session->BlockOutputCount();
      for (int32_t pin = 0; pin < inputs; ++pin) FillInput(pin, b);
      for (int32_t o = 0; o < outputs; ++o) Mark(session->OutputBuffer(o));
      session->ProcessBlock();
      readings.clear();
      for (int32_t o = 0; o < outputs; ++o) {
        const PinBuffer& out = session->OutputBuffer(o);
        if (IsPlayBuffer(out))
          readings.push_back(Read(static_cast<const double*>(out.data), out.length, o, b, N()));
        else
          readings.push_back(ReadBytes(static_cast<const uint8_t*>(out.data), BlockBytes(out)));
      }
    }
    return readings;
  }

  // A host that behaves: its pins are those the couples asked for, it announces its block
  // length and starts. Every couple then gives its exact result.
  void Behave() {
    session->intercept = nullptr;
    if (plugin() == nullptr) {
      ASSERT_TRUE(Create());
    }
    const int32_t couples = plugin()->CountCouples();
    PinFormat format = {};
    format.flags = PinKindPlayBuffer;
    format.length = format.length2 = N();
    session->inputPins.assign(size_t(2 * couples), format);
    session->outputPins.assign(size_t(couples), format);
    session->ChangeBlockLength(N());
    session->Start();
    RouteOwnPins();
    plugin()->m_muteState = 0;
    const std::vector<Reading> readings = RunBlocks(2);
    ASSERT_EQ(readings.size(), size_t(couples));
    for (int32_t c = 0; c < couples; ++c)
      EXPECT_EQ(Name(readings[size_t(c)]), Name(Reading::Exact)) << "couple " << c;
  }

  std::unique_ptr<HostSession> session;
  HWND window = nullptr;

 private:
  void FillInput(int32_t pin, int32_t block) {
    PinBuffer& buffer = session->InputBuffer(pin);
    auto* samples = static_cast<double*>(buffer.data);
    if (samples == nullptr || (buffer.flags & PinKindPlayBuffer) == 0) return;
    for (int32_t i = 0; i < buffer.length; ++i)
      samples[i] = pin % 2 == 0 ? (i == 0 ? 1.0 : 0.0) : DataSample(pin / 2, block, i);
  }
  static size_t BlockBytes(const PinBuffer& buffer) {
    return buffer.data == nullptr || buffer.length < 1
               ? 0
               : size_t(buffer.length) * size_t(HostElementSize(buffer.flags));
  }
  static void Mark(PinBuffer& buffer) {
    if (buffer.data == nullptr) return;
    if (!IsPlayBuffer(buffer)) {
      std::memset(buffer.data, kMarkerByte, BlockBytes(buffer));
      return;
    }
    auto* samples = static_cast<double*>(buffer.data);
    for (int32_t i = 0; i < buffer.length; ++i) samples[i] = kMarker;
  }
};
