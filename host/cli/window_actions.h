// What convolver-host does in the effect's settings window, as a person would: the same
// user actions on the real window (Windows) and on the shared headless window (natively).
// [main-thread]: the thread that created the effect.
#pragma once
#include "effect/abi.h"

// Presses "Update All": every couple takes its IR and its data on the next block. False
// when the window or its button cannot be reached.
bool PressUpdateAll(WindowHandle window);
// Presses "+": the effect adds a couple and asks the host for its pins. False when the
// button cannot be reached.
bool PressAddCouple(WindowHandle window);
// Selects couple number (from 1) in the couple selector and types pin into its "Use this
// pin as Data source" field, each committed with Enter. False when a field cannot be
// reached.
bool ChooseDataSource(WindowHandle window, int coupleNumber, int pin);
