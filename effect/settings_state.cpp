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
#include <cstdio>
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
  m_dialog.CheckDlgButton(IDC_MUTE, mute == 1 ? 1 : 0);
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

  char text[32];
  m_dialog.m_coupleEdit.SetMaximum(count);
  std::snprintf(text, sizeof(text), "%d", selected);
  m_dialog.m_coupleEdit.SetValueText(text);
  m_dialog.m_dataSourceEdit.SetMaximum(2.0 * count - 1);

  if (CConvolver* shown = FindCouple(selected - 1)) {
    m_dialog.CheckDlgButton(IDC_AUTOUPDATE_IR, shown->m_autoUpdateIR == 1 ? 1 : 0);
    m_dialog.CheckDlgButton(IDC_AUTOUPDATE_DATA, shown->m_autoUpdateData == 1 ? 1 : 0);
    m_dialog.CheckDlgButton(IDC_MUTE_COUPLE, shown->m_mute == 1 ? 1 : 0);
    std::snprintf(text, sizeof(text), "%d", int32_t(shown->m_dataSourcePin));
    m_dialog.m_dataSourceEdit.SetValueText(text);
  }
  char selector[32] = {};
  m_dialog.GetDlgItemText(IDC_COUPLE, selector, sizeof(selector));
  char label[64];
  std::snprintf(label, sizeof(label), "%s/%d", selector, CountCouples());
  m_dialog.SetDlgItemText(IDC_COUPLE_LABEL, label);
  m_loading = 0;

  const uint32_t flags = inputFormat.flags;
  if (flags & PinKindPlayBuffer) {
    m_dialog.m_kindCombo.SetCurSel(2);
    m_dialog.m_formatCombo.SetCurSel(0);
    m_dialog.EnableControl(IDC_SAMPLE_FORMAT, false);
    m_dialog.EnableControl(IDC_LENGTH, false);
    return;
  }
  m_dialog.EnableControl(IDC_SAMPLE_FORMAT, true);
  if (flags & PinKindVector) {
    m_dialog.m_kindCombo.SetCurSel(1);
    m_dialog.EnableControl(IDC_LENGTH, true);
    std::snprintf(text, sizeof(text), "%d", inputFormat.length);
    m_dialog.m_lengthEdit.SetValueText(text);
  } else if (flags & PinKindScalar) {
    m_dialog.m_kindCombo.SetCurSel(0);
    m_dialog.EnableControl(IDC_LENGTH, false);
  }
  if (flags & SampleInteger32) m_dialog.m_formatCombo.SetCurSel(0);
  if (flags & SampleInteger16) m_dialog.m_formatCombo.SetCurSel(1);
  if (flags & SampleFloat32) m_dialog.m_formatCombo.SetCurSel(2);
  if (flags & SampleDouble64) m_dialog.m_formatCombo.SetCurSel(3);
}
