/*
 * Runs the settings dialog: it fills and presets the controls, turns pin settings into host
 * requests, and shows state handed to it by the effect. User input arrives through the message map
 * or as a commit posted by a numeric field, and both can lead to ApplyPinFormat. The Show
 * functions go the other way and set controls from code, which raises no selection-change
 * notification. m_owner must be set before the couple handlers or the label code run, as they use
 * it unchecked.
 */
#include "ui/prop_dialog.h"

#include <cstdio>
#include <iterator>

#include "effect/convolver.h"
#include "effect/host_callback.h"
#include "effect/pin_buffer.h"
#include "effect/plugin.h"
#include "framework/win_defs.h"
#include "ui/number_text.h"
#include "ui/prop_dialog_template.h"

IMPLEMENT_DYNAMIC(PropDialog, CDialog)

BEGIN_MESSAGE_MAP(PropDialog, CDialog)
ON_WM_CLOSE()
ON_CBN_SELCHANGE(IDC_PIN_KIND, ApplyPinFormat)
ON_CBN_SELCHANGE(IDC_SAMPLE_FORMAT, ApplyPinFormat)
ON_EN_KILLFOCUS(IDC_LENGTH, ApplyPinFormat)
ON_BN_CLICKED(IDC_MUTE, OnMute)
ON_BN_CLICKED(IDC_ADD_COUPLE, OnAddCouple)
ON_BN_CLICKED(IDC_REMOVE_COUPLE, OnRemoveCouple)
ON_BN_CLICKED(IDC_UPDATE_IR_NOW, OnUpdateIRNow)
ON_BN_CLICKED(IDC_AUTOUPDATE_IR, OnAutoUpdateIR)
ON_BN_CLICKED(IDC_AUTOUPDATE_DATA, OnAutoUpdateData)
ON_BN_CLICKED(IDC_UPDATE_DATA_NOW, OnUpdateDataNow)
ON_BN_CLICKED(IDC_MUTE_COUPLE, OnMuteCouple)
ON_BN_CLICKED(IDC_FREQUENCY, OnFrequency)
ON_BN_CLICKED(IDC_TIME, OnTime)
ON_BN_CLICKED(IDC_UPDATE_ALL, OnUpdateAll)
END_MESSAGE_MAP()

namespace {

// One list entry; data holds the flag bits that end up in PinFormat::flags.
struct ComboItem {
  const char* text;
  uint32_t data;
};

const ComboItem kPinKinds[] = {
    {"Scalar", PinKindScalar}, {"Vector", PinKindVector}, {"PlayBuffer", PinKindPlayBuffer}};
const ComboItem kSampleFormats[] = {{"Integer 32bit", SampleInteger32},
                                    {"Integer 16bit", SampleInteger16},
                                    {"Float 32bit", SampleFloat32},
                                    {"Double 64bit", SampleDouble64}};

template <size_t N>
void Fill(CComboBox& combo, const ComboItem (&items)[N]) {
  for (const ComboItem& item : items) {
    const int index = combo.AddString(item.text);
    // Stored at the index AddString returns, so text and flag stay together.
    combo.SetItemData(index, static_cast<intptr_t>(item.data));
  }
}

// The combo box index of the item whose data is `data` (the combo boxes are not sorted).
template <size_t N>
int IndexOf(const ComboItem (&items)[N], uint32_t data) {
  for (size_t i = 0; i < N; ++i)
    if (items[i].data == data) return int(i);
  // As a selection, -1 clears the combo box.
  return -1;
}

}  // namespace

PropDialog::PropDialog()
    : CDialog(IDD_PROPDIALOG, &PropDialogTemplate(), nullptr), m_owner(nullptr), m_closing(0) {}

PropDialog::~PropDialog() = default;

bool PropDialog::CreateFromTemplate() { return Create(); }

WindowHandle PropDialog::WindowHandleOrNull() const { return m_hWnd; }

void PropDialog::EnableControl(int id, bool enable) {
  // An identifier without a control is ignored.
  if (HWND control = GetDlgItem(id)) platform::Enable(control, enable);
}

void PropDialog::CheckControl(int id, bool checked) {
  CheckDlgButton(id, checked ? BST_CHECKED : BST_UNCHECKED);
}

void PropDialog::SetControlText(int id, const char* text) { SetDlgItemText(id, text); }

