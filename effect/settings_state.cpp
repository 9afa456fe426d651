// SaveState and LoadState: the effect's settings through the host's documents.
//
// A stored stream is outside input: it may come from an old, damaged or hostile document.
// A restore therefore reads into zeroed areas (a short read yields zeros), restores no more
// couples than the host has pins for, keeps the selection and every data source within
// the pins, and leaves the list with exactly the restored couples. A stream that SaveState
// writes passes through these bounds unchanged. It still reads every record the stream
// announces (up to the bound), so that a host serving one sequential document finds it in
// step for whatever is stored after the effect.
#include <algorithm>
#include <cstring>

#include "effect/convolver.h"
#include "effect/plugin.h"
#include "effect/settings_stream.h"

namespace {
// Far beyond what a user builds by hand, low enough that a damaged count cannot exhaust
// memory.
constexpr int32_t kMaxRestoredCouples = 1024;

CoupleRecord RecordOf(const CConvolver& couple) {
  CoupleRecord record = {};
  record.autoUpdateIR = couple.m_autoUpdateIR;
  record.autoUpdateData = couple.m_autoUpdateData;
  record.dataSourcePin = couple.m_dataSourcePin;
  record.mute = couple.m_mute;
  return record;
}
}  // namespace

void KZ_STDCALL PlugIn::SaveState() {
  int32_t mute = m_dialog.IsDlgButtonChecked(IDC_MUTE) == 1 ? 1 : 0;
  HostRequestCall(WriteState, 4, &mute);
  int32_t count = CountCouples();
  HostRequestCall(WriteState, 4, &count);
  int32_t selected = m_selectedCouple;
  HostRequestCall(WriteState, 4, &selected);
  for (int32_t i = 0; i < count; ++i) {
    CoupleRecord record = RecordOf(*FindCouple(i));
    HostRequestCall(WriteState, sizeof(record), &record);
  }
}

int32_t PlugIn::ReadWord() {
  int32_t word = 0;
  HostRequestCall(ReadState, 4, &word);
  return word;
}

CoupleRecord PlugIn::ReadRecord() {
  CoupleRecord record = {};
  HostRequestCall(ReadState, sizeof(record), &record);
  return record;
}

void PlugIn::ApplyRecord(CConvolver* couple, const CoupleRecord& record, int32_t index,
                         int32_t inputCount) {
  couple->m_autoUpdateIR = record.autoUpdateIR;
  couple->m_autoUpdateData = record.autoUpdateData;
  couple->m_mute = record.mute;
  const bool inside = record.dataSourcePin >= 0 && record.dataSourcePin < inputCount;
  couple->m_dataSourcePin = inside ? record.dataSourcePin : 2 * index + 1;
}

void KZ_STDCALL PlugIn::LoadState() {
  m_loading = 1;
  PinFormat inputFormat = {};
  HostRequestCall(GetInputFormat, 0, &inputFormat);

  const int32_t mute = ReadWord();
  m_dialog.CheckControl(IDC_MUTE, mute == 1);
  m_muteState = mute == 1 ? kMuteStateMuted : 0;

  const int32_t storedCount = ReadWord();
  const int32_t storedSelection = ReadWord();
  // Record 0 is read in any case; no more records than any host could feed.
  const int32_t records = std::max(1, std::min(storedCount, kMaxRestoredCouples));
  // No more couples than the host has pins for, never none.
  const int32_t inputCount = GetInputCount();
  const int32_t wanted = std::max(1, std::min(records, inputCount / 2));

  // The couples a restore finds beyond the first are replaced; their pins are the host's,
  // which it restored with its document.
  const uint8_t destroying = m_destroying;
  m_destroying = 1;
  while (CConvolver* surplus = UnlinkLastCouple()) delete surplus;
  m_destroying = destroying;

  if (m_couples == nullptr) m_couples = new (std::nothrow) CConvolver(this, 0);
  // Every record is read. One without pins here, or behind a couple that found no memory
  // (couple i must stay at position i), makes no couple.
  int32_t made = 0;
  for (int32_t i = 0; i < records; ++i) {
    const CoupleRecord record = ReadRecord();
    if (i != made || i >= wanted) continue;
    CConvolver* couple = i == 0 ? m_couples : new (std::nothrow) CConvolver(this, i);
    if (couple == nullptr) continue;
    ApplyRecord(couple, record, i, inputCount);
    if (i > 0) AppendCouple(couple);
    ++made;
  }
  // Without memory for every stored couple the window offers the couples that exist.
  const int32_t count = std::max(1, CountCouples());
  const int32_t selected = std::min(std::max(storedSelection, 1), count);
  m_selectedCouple = selected;

  m_dialog.ShowCoupleCount(count);
  m_dialog.ShowSelectedCouple(selected, FindCouple(selected - 1));
  m_loading = 0;
  m_dialog.ShowPinFormat(inputFormat);
}
