#include "framework/window.h"

#include "framework/module_state.h"
#include "framework/win_defs.h"

IMPLEMENT_DYNAMIC(CWnd, CObject)

CWnd::CWnd() : m_hWnd(nullptr), m_current{nullptr, 0, 0, 0}, m_ownsWindow(false) {}

CWnd::~CWnd() {
  if (m_hWnd == nullptr) return;
  if (m_ownsWindow)
    DestroyWindow();
  else
    UnsubclassWindow();
}

const AFX_MSGMAP* CWnd::GetMessageMap() const { return GetThisMessageMap(); }

const AFX_MSGMAP* CWnd::GetThisMessageMap() {
  static const AFX_MSGMAP_ENTRY entries[] = {{0, 0, 0, nullptr}};
  static const AFX_MSGMAP map = {nullptr, &entries[0]};
  return &map;
}

intptr_t CWnd::HookProc(void* object, HWND window, uint32_t message, uintptr_t wParam,
                        intptr_t lParam) {
  CWnd* wnd = static_cast<CWnd*>(object);
  if (wnd->m_hWnd == nullptr) wnd->m_hWnd = window;  // creation: the first message
  const WindowMessage saved = wnd->m_current;
  wnd->m_current = {window, message, wParam, lParam};
  const intptr_t result = wnd->WindowProc(message, wParam, lParam);
  wnd->m_current = saved;
  if (message == WM_NCDESTROY) {
    platform::Unhook(window);
    wnd->m_hWnd = nullptr;
    wnd->m_ownsWindow = false;
  }
  return result;
}

bool CWnd::SubclassWindow(HWND window) {
  if (m_hWnd != nullptr || window == nullptr) return false;
  if (!platform::Hook(window, &CWnd::HookProc, this)) return false;
  m_hWnd = window;
  m_ownsWindow = false;
  return true;
}

bool CWnd::SubclassDlgItem(int id, CWnd* parent) {
  return parent != nullptr && SubclassWindow(platform::Child(parent->m_hWnd, id));
}

HWND CWnd::UnsubclassWindow() {
  HWND window = m_hWnd;
  if (window != nullptr) platform::Unhook(window);
  m_hWnd = nullptr;
  m_ownsWindow = false;
  return window;
}

bool CWnd::CreateEx(uint32_t exStyle, const char* className, const char* text,
                    uint32_t style, int x, int y, int width, int height, HWND parent, int id) {
  if (m_hWnd != nullptr) return false;
  const platform::WindowSpec spec = {className, text, style, exStyle, x, y,
                                     width,     height, parent, id};
  HWND window = platform::CreateHookedWindow(spec, &CWnd::HookProc, this);
  if (window == nullptr) {
    m_hWnd = nullptr;
    return false;
  }
  m_hWnd = window;
  m_ownsWindow = true;
  return true;
}

bool CWnd::CreateDialogWindow(int templateId, const DialogTemplate* description, HWND parent) {
  if (m_hWnd != nullptr) return false;
  HWND window = platform::CreateHookedDialog(AfxGetResourceHandle(), templateId, description,
                                             parent, &CWnd::HookProc, this);
  if (window == nullptr) {
    m_hWnd = nullptr;
    return false;
  }
  m_hWnd = window;
  m_ownsWindow = true;
  return true;
}

bool CWnd::DestroyWindow() {
  if (m_hWnd == nullptr) return false;
  const bool destroyed = platform::Destroy(m_hWnd);
  // A window that never reached WM_NCDESTROY through us is no longer ours either.
  if (m_hWnd != nullptr) UnsubclassWindow();
  return destroyed;
}

intptr_t CWnd::SendMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
  return platform::Send(m_hWnd, message, wParam, lParam);
}

bool CWnd::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam) const {
  return platform::Post(m_hWnd, message, wParam, lParam);
}

void CWnd::SetWindowText(const char* text) { platform::SetText(m_hWnd, text); }

int CWnd::GetWindowText(char* buffer, int capacity) const {
  return platform::GetText(m_hWnd, buffer, capacity);
}

bool CWnd::EnableWindow(bool enable) { return platform::Enable(m_hWnd, enable); }
bool CWnd::IsWindowEnabled() const { return platform::IsEnabled(m_hWnd); }
bool CWnd::ShowWindow(bool show) { return platform::Show(m_hWnd, show); }
bool CWnd::IsWindowVisible() const { return platform::IsVisible(m_hWnd); }
int CWnd::GetDlgCtrlID() const { return platform::ControlId(m_hWnd); }
HWND CWnd::GetParent() const { return platform::Parent(m_hWnd); }
HWND CWnd::GetDlgItem(int id) const { return platform::Child(m_hWnd, id); }

void CWnd::CheckDlgButton(int id, int check) {
  platform::Send(GetDlgItem(id), BM_SETCHECK, static_cast<uintptr_t>(check), 0);
}

int CWnd::IsDlgButtonChecked(int id) const {
  return static_cast<int>(platform::Send(GetDlgItem(id), BM_GETCHECK, 0, 0));
}

void CWnd::SetDlgItemText(int id, const char* text) { platform::SetText(GetDlgItem(id), text); }

int CWnd::GetDlgItemText(int id, char* buffer, int capacity) const {
  return platform::GetText(GetDlgItem(id), buffer, capacity);
}

intptr_t CWnd::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  intptr_t result = 0;
  if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
  return result;
}

bool CWnd::OnWndMsg(uint32_t message, uintptr_t wParam, intptr_t lParam, intptr_t* result) {
  for (const AFX_MSGMAP* map = GetMessageMap(); map != nullptr;
       map = map->pfnGetBaseMap ? map->pfnGetBaseMap() : nullptr) {
    for (const AFX_MSGMAP_ENTRY* e = map->lpEntries; e->pfn != nullptr; ++e) {
      if (e->nMessage != message) continue;
      if (message == WM_COMMAND && (e->nCode != HIWORD(wParam) || e->nID != LOWORD(wParam)))
        continue;
      *result = e->pfn(this, wParam, lParam);
      return true;
    }
  }
  return false;
}

intptr_t CWnd::DefWindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return platform::CallPrevious(m_hWnd, message, wParam, lParam);
}

intptr_t CWnd::Default() {
  return DefWindowProc(m_current.message, m_current.wParam, m_current.lParam);
}
