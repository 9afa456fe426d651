// The settings window's commands on couples and on the effect-wide mute. Each writes
// straight into the effect's couples and PlugIn fields; only "+" and "-" talk to the host,
// inside its pin-change bracket.
#include <new>

#include "effect/convolver.h"
#include "effect/host_callback.h"
#include "effect/plugin.h"
#include "framework/win_defs.h"
#include "ui/number_text.h"
#include "ui/prop_dialog.h"

namespace {
uint8_t IsChecked(const CButton& box) { return box.GetCheck() == BST_CHECKED ? 1 : 0; }
}  // namespace

CConvolver* PropDialog::SelectedCouple() const {
  return m_owner->FindCouple(m_owner->m_selectedCouple - 1);
}

void PropDialog::OnAddCouple() {
  m_owner->HostRequestCall(BeginPinChange, 0, nullptr);
  const int32_t n = m_owner->CountCouples();
  if (CConvolver* couple = new (std::nothrow) CConvolver(m_owner, n))
    m_owner->AppendCouple(couple);
  m_owner->HostRequestCall(EndPinChange, 0, nullptr);
  ShowCoupleCount(m_owner->CountCouples());
}

void PropDialog::OnRemoveCouple() {
  if (m_owner->CountCouples() <= 1) return;
  m_owner->HostRequestCall(BeginPinChange, 0, nullptr);
  delete m_owner->UnlinkLastCouple();
  const int32_t count = m_owner->CountCouples();
  // No couple may keep naming an input that is gone; the pins change only in this bracket.
  const int32_t lastPin = 2 * count - 1;
  for (int32_t i = 0; i < count; ++i) {
    CConvolver* couple = m_owner->FindCouple(i);
    const int32_t pin = couple->m_dataSourcePin;
    if (pin > lastPin) couple->m_dataSourcePin = lastPin;
    if (pin < 0) couple->m_dataSourcePin = 0;
  }
  m_owner->HostRequestCall(EndPinChange, 0, nullptr);
  // The selector's commit, posted when it shows a couple that is gone, moves the selection.
  ShowCoupleCount(count);
}

void PropDialog::OnCoupleCommit() {
  char text[32];
  m_coupleEdit.GetWindowText(text, sizeof text);
  const int32_t selected = ReadIntegerText(text);
  CConvolver* couple = m_owner->FindCouple(selected - 1);
  if (couple == nullptr) return;
  ShowCoupleLabel();
  m_owner->m_selectedCouple = selected;
  ShowCouple(*couple);
}

void PropDialog::OnDataSourceCommit() {
  CConvolver* couple = SelectedCouple();
  if (couple == nullptr) return;
  char text[32];
  m_dataSourceEdit.GetWindowText(text, sizeof text);
  couple->m_dataSourcePin = ReadIntegerText(text);
}

void PropDialog::OnUpdateIRNow() {
  if (CConvolver* couple = SelectedCouple()) couple->m_updateIRNow = 1;
}

void PropDialog::OnUpdateDataNow() {
  if (CConvolver* couple = SelectedCouple()) couple->m_updateDataNow = 1;
}

void PropDialog::OnUpdateAll() {
  for (int32_t i = 0; i < m_owner->CountCouples(); ++i) m_owner->FindCouple(i)->RequestUpdate();
}

void PropDialog::OnAutoUpdateIR() {
  if (CConvolver* couple = SelectedCouple()) couple->m_autoUpdateIR = IsChecked(m_autoIRCheck);
}

void PropDialog::OnAutoUpdateData() {
  if (CConvolver* couple = SelectedCouple())
    couple->m_autoUpdateData = IsChecked(m_autoDataCheck);
}

void PropDialog::OnMuteCouple() {
  if (CConvolver* couple = SelectedCouple()) couple->m_mute = IsChecked(m_muteCoupleCheck);
}

void PropDialog::OnMute() {
  m_owner->m_muteState = IsChecked(m_muteCheck) != 0 ? kMuteStateMuted : 0;
}

void PropDialog::OnFrequency() {
  for (int32_t i = 0; i < m_owner->CountCouples(); ++i) m_owner->FindCouple(i)->m_timeDomain = 0;
}

void PropDialog::OnTime() {
  for (int32_t i = 0; i < m_owner->CountCouples(); ++i) m_owner->FindCouple(i)->m_timeDomain = 1;
}
