/*
 * Describes the settings window as constant data: a table of controls, each with identifier,
 * window class, text, rectangle and styles, and a template record that points to it. Callers reach
 * both through one accessor. Rows without WS_GROUP belong to the group begun above them, so
 * Frequency and Time exclude each other, and the static text after them starts a new group. Moving
 * a row can therefore change radio behaviour as well as keyboard order.
 */
#include "ui/prop_dialog_template.h"

#include "framework/win_defs.h"
#include "ui/resource.h"

namespace {

constexpr uint32_t kChild = WS_CHILD | WS_VISIBLE;
// ES_AUTOHSCROLL lets the text scroll; without it, typing would stop at the field's right edge.
constexpr uint32_t kField = kChild | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP;
// The automatic style makes the button flip its own check mark on a click, so a handler reads the
// new state instead of setting it.
constexpr uint32_t kCheckBox = kChild | BS_AUTOCHECKBOX | WS_TABSTOP;
constexpr uint32_t kPushButton = kChild | BS_PUSHBUTTON | WS_TABSTOP;
constexpr uint32_t kGroupBox = kChild | BS_GROUPBOX;
// Shared by the captions and frames, so this identifier cannot single out one of them.
constexpr int kStatic = -1;

// Template order is tab order.
const DialogItemTemplate kItems[] = {
    {IDC_PIN_KIND, "ComboBox", "", 11, 15, 72, 87,
     kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_DISABLED, 0},
    {IDC_SAMPLE_FORMAT, "ComboBox", "", 11, 30, 72, 52,
     kChild | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 0},
    {IDC_LENGTH, "Edit", "", 11, 46, 40, 14, kField, 0},
    {kStatic, "Static", "Length", 55, 48, 25, 9, kChild | SS_LEFT | WS_GROUP, 0},
    {IDC_MUTE, "Button", "mute", 134, 163, 37, 12, kCheckBox | BS_LEFTTEXT, 0},
    {kStatic, "Button", "", 7, 7, 81, 58, kGroupBox, 0},
    {IDC_AUTOUPDATE_IR, "Button", "Autoupdate IR pin", 22, 83, 73, 10, kCheckBox, 0},
    {IDC_AUTOUPDATE_DATA, "Button", "Autoupdate Data pin", 22, 99, 81, 10, kCheckBox, 0},
    {IDC_UPDATE_IR_NOW, "Button", "Update Now", 114, 80, 45, 14, kPushButton, 0},
    {IDC_UPDATE_DATA_NOW, "Button", "Update Now", 114, 96, 45, 14, kPushButton, 0},
    {IDC_FREQUENCY, "Button", "Frequency", 83, 148, 49, 10,
     kChild | BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_DISABLED, 0},
    {IDC_TIME, "Button", "Time", 136, 148, 31, 10, kChild | BS_AUTORADIOBUTTON | WS_DISABLED, 0},
    {kStatic, "Static", "Select Inputs couple", 96, 17, 43, 18, kChild | SS_CENTER | WS_GROUP, 0},
    {IDC_MUTE_COUPLE, "Button", "mute this couple", 102, 128, 66, 11, kCheckBox | BS_LEFTTEXT, 0},
    {kStatic, "Button", "", 7, 64, 164, 76, kGroupBox, 0},
    {kStatic, "Static", "Use this pin as Data source", 22, 115, 109, 11,
     kChild | SS_LEFT | WS_GROUP, 0},
    {IDC_ADD_COUPLE, "Button", "+", 143, 37, 22, 11, kPushButton, 0},
    {IDC_REMOVE_COUPLE, "Button", "-", 143, 48, 22, 11, kPushButton, 0},
    {kStatic, "Static", "Add/Remove inputs", 94, 41, 44, 16, kChild | SS_CENTER | WS_GROUP, 0},
    {kStatic, "Button", "", 91, 7, 80, 58, kGroupBox, 0},
    {IDC_COUPLE_LABEL, "Static", "1", 9, 69, 23, 9, kChild | SS_CENTER | SS_SUNKEN | WS_GROUP, 0},
    {IDC_COUPLE, "Edit", "", 141, 16, 23, 14, kField, WS_EX_RIGHT},
    {IDC_DATA_SOURCE, "Edit", "", 135, 111, 23, 14, kField, WS_EX_RIGHT},
    {IDC_UPDATE_ALL, "Button", "Update All", 10, 145, 45, 14, kPushButton, 0},
    {kStatic, "Button", "", 7, 139, 164, 23, kGroupBox, 0},
};

// WS_VISIBLE is absent, so creation leaves the window hidden until it is shown. The item count
// comes from the array, so a new row needs no change here. The frames end at 7 + 164 = 171, which
// leaves a margin of 7 in the width of 178.
const DialogTemplate kTemplate = {
    IDD_PROPDIALOG,
    "Convolver",
    0,
    0,
    178,
    183,
    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT,
    0,
    "MS Sans Serif",
    8,
    400,
    false,
    0,
    kItems,
    static_cast<int>(sizeof kItems / sizeof kItems[0]),
};

}  // namespace

// The reference and the item pointer inside it refer to static storage, so they stay valid after
// the call.
const DialogTemplate& PropDialogTemplate() { return kTemplate; }
