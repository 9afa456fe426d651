// User actions on real Win32 windows: the messages the platform sends for each action.
#include "framework/user_actions.h"

#include <vector>

#include "framework/win_defs.h"

namespace user_actions {
namespace {

bool Reachable(HWND window) {
  return window != nullptr && ::IsWindow(window) && ::IsWindowEnabled(window);
}

bool HasClass(HWND window, const char* name) {
  char buffer[64] = {};
  GetClassNameA(window, buffer, sizeof buffer);
  return lstrcmpiA(buffer, name) == 0;
}

LPARAM KeyData(unsigned scanCode, bool up) {
  return static_cast<LPARAM>(1 | (scanCode << 16) | (up ? 0xC0000000u : 0u));
}

bool DialogKey(HWND dialog, UINT key) {
  if (dialog == nullptr || !::IsWindow(dialog)) return false;
  HWND focus = ::GetFocus();
  MSG msg = {};
  msg.hwnd = (focus != nullptr && ::IsChild(dialog, focus)) ? focus : dialog;
  msg.message = WM_KEYDOWN;
  msg.wParam = key;
  msg.lParam = KeyData(key == VK_RETURN ? 0x1C : 0x01, false);
  return IsDialogMessageA(dialog, &msg) != FALSE;
}

}  // namespace

bool Click(HWND button) {
  if (!Reachable(button) || !HasClass(button, "Button")) return false;
  SendMessageA(button, BM_CLICK, 0, 0);
  return true;
}

bool TypeText(HWND field, const char* text) {
  if (!Reachable(field) || !HasClass(field, "Edit")) return false;
  ::SetFocus(field);
  if (::GetFocus() != field) return false;
  SendMessageA(field, EM_SETSEL, 0, -1);
  for (const char* c = text; *c != '\0' && ::IsWindow(field); ++c)
    SendMessageA(field, WM_CHAR, static_cast<unsigned char>(*c), 1);
  return true;
}

bool PressEnter(HWND control) {
  if (!Reachable(control)) return false;
  SendMessageA(control, WM_KEYDOWN, VK_RETURN, KeyData(0x1C, false));
  if (::IsWindow(control)) SendMessageA(control, WM_CHAR, '\r', KeyData(0x1C, false));
  if (::IsWindow(control)) SendMessageA(control, WM_KEYUP, VK_RETURN, KeyData(0x1C, true));
  return true;
}

bool PressEnterInDialog(HWND dialog) { return DialogKey(dialog, VK_RETURN); }
bool PressEscape(HWND dialog) { return DialogKey(dialog, VK_ESCAPE); }

bool MoveFocusAway(HWND control) {
  HWND dialog = ::GetParent(control);
  if (control == nullptr || dialog == nullptr) return false;
  HWND next = GetNextDlgTabItem(dialog, control, FALSE);
  if (next == nullptr || next == control) return false;
  ::SetFocus(next);
  return ::GetFocus() == next;
}

bool TurnWheel(HWND control, int delta) {
  if (!Reachable(control)) return false;
  SendMessageA(control, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(delta)), 0);
  return true;
}

bool ChooseComboItem(HWND combo, int index) {
  if (!Reachable(combo) || !HasClass(combo, "ComboBox")) return false;
  if (index < 0 || index >= SendMessageA(combo, CB_GETCOUNT, 0, 0)) return false;
  ::SetFocus(combo);
  if (!::IsWindow(combo)) return false;
  SendMessageA(combo, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  HWND parent = ::GetParent(combo);
  if (parent != nullptr)
    SendMessageA(parent, WM_COMMAND,
                 MAKEWPARAM(static_cast<WORD>(::GetDlgCtrlID(combo)), CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(combo));
  return true;
}

bool CloseWithCaptionBox(HWND window) {
  if (window == nullptr || !::IsWindow(window)) return false;
  SendMessageA(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

int PumpMessages() {
  int dispatched = 0;
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
    ++dispatched;
  }
  return dispatched;
}

bool Show(HWND window, bool show) {
  if (window == nullptr || !::IsWindow(window)) return false;
  ::ShowWindow(window, show ? SW_SHOW : SW_HIDE);
  return true;
}

HWND Control(HWND dialog, int id) { return ::GetDlgItem(dialog, id); }

std::string Text(HWND window) {
  if (window == nullptr || !::IsWindow(window)) return std::string();
  const int length = GetWindowTextLengthA(window);
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  const int n = GetWindowTextA(window, buffer.data(), length + 1);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

bool IsVisible(HWND window) { return window != nullptr && ::IsWindowVisible(window) != FALSE; }
bool IsEnabled(HWND window) { return window != nullptr && ::IsWindowEnabled(window) != FALSE; }

bool IsChecked(HWND button) {
  return button != nullptr && SendMessageA(button, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

int ComboSelection(HWND combo) {
  const LRESULT selection = SendMessageA(combo, CB_GETCURSEL, 0, 0);
  return selection < 0 ? -1 : static_cast<int>(selection);
}

std::string ComboItemText(HWND combo, int index) {
  const LRESULT length = SendMessageA(combo, CB_GETLBTEXTLEN, static_cast<WPARAM>(index), 0);
  if (length < 0) return std::string();
  std::vector<char> buffer(static_cast<size_t>(length) + 1, '\0');
  SendMessageA(combo, CB_GETLBTEXT, static_cast<WPARAM>(index),
               reinterpret_cast<LPARAM>(buffer.data()));
  return std::string(buffer.data());
}

int ComboItemCount(HWND combo) {
  return static_cast<int>(SendMessageA(combo, CB_GETCOUNT, 0, 0));
}

bool HasFocus(HWND window) { return window != nullptr && ::GetFocus() == window; }

}  // namespace user_actions
