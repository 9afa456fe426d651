// PropDialog: the effect's settings window, a modeless dialog from template
// IDD_PROPDIALOG. It keeps no couple data of its own: it shows and writes the fields of the
// effect's couples and PlugIn's m_selectedCouple and m_muteState through m_owner.
//
// Threads: [main-thread] only, the thread on which the host created the effect. The
// handlers write couple switches while the audio thread may read them (relaxed atomics).
#pragma once
#include <cstdint>

#include "effect/abi.h"
#include "framework/controls.h"
#include "framework/dialog.h"
#include "ui/edit_ext.h"
#include "ui/resource.h"

class PlugIn;
class CConvolver;
struct PinFormat;

class PropDialog : public CDialog {
  DECLARE_DYNAMIC(PropDialog)
 public:
  PropDialog();
  // Destroys the members, then the window if it still exists.
  ~PropDialog() override;

  // Creates the hidden modeless window from template IDD_PROPDIALOG, no parent; the
  // initialisation runs before it returns. m_owner must be set first.
  bool CreateFromTemplate();
  // The window's handle, or null while it has none.
  WindowHandle WindowHandleOrNull() const;

  // Controls reached by identifier (for the effect and the settings restore).
  void EnableControl(int id, bool enable);
  void CheckControl(int id, bool checked);
  void SetControlText(int id, const char* text);

  // What the window shows of the effect. The restore and the couple commands call these in
  // the order their steps require.
  // The bounds of the couple selector (1 to count) and of the data-source field (0 to
  // 2 count - 1), then the label.
  void ShowCoupleCount(int32_t count);
  // Couple number `selected` in the selector, its switches and data source (nothing of a
  // null couple), then the label.
  void ShowSelectedCouple(int32_t selected, const CConvolver* couple);
  // The kind, format and length controls for the pins' format.
  void ShowPinFormat(const PinFormat& format);

  // Sends the pin kind, format and length shown to every pin of the effect, between the
  // host's pin-change bracket.
  void ApplyPinFormat();

  // Couple commands.
  void OnAddCouple();
  void OnRemoveCouple();
  void OnCoupleCommit();
  void OnDataSourceCommit();
  void OnUpdateIRNow();
  void OnUpdateDataNow();
  void OnUpdateAll();
  void OnAutoUpdateIR();
  void OnAutoUpdateData();
  void OnMuteCouple();
  void OnMute();
  void OnFrequency();
  void OnTime();

  PlugIn* m_owner;
  uint8_t m_closing;  // 1 from WM_CLOSE until the next OK or Cancel
  CComboBox m_kindCombo;
  CComboBox m_formatCombo;
  CEditExt m_lengthEdit;
  CButton m_muteCheck;
  CEditExt m_coupleEdit;
  CButton m_addButton;
  CButton m_removeButton;
  CButton m_autoIRCheck;
  CButton m_autoDataCheck;
  CButton m_muteCoupleCheck;
  CButton m_frequencyRadio;
  CEditExt m_dataSourceEdit;

 protected:
  void DoDataExchange(CDataExchange* exchange) override;
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  bool OnInitDialog() override;
  void OnOK() override;
  void OnCancel() override;
  void OnClose();
  DECLARE_MESSAGE_MAP()

 private:
  // The couple the window shows, or null when m_selectedCouple names none.
  CConvolver* SelectedCouple() const;
  // Its three check boxes (checked where the byte is exactly 1) and its data source.
  void ShowCouple(const CConvolver& couple);
  // The label: the selector's text and the number of couples, "2/3".
  void ShowCoupleLabel();
};
