/*
 * Acts as the user of the headless window tree: actions check their target, then send it the
 * messages that input would cause, and queries read the resulting state back. Handlers run inside
 * each send and may destroy windows, so handles are looked up again before further use. A true
 * result means that the action was delivered, not that the program reacted to it.
 */
#include "framework/user_actions.h"

#include "framework/headless/window_tree.h"
#include "framework/win_defs.h"

using headless::FromHandle;
using headless::ToHandle;
using headless::Window;

namespace user_actions {
namespace {

// Null for a window that is gone or disabled; visibility is not tested.
Window* Reachable(HWND handle) {
  Window* w = FromHandle(handle);
  return w != nullptr && platform::IsEnabled(handle) ? w : nullptr;
}

// The handle is taken before the first send because the key-down handler may destroy the target. A
// character of 0 means a key that produces no WM_CHAR.
void Key(Window* target, unsigned key, unsigned character) {
  HWND h = ToHandle(target);
  platform::Send(h, WM_KEYDOWN, key, 1);
  if (character != 0 && FromHandle(h) != nullptr) platform::Send(h, WM_CHAR, character, 1);
  if (FromHandle(h) != nullptr) platform::Send(h, WM_KEYUP, key, 1);
}

// Sends the command straight to the dialog, as if the button with this id had been clicked,
// without passing through the button itself.
bool DialogCommand(HWND dialog, int id) {
  Window* d = FromHandle(dialog);
  if (d == nullptr || d->kind != headless::WindowClass::Dialog) return false;
  platform::Send(dialog, WM_COMMAND, MAKEWPARAM(static_cast<unsigned>(id), BN_CLICKED),
                 reinterpret_cast<intptr_t>(platform::Child(dialog, id)));
  return true;
}

}  // namespace

bool Click(HWND button) {
  Window* w = Reachable(button);
  if (w == nullptr || w->kind != headless::WindowClass::Button) return false;
  platform::Send(button, BM_CLICK, 0, 0);
  return true;
}

bool TypeText(HWND field, const char* text) {
  Window* w = Reachable(field);
  if (w == nullptr || w->kind != headless::WindowClass::Edit) return false;
  headless::SetFocus(w);
  // Focus handlers may have closed the field or moved the focus elsewhere.
  if (FromHandle(field) == nullptr || headless::Focus() != w) return false;
  // Selecting everything makes the first character replace the old text. An empty string sends no
  // character, so the old text stays.
  platform::Send(field, EM_SETSEL, 0, -1);
  for (const char* c = text; *c != '\0' && FromHandle(field) != nullptr; ++c)
    platform::Send(field, WM_CHAR, static_cast<unsigned char>(*c), 1);
  return true;
}

// The key goes to the control itself; PressEnterInDialog sends the resulting command instead.
bool PressEnter(HWND control) {
  Window* w = Reachable(control);
  if (w == nullptr) return false;
  Key(w, VK_RETURN, '\r');
  return true;
}

bool PressEnterInDialog(HWND dialog) {
  Window* d = FromHandle(dialog);
  if (d == nullptr) return false;
  // A focused push button is the default button.
  Window* f = headless::Focus();
  // Types 0 and 1 are BS_PUSHBUTTON and BS_DEFPUSHBUTTON. A focused check box, or a button that is
  // not a direct child, leads to IDOK.
  if (f != nullptr && f->parent == d && f->kind == headless::WindowClass::Button &&
      (f->style & BS_TYPEMASK) <= 1)
    return DialogCommand(dialog, f->id);
  return DialogCommand(dialog, IDOK);
}

bool PressEscape(HWND dialog) { return DialogCommand(dialog, IDCANCEL); }

// The search starts from the given control, whether or not it has the focus now.
bool MoveFocusAway(HWND control) {
  Window* w = FromHandle(control);
  if (w == nullptr || w->parent == nullptr) return false;
  Window* next = headless::NextTabItem(w->parent, w);
  if (next == nullptr) return false;
  headless::SetFocus(next);
  return true;
}

bool TurnWheel(HWND control, int delta) {
  if (Reachable(control) == nullptr) return false;
  // The delta travels in the high word; the cast keeps its 16 bits, so -120 is sent as 0xFF88.
  platform::Send(control, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<unsigned short>(delta)), 0);
  return true;
}

bool ChooseComboItem(HWND combo, int index) {
  Window* w = Reachable(combo);
  if (w == nullptr || w->kind != headless::WindowClass::ComboBox) return false;
  if (index < 0 || index >= static_cast<int>(w->items.size())) return false;
  headless::SetFocus(w);
  if (FromHandle(combo) == nullptr) return false;
  platform::Send(combo, CB_SETCURSEL, static_cast<uintptr_t>(index), 0);
  // CB_SETCURSEL does not notify the parent, so the CBN_SELCHANGE that a user's choice would cause
  // is sent by hand.
  if (w->parent != nullptr)
    platform::Send(ToHandle(w->parent), WM_COMMAND,
                   MAKEWPARAM(static_cast<unsigned>(w->id), CBN_SELCHANGE),
                   reinterpret_cast<intptr_t>(combo));
  return true;
}

bool CloseWithCaptionBox(HWND window) {
  if (FromHandle(window) == nullptr) return false;
  platform::Send(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  return true;
}

int PumpMessages() { return headless::Pump(); }

bool Show(HWND window, bool show) {
  if (FromHandle(window) == nullptr) return false;
  platform::Show(window, show);
  return true;
}

HWND Control(HWND dialog, int id) { return platform::Child(dialog, id); }

std::string Text(HWND window) {
  Window* w = FromHandle(window);
  if (w == nullptr) return std::string();
  const int length = static_cast<int>(platform::Send(window, WM_GETTEXTLENGTH, 0, 0));
  // One extra character leaves room for the terminator; the resize below cuts the string to the
  // length actually copied.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  const int n = platform::GetText(window, &text[0], length + 1);
  text.resize(static_cast<size_t>(n));
  return text;
}

bool IsVisible(HWND window) { return platform::IsVisible(window); }
bool IsEnabled(HWND window) { return platform::IsEnabled(window); }

bool IsChecked(HWND button) { return platform::Send(button, BM_GETCHECK, 0, 0) == BST_CHECKED; }

int ComboSelection(HWND combo) {
  // CB_ERR is negative, so no selection comes back as -1.
  const intptr_t selection = platform::Send(combo, CB_GETCURSEL, 0, 0);
  return selection < 0 ? -1 : static_cast<int>(selection);
}

std::string ComboItemText(HWND combo, int index) {
  Window* w = FromHandle(combo);
  if (w == nullptr || index < 0 || index >= static_cast<int>(w->items.size())) return {};
  return w->items[static_cast<size_t>(index)].first;
}

int ComboItemCount(HWND combo) {
  return static_cast<int>(platform::Send(combo, CB_GETCOUNT, 0, 0));
}

bool HasFocus(HWND window) {
  // Without the null test, a null handle could match the state in which nothing has the focus.
  return window != nullptr && headless::Focus() == FromHandle(window);
}

}  // namespace user_actions
