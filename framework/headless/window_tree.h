// The headless window system: an in-memory tree of windows with the standard controls'
// behaviour, keyboard focus and a posted-message queue. Internal to the headless library.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "framework/platform.h"

namespace headless {

enum class WindowClass { Generic, Dialog, Edit, Button, ComboBox, Static };

struct Window {
  WindowClass kind = WindowClass::Generic;
  std::string className;
  std::string text;
  uint32_t style = 0;
  uint32_t exStyle = 0;
  int id = 0;
  int x = 0, y = 0, width = 0, height = 0;
  Window* parent = nullptr;
  std::vector<Window*> children;

  platform::MessageHook hook = nullptr;
  void* hookObject = nullptr;

  // Edit
  uint32_t textLimit = 32767;
  int selectionStart = 0, selectionEnd = 0;
  // Button
  int check = 0;
  // Combo box
  std::vector<std::pair<std::string, intptr_t>> items;
  int selection = -1;

  bool destroying = false;
};

Window* FromHandle(HWND window);  // null unless the window exists
inline HWND ToHandle(Window* window) { return reinterpret_cast<HWND>(window); }

// Delivers a message to the window's hook, or to its class procedure when it has none.
intptr_t Deliver(Window* window, uint32_t message, uintptr_t wParam, intptr_t lParam);
// Moves the keyboard focus; WM_KILLFOCUS to the old window, WM_SETFOCUS to the new one.
void SetFocus(Window* window);
Window* Focus();
// The next control of the dialog after from that takes the focus, in template order.
Window* NextTabItem(Window* dialog, Window* from);
int Pump();

}  // namespace headless
