// Process with whatever a host might hand it: pin flags, lengths, missing blocks, status
// bytes, pin counts that disagree with the couples, and couple switches and data sources of
// any value. The blocks are exactly as long as their descriptors say, so the sanitizer
// catches any read or write beyond them.
#include <cstdint>
#include <cstring>
#include <vector>

#include "effect/convolver.h"
#include "effect/module_entry.h"
#include "effect/plugin.h"
#include "host/host_session.h"

namespace {
class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  uint32_t Word() {
    uint32_t w = 0;
    for (int i = 0; i < 4; ++i) w = (w << 8) | Byte();
    return w;
  }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  bool More() const { return m_pos < m_size; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

const uint32_t kFlags[] = {2, 2 | 64, 1 | 64, 1 | 32, 1 | 8, 1 | 4, 256 | 64, 256 | 32,
                           256 | 8, 8192 | 64, 3, 0, 1 | 4 | 8};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const int32_t blockLength = 1 + in.Byte() % 64;
  HostSession session(blockLength);
  if (!session.Create(&LoadEffect)) return 0;
  auto* plugin = static_cast<PlugIn*>(session.effect());
  const int couples = 1 + in.Byte() % 4;
  for (int c = 1; c < couples; ++c) {
    auto* couple = new CConvolver(plugin, c);
    plugin->AppendCouple(couple);
  }
  for (int c = 0; c < couples; ++c) {
    CConvolver* couple = plugin->FindCouple(c);
    couple->m_autoUpdateIR = in.Byte() % 3;
    couple->m_autoUpdateData = in.Byte() % 3;
    couple->m_updateIRNow = in.Byte() % 3;
    couple->m_mute = in.Byte() % 3;
    couple->m_dataSourcePin = int32_t(in.Byte()) - 8;
  }
  plugin->m_muteState = in.Byte() % 2 ? kMuteStateMuted : 0;
  session.outputPins[0].flags = kFlags[in.Byte() % (sizeof(kFlags) / sizeof(kFlags[0]))];
  session.Start();

  // The host's own view of the pins for this call, blocks sized exactly.
  const int inputs = in.Byte() % 12, outputs = in.Byte() % 7;
  std::vector<std::vector<uint8_t>> storage;
  std::vector<PinBuffer> in_buffers(static_cast<size_t>(inputs));
  std::vector<PinBuffer> out_buffers(static_cast<size_t>(outputs) + 1);
  std::vector<PinBuffer*> in_ptrs, out_ptrs;
  auto makePin = [&](PinBuffer& pin, uint32_t flags) {
    pin.flags = flags;
    pin.length = int32_t(in.Byte()) - 4;
    const bool present = in.Byte() % 5 != 0;
    const size_t bytes = pin.length > 0 ? size_t(pin.length) * size_t(HostElementSize(flags)) : 0;
    storage.emplace_back(bytes);
    for (uint8_t& b : storage.back()) b = in.Byte();
    pin.data = present && bytes > 0 ? storage.back().data() : nullptr;
  };
  storage.reserve(size_t(inputs + outputs + 1));
  for (auto& pin : in_buffers) {
    // Mostly PlayBuffers, as a host gives them; sometimes any other kind and format.
    const uint8_t kind = in.Byte();
    makePin(pin, kind < 200 ? uint32_t(PinKindPlayBuffer) : kFlags[kind % 13]);
    in_ptrs.push_back(&pin);
  }
  for (int o = 0; o < outputs; ++o) {
    makePin(out_buffers[size_t(o)], o == 0 ? session.outputPins[0].flags : kFlags[in.Byte() % 13]);
    out_ptrs.push_back(&out_buffers[size_t(o)]);
  }
  if (outputs == 0) out_ptrs.push_back(nullptr);
  // The effect asks the host for its pin counts: it answers with what it hands over.
  session.inputPins.resize(size_t(inputs));
  session.outputPins.resize(size_t(outputs));
  while (in.More()) {
    uint8_t status = in.Byte();
    plugin->Process(in_ptrs.data(), out_ptrs.data(), status & 0x80 ? nullptr : &status);
  }
  session.Stop();
  return 0;
}
