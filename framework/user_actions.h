// What a person does with a window, and what they see of it. The same calls work on both
// backends: on Win32 they send the messages the platform itself would send for the
// action; natively they drive the headless window tree. Tests and the host use them.
//
// An action on a control that the user cannot reach (missing or disabled) does nothing and
// returns false. Actions never dispatch posted messages; PumpMessages does, as the host's
// message loop would between two actions.
//
// Threads: [main-thread], the thread that owns the windows.
#pragma once
#include <string>

#include "framework/platform.h"

namespace user_actions {

// Clicks a button: an automatic check box toggles, the parent is told BN_CLICKED. The
// button takes the focus first, as with the mouse.
bool Click(HWND button);
// Focuses the field, selects all of its text and types text over it, character by
// character.
bool TypeText(HWND field, const char* text);
// Enter, delivered to the control itself (a host loop without the dialog manager).
bool PressEnter(HWND control);
// Enter and Escape as the dialog manager handles them: the command of the focused push
// button or IDOK; IDCANCEL.
bool PressEnterInDialog(HWND dialog);
bool PressEscape(HWND dialog);
// Tab: the focus moves from control to the next control of its dialog that can take it.
bool MoveFocusAway(HWND control);
// The mouse wheel over a control; one notch is 120, positive away from the user.
bool TurnWheel(HWND control, int delta);
// Opens the combo box and picks the item at index: the parent is told CBN_SELCHANGE.
bool ChooseComboItem(HWND combo, int index);
// The close box of the window's caption.
bool CloseWithCaptionBox(HWND window);

// Dispatches posted messages until none is left; returns how many were dispatched.
int PumpMessages();

// The host shows or hides a window it was given.
bool Show(HWND window, bool show);

// What is on the screen.
HWND Control(HWND dialog, int id);
std::string Text(HWND window);
bool IsVisible(HWND window);
bool IsEnabled(HWND window);
bool IsChecked(HWND button);
int ComboSelection(HWND combo);  // -1 when nothing is selected
std::string ComboItemText(HWND combo, int index);
int ComboItemCount(HWND combo);
bool HasFocus(HWND window);

}  // namespace user_actions
