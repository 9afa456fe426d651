#include "host/cli/window_actions.h"

#include "framework/user_actions.h"
#include "ui/resource.h"

namespace {
bool PressButton(WindowHandle window, int id) {
  if (window == nullptr) return false;
  HWND dialog = static_cast<HWND>(window);
  const bool clicked = user_actions::Click(user_actions::Control(dialog, id));
  // A host's message loop would run between two actions.
  user_actions::PumpMessages();
  return clicked;
}
}  // namespace

bool PressUpdateAll(WindowHandle window) { return PressButton(window, IDC_UPDATE_ALL); }

bool PressAddCouple(WindowHandle window) { return PressButton(window, IDC_ADD_COUPLE); }
