// CWnd: a C++ object bound to one platform window. A window is either created by the object
// (and destroyed with it) or an existing one, typically a dialog template's control,
// attached by subclassing (and given back its own procedure when the object goes).
//
// Every message of a bound window goes to the object's WindowProc, whose default looks the
// message up in the class's message map and else passes it to the window's previous
// procedure (Default, DefWindowProc).
//
// Threads: [main-thread] only, the thread that owns the window.
#pragma once
#include <cstdint>

#include "framework/message_map.h"
#include "framework/object.h"
#include "framework/platform.h"

struct WindowMessage {
  HWND hwnd;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

class CWnd : public CObject {
  DECLARE_DYNAMIC(CWnd)
 public:
  CWnd();
  ~CWnd() override;

  HWND m_hWnd;

  // Attaches this object to an existing window. False if this object already has a
  // window or the window cannot be hooked.
  bool SubclassWindow(HWND window);
  bool SubclassDlgItem(int id, CWnd* parent);
  // Detaches without destroying; returns the window.
  HWND UnsubclassWindow();

  // Creates a window owned by this object; the object sees its WM_CREATE.
  bool CreateEx(uint32_t exStyle, const char* className, const char* text, uint32_t style,
                int x, int y, int width, int height, HWND parent, int id);
  bool DestroyWindow();

  intptr_t SendMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) const;
  bool PostMessage(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) const;

  void SetWindowText(const char* text);
  // At most capacity - 1 characters and a terminator; returns the characters copied.
  int GetWindowText(char* buffer, int capacity) const;
  bool EnableWindow(bool enable);
  bool IsWindowEnabled() const;
  bool ShowWindow(bool show);
  bool IsWindowVisible() const;
  int GetDlgCtrlID() const;
  HWND GetParent() const;

  // Children by identifier.
  HWND GetDlgItem(int id) const;
  void CheckDlgButton(int id, int check);
  int IsDlgButtonChecked(int id) const;
  void SetDlgItemText(int id, const char* text);
  int GetDlgItemText(int id, char* buffer, int capacity) const;

 protected:
  virtual const AFX_MSGMAP* GetMessageMap() const;
  static const AFX_MSGMAP* GetThisMessageMap();

  // The window procedure: the message map, then default processing.
  virtual intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // True and *result set if the message map handled the message.
  bool OnWndMsg(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result);
  intptr_t DefWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam);
  // Default processing of the message being handled.
  intptr_t Default();

  // Creates a modeless dialog window owned by this object from template templateId of the
  // module's resources (Windows) or from description (headless).
  bool CreateDialogWindow(int templateId, const DialogTemplate* description, HWND parent);

 private:
  static intptr_t HookProc(void* object, HWND window, uint32_t message, uintptr_t wParam,
                           intptr_t lParam);

  WindowMessage m_current;
  bool m_ownsWindow;
};
