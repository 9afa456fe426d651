// A stored settings stream of any bytes and any length, served by the reference host to
// LoadState, onto an effect whose host restored pins for some number of couples and which
// may already hold couples of its own. Whatever the stream says, the restore keeps within
// the pins and the couple list, the window shows a couple that exists, a stream the effect
// saves afterwards restores to itself, and blocks still run with finite outputs.
//
// Input: byte 0 the pairs of pins the host restored (1 to 8), byte 1 options (bit 0: two
// couples added with "+" before, bit 1: restore the stream twice), the rest the stream.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "effect/convolver.h"
#include "effect/module_entry.h"
#include "effect/plugin.h"
#include "framework/user_actions.h"
#include "host/host_session.h"
#include "ui/resource.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

struct Effect {
  explicit Effect(int32_t pairs) : session(16) {
    Require(session.Create(&LoadEffect));
    window = static_cast<HWND>(plugin()->GetWindowHandle());
    GivePins(pairs);
  }
  PlugIn* plugin() const { return static_cast<PlugIn*>(session.effect()); }
  // The host restores the pins of its document before the effect reads its settings.
  void GivePins(int32_t pairs) {
    PinFormat format = {};
    format.flags = PinKindPlayBuffer;
    format.length = format.length2 = session.blockLength;
    session.inputPins.assign(size_t(2 * pairs), format);
    session.outputPins.assign(size_t(pairs), format);
  }
  std::string Text(int id) const { return user_actions::Text(user_actions::Control(window, id)); }

  HostSession session;
  HWND window;
};

void RequireConsistent(Effect& effect, int32_t pairs) {
  user_actions::PumpMessages();  // commits posted by the restore's bounds arrive first
  PlugIn* plugin = effect.plugin();
  const int32_t count = plugin->CountCouples();
  Require(count >= 1 && count <= pairs);
  const int32_t selected = plugin->m_selectedCouple;
  Require(selected >= 1 && selected <= count);
  for (int32_t c = 0; c < count; ++c) {
    const int32_t pin = plugin->FindCouple(c)->m_dataSourcePin;
    Require(pin >= 0 && pin < 2 * pairs);
  }
  Require(effect.Text(IDC_COUPLE) == std::to_string(selected));
  Require(effect.Text(IDC_COUPLE_LABEL) == std::to_string(selected) + "/" + std::to_string(count));
  const bool boxChecked = user_actions::IsChecked(user_actions::Control(effect.window, IDC_MUTE));
  Require(boxChecked == (plugin->m_muteState == kMuteStateMuted));
}

void RequireBlocksRun(Effect& effect) {
  effect.session.Start();
  for (int32_t block = 0; block < 3; ++block) {
    effect.session.PrepareBlocks();
    for (int32_t pin = 0; pin < int32_t(effect.session.inputPins.size()); ++pin)
      for (int32_t i = 0; i < effect.session.blockLength; ++i)
        effect.session.InputSamples(pin)[i] = std::sin(0.1 * (pin + 1) * (i + 16 * block));
    effect.session.ProcessBlock();
    for (int32_t pin = 0; pin < int32_t(effect.session.outputPins.size()); ++pin)
      for (int32_t i = 0; i < effect.session.blockLength; ++i)
        Require(std::isfinite(effect.session.OutputSamples(pin)[i]));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const int32_t pairs = 1 + data[0] % 8;
  const uint8_t options = data[1];
  const std::vector<uint8_t> stream(data + 2, data + size);

  Effect effect(pairs);
  if (options & 1) {
    for (int i = 0; i < 2; ++i)
      user_actions::Click(user_actions::Control(effect.window, IDC_ADD_COUPLE));
    user_actions::PumpMessages();
    effect.GivePins(pairs);
  }
  effect.session.Load(stream);
  RequireConsistent(effect, pairs);
  if (options & 2) {
    effect.session.Load(stream);
    RequireConsistent(effect, pairs);
  }

  // What the effect saves now is a stream it restores to exactly itself.
  const std::vector<uint8_t> saved = effect.session.Save();
  Require(saved.size() == 12 + 12 * size_t(effect.plugin()->CountCouples()));
  Effect restored(pairs);
  restored.session.Load(saved);
  RequireConsistent(restored, pairs);
  Require(restored.session.Save() == saved);

  RequireBlocksRun(effect);
  return 0;
}
