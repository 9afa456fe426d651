/*
 * Operates the effect's settings window by clicking buttons and typing into fields found by
 * control id. Each action is followed by a message pump, so its effects are handled before the
 * next one starts.
 */
#include "host/cli/window_actions.h"

#include <string>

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

namespace {
bool Enter(HWND dialog, int id, int value) {
  HWND field = user_actions::Control(dialog, id);
  // Enter is pressed only when the typing succeeded.
  const bool typed = user_actions::TypeText(field, std::to_string(value).c_str()) &&
                     user_actions::PressEnter(field);
  // The field commits its value through a posted message.
  user_actions::PumpMessages();
  return typed;
}
}  // namespace

bool ChooseDataSource(WindowHandle window, int coupleNumber, int pin) {
  if (window == nullptr) return false;
  HWND dialog = static_cast<HWND>(window);
  // The couple comes first, because the data source field applies to the selected couple; if
  // selecting fails, no pin is typed.
  return Enter(dialog, IDC_COUPLE, coupleNumber) && Enter(dialog, IDC_DATA_SOURCE, pin);
}
