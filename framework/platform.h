// What the framework needs of the platform's window system. Implemented twice: by
// framework/win32 on real Win32 windows and by the shared headless library natively.
//
// Threads: every call is made on the thread that owns the window (the effect's
// user-interface thread).
#pragma once
#include <cstdint>

struct DialogTemplate;
typedef struct HWND__* HWND;  // the platform's own handle type on Windows

namespace platform {

// The framework's side of a hooked window: every message for the window comes here first.
// The object decides whether to pass it on with CallPrevious.
using MessageHook = intptr_t (*)(void* object, HWND window, uint32_t message, uintptr_t wParam,
                                 intptr_t lParam);

// Routes the window's messages to hook(object, ...); its previous procedure is kept for
// CallPrevious. False if the window does not exist or is hooked already.
bool Hook(HWND window, MessageHook hook, void* object);
// Gives the window its previous procedure back.
void Unhook(HWND window);
// Default processing: the procedure the window had before it was hooked.
intptr_t CallPrevious(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

struct WindowSpec {
  const char* className;
  const char* text;
  uint32_t style;
  uint32_t exStyle;
  int x, y, width, height;  // in the parent's client coordinates
  HWND parent;
  int id;
};
// Creates a window that is hooked before it receives its first message, so the hook sees
// WM_CREATE. Null on failure.
HWND CreateHookedWindow(const WindowSpec& spec, MessageHook hook, void* object);
// Creates a modeless dialog from template templateId of the given module (Windows) or from
// description (headless), hooked before WM_INITDIALOG. Null on failure.
HWND CreateHookedDialog(void* module, int templateId, const DialogTemplate* description,
                        HWND parent, MessageHook hook, void* object);

bool Destroy(HWND window);
bool EndDialog(HWND dialog, intptr_t result);
bool IsWindow(HWND window);

intptr_t Send(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);
bool Post(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam);

HWND Child(HWND dialog, int id);  // GetDlgItem
int ControlId(HWND window);       // GetDlgCtrlID
HWND Parent(HWND window);

bool SetText(HWND window, const char* text);
// Copies at most capacity - 1 characters and a terminator; returns the characters copied.
int GetText(HWND window, char* buffer, int capacity);

bool Enable(HWND window, bool enable);
bool IsEnabled(HWND window);
bool Show(HWND window, bool show);
bool IsVisible(HWND window);

}  // namespace platform
