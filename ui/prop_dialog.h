// The effect's settings window. Placeholder until the window framework exists: it has no
// window, so the effect hands the host a null handle.
#pragma once
#include <cstdint>

#include "effect/abi.h"
#include "ui/resource.h"

class PlugIn;

class PropDialog {
 public:
  PropDialog() = default;

  // Creates the hidden modeless window from template IDD_PROPDIALOG, no parent.
  bool CreateFromTemplate() { return false; }
  // The window's handle, or null while it has none.
  WindowHandle WindowHandleOrNull() const { return nullptr; }
  // Enables or disables the control with the given identifier, where it exists.
  void EnableControl(int, bool) {}

  PlugIn* m_owner = nullptr;
  uint8_t m_closing = 0;
};