// Binds the member objects to the template's controls; until this has run they have no window to
// act on.
void PropDialog::DoDataExchange(CDataExchange* exchange) {
  CDialog::DoDataExchange(exchange);
  DDX_Control(exchange, IDC_PIN_KIND, m_kindCombo);
  DDX_Control(exchange, IDC_SAMPLE_FORMAT, m_formatCombo);
  DDX_Control(exchange, IDC_LENGTH, m_lengthEdit);
  DDX_Control(exchange, IDC_MUTE, m_muteCheck);
  DDX_Control(exchange, IDC_COUPLE, m_coupleEdit);
  DDX_Control(exchange, IDC_ADD_COUPLE, m_addButton);
  DDX_Control(exchange, IDC_REMOVE_COUPLE, m_removeButton);
  DDX_Control(exchange, IDC_AUTOUPDATE_IR, m_autoIRCheck);
  DDX_Control(exchange, IDC_AUTOUPDATE_DATA, m_autoDataCheck);
  DDX_Control(exchange, IDC_MUTE_COUPLE, m_muteCoupleCheck);
  DDX_Control(exchange, IDC_FREQUENCY, m_frequencyRadio);
  DDX_Control(exchange, IDC_DATA_SOURCE, m_dataSourceEdit);
}

intptr_t PropDialog::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (message == WM_EDITEXT_COMMIT) {
    const int id = static_cast<int>(wParam);
    // Identifies the sender by the control identifier in wParam. The message carries no value, so
    // each handler reads the field's text itself.
    if (id == m_lengthEdit.GetDlgCtrlID()) ApplyPinFormat();
    if (id == m_coupleEdit.GetDlgCtrlID()) OnCoupleCommit();
    if (id == m_dataSourceEdit.GetDlgCtrlID()) OnDataSourceCommit();
  }
  return CDialog::WindowProc(message, wParam, lParam);
}

bool PropDialog::OnInitDialog() {
  // The base call runs the data exchange that attaches the control members, so it has to precede
  // the first use of the combo boxes.
  CDialog::OnInitDialog();

  Fill(m_kindCombo, kPinKinds);
  m_kindCombo.SetCurSel(IndexOf(kPinKinds, PinKindPlayBuffer));
  Fill(m_formatCombo, kSampleFormats);
  m_formatCombo.SetCurSel(IndexOf(kSampleFormats, SampleInteger32));

  EnableControl(IDC_SAMPLE_FORMAT, false);
  EnableControl(IDC_LENGTH, false);
  // Set through SetValueText, which posts no commit, so presetting the field starts no pin-format
  // round.
  m_lengthEdit.SetValueText("16");
  EnableControl(IDC_PIN_KIND, false);

  m_coupleEdit.SetAllowDecimals(0);
  m_coupleEdit.EnableWheel(1);
  m_coupleEdit.SetMaximum(1);
  m_coupleEdit.SetMinimum(1);
  m_coupleEdit.SetValueText("1");

  CheckControl(IDC_AUTOUPDATE_DATA, true);
  CheckControl(IDC_FREQUENCY, true);

  m_dataSourceEdit.SetAllowDecimals(0);
  m_dataSourceEdit.EnableWheel(1);
  // One couple has input pins 0 and 1; ShowCoupleCount raises this bound as couples are added.
  m_dataSourceEdit.SetMaximum(1);
  m_dataSourceEdit.SetMinimum(0);
  m_dataSourceEdit.SetValueText("1");

  SetControlText(IDC_COUPLE_LABEL, "1/1");
  return true;
}

// Does not call the base class, so Enter leaves the dialog open.
void PropDialog::OnOK() { m_closing = 0; }

void PropDialog::OnCancel() {
  // Cancel comes from Escape as well as from the close box. Only OnClose sets the flag to 1, so
  // Escape does nothing here.
  if (m_closing == 1) CDialog::OnCancel();
  m_closing = 0;
}

void PropDialog::OnClose() {
  // Must be set before Default, whose handling of the close message raises Cancel and so leads to
  // OnCancel.
  m_closing = 1;
  Default();
}

// Builds one format from the three controls, enables those that matter for the chosen kind, and
// sends the format to every pin inside one pin-change bracket.
void PropDialog::ApplyPinFormat() {
  if (m_owner == nullptr) return;
  // With nothing selected the item data is -1, which sets every flag bit. That takes the
  // PlayBuffer branch and ends at the sign check below.
  const intptr_t kind = m_kindCombo.GetItemData(m_kindCombo.GetCurSel());
  uint32_t flags = static_cast<uint32_t>(kind);
  int32_t length = 1;
  if ((flags & PinKindPlayBuffer) != 0) {
    EnableControl(IDC_SAMPLE_FORMAT, false);
    EnableControl(IDC_LENGTH, false);
    // A play buffer takes its length from the host, and the length field is ignored.
    length = m_owner->HostBlockLength();
  } else {
    EnableControl(IDC_SAMPLE_FORMAT, true);
    if ((flags & (PinKindVector | PinKindUnnamed)) != 0) {
      EnableControl(IDC_LENGTH, true);
      char text[16];
      m_lengthEdit.GetWindowText(text, sizeof text);
      const int32_t n = ReadIntegerText(text);
      // A vector has at least 2 elements. The field is corrected to match, through SetValueText,
      // so the correction does not post a commit and start another round.
      if (n < 2) {
        length = 2;
        m_lengthEdit.SetValueText("2");
      } else {
        length = n;
      }
    } else {
      EnableControl(IDC_LENGTH, false);
    }
    // Vector with Integer 16bit gives 1 | 8 = 9. A missing format contributes -1 and makes the
    // result negative.
    flags |= static_cast<uint32_t>(m_formatCombo.GetItemData(m_formatCombo.GetCurSel()));
  }
  // Stops when a selection is missing. The controls have been enabled or disabled by then, but no
  // pin change has begun.
  if (static_cast<int32_t>(flags) <= 0) return;

  PinFormat format = {};
  format.flags = flags;
  format.length = length;
  format.length2 = length;
  const int32_t inputs = m_owner->GetInputCount();
  const int32_t outputs = m_owner->GetOutputCount();
  m_owner->HostRequestCall(BeginPinChange, 0, nullptr);
  for (int32_t i = 0; i < inputs; ++i) {
    PinFormat request = format;  // the host may write into what it is given
    m_owner->HostRequestCall(SetInputFormat, i, &request);
  }
  for (int32_t i = 0; i < outputs; ++i) {
    PinFormat request = format;
    m_owner->HostRequestCall(SetOutputFormat, i, &request);
  }
  m_owner->HostRequestCall(EndPinChange, 0, nullptr);
}

void PropDialog::ShowCoupleCount(int32_t count) {
  // The bound comes before the label: if the shown couple is gone, this lowers the text the label
  // reads and posts the commit that moves the selection.
  m_coupleEdit.SetMaximum(count);
  // Pins are numbered from 0, two to a couple, so 3 couples allow up to 5.
  m_dataSourceEdit.SetMaximum(2.0 * count - 1);
  ShowCoupleLabel();
}

void PropDialog::ShowSelectedCouple(int32_t selected, const CConvolver* couple) {
  char text[16];
  std::snprintf(text, sizeof text, "%d", selected);
  m_coupleEdit.SetValueText(text);
  // Without a couple the check boxes and the data source keep what they show; the number and label
  // still change.
  if (couple != nullptr) ShowCouple(*couple);
  ShowCoupleLabel();
}

void PropDialog::ShowCouple(const CConvolver& couple) {
  // The box is checked for exactly 1; other values show as unchecked.
  CheckControl(IDC_AUTOUPDATE_IR, couple.m_autoUpdateIR == 1);
  CheckControl(IDC_AUTOUPDATE_DATA, couple.m_autoUpdateData == 1);
  CheckControl(IDC_MUTE_COUPLE, couple.m_mute == 1);
  char pin[16];
  std::snprintf(pin, sizeof pin, "%d", static_cast<int>(couple.m_dataSourcePin));
  m_dataSourceEdit.SetValueText(pin);
}

// The reverse of ApplyPinFormat: sets the controls from a format and sends nothing to the host.
void PropDialog::ShowPinFormat(const PinFormat& format) {
  const uint32_t flags = format.flags;
  if ((flags & PinKindPlayBuffer) != 0) {
    m_kindCombo.SetCurSel(IndexOf(kPinKinds, PinKindPlayBuffer));
    // The format is of no use for a play buffer, so the list returns to its initial entry,
    // disabled.
    m_formatCombo.SetCurSel(IndexOf(kSampleFormats, SampleInteger32));
    EnableControl(IDC_SAMPLE_FORMAT, false);
    EnableControl(IDC_LENGTH, false);
    return;
  }
  EnableControl(IDC_SAMPLE_FORMAT, true);
  if ((flags & PinKindVector) != 0) {
    m_kindCombo.SetCurSel(IndexOf(kPinKinds, PinKindVector));
    EnableControl(IDC_LENGTH, true);
    char text[16];
    std::snprintf(text, sizeof text, "%d", format.length);
    m_lengthEdit.SetValueText(text);
  } else if ((flags & PinKindScalar) != 0) {
    m_kindCombo.SetCurSel(IndexOf(kPinKinds, PinKindScalar));
    EnableControl(IDC_LENGTH, false);
  }
  // Each format bit on its own, in the list's order: of several, the last one wins.
  for (size_t i = 0; i < std::size(kSampleFormats); ++i)
    if ((flags & kSampleFormats[i].data) != 0) m_formatCombo.SetCurSel(int(i));
}

void PropDialog::ShowCoupleLabel() {
  char text[32];
  // Takes the number from the field and not from the owner's selection, so the field must be up to
  // date first. With "2" shown and 3 couples the label reads "2/3".
  m_coupleEdit.GetWindowText(text, sizeof text);
  char label[64];
  std::snprintf(label, sizeof label, "%s/%d", text, m_owner->CountCouples());
  SetControlText(IDC_COUPLE_LABEL, label);
}
