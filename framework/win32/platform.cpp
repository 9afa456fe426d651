// The framework's window system on real Win32 windows.
#include "framework/platform.h"

#include "framework/win_defs.h"

namespace {

const char kHookProperty[] = "FrameworkMessageHook";

struct HookRecord {
  platform::MessageHook hook;
  void* object;
  WNDPROC previous;
};

HookRecord* RecordOf(HWND window) {
  return static_cast<HookRecord*>(GetPropA(window, kHookProperty));
}

LRESULT CALLBACK HookedWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  HookRecord* record = RecordOf(window);
  if (record == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return record->hook(record->object, window, message, wParam, lParam);
}

// A window created by this thread while a creation is pending is hooked at its very first
// message (the platform's creation hook runs before WM_NCCREATE).
struct PendingCreation {
  platform::MessageHook hook;
  void* object;
  HHOOK cbtHook;
};
thread_local PendingCreation* t_pending = nullptr;

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam) {
  PendingCreation* pending = t_pending;
  if (code == HCBT_CREATEWND && pending != nullptr && pending->hook != nullptr) {
    platform::Hook(reinterpret_cast<HWND>(wParam), pending->hook, pending->object);
    pending->hook = nullptr;  // only the first window: children are not ours
  }
  return CallNextHookEx(pending != nullptr ? pending->cbtHook : nullptr, code, wParam, lParam);
}

class CreationScope {
 public:
  CreationScope(platform::MessageHook hook, void* object)
      : m_pending{hook, object, nullptr}, m_outer(t_pending) {
    t_pending = &m_pending;
    m_pending.cbtHook = SetWindowsHookExA(WH_CBT, CreationHook, nullptr, GetCurrentThreadId());
  }
  ~CreationScope() {
    if (m_pending.cbtHook != nullptr) UnhookWindowsHookEx(m_pending.cbtHook);
    t_pending = m_outer;
  }
  bool ok() const { return m_pending.cbtHook != nullptr; }

 private:
  PendingCreation m_pending;
  PendingCreation* m_outer;
};

INT_PTR CALLBACK NoDialogProc(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

}  // namespace

namespace platform {

bool Hook(HWND window, MessageHook hook, void* object) {
  if (!::IsWindow(window) || hook == nullptr || RecordOf(window) != nullptr) return false;
  HookRecord* record = new HookRecord{hook, object, nullptr};
  if (!SetPropA(window, kHookProperty, record)) {
    delete record;
    return false;
  }
  record->previous = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&HookedWindowProc)));
  return true;
}

void Unhook(HWND window) {
  HookRecord* record = RecordOf(window);
  if (record == nullptr) return;
  SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(record->previous));
  RemovePropA(window, kHookProperty);
  delete record;
}

intptr_t CallPrevious(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  HookRecord* record = RecordOf(window);
  if (record == nullptr || record->previous == nullptr)
    return DefWindowProcA(window, message, wParam, lParam);
  return CallWindowProcA(record->previous, window, message, wParam, lParam);
}

HWND CreateHookedWindow(const WindowSpec& spec, MessageHook hook, void* object) {
  CreationScope scope(hook, object);
  if (!scope.ok()) return nullptr;
  HINSTANCE instance = spec.parent != nullptr
                           ? reinterpret_cast<HINSTANCE>(GetWindowLongPtrA(spec.parent, GWLP_HINSTANCE))
                           : GetModuleHandleA(nullptr);
  return CreateWindowExA(spec.exStyle, spec.className, spec.text, spec.style, spec.x, spec.y,
                         spec.width, spec.height, spec.parent,
                         reinterpret_cast<HMENU>(static_cast<intptr_t>(spec.id)), instance,
                         nullptr);
}

HWND CreateHookedDialog(void* module, int templateId, const DialogTemplate*, HWND parent,
                        MessageHook hook, void* object) {
  CreationScope scope(hook, object);
  if (!scope.ok()) return nullptr;
  return CreateDialogParamA(static_cast<HINSTANCE>(module), MAKEINTRESOURCEA(templateId), parent,
                            &NoDialogProc, 0);
}

bool Destroy(HWND window) { return ::DestroyWindow(window) != FALSE; }
bool EndDialog(HWND dialog, intptr_t result) { return ::EndDialog(dialog, result) != FALSE; }
bool IsWindow(HWND window) { return window != nullptr && ::IsWindow(window) != FALSE; }

intptr_t Send(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return SendMessageA(window, message, wParam, lParam);
}

bool Post(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return PostMessageA(window, message, wParam, lParam) != FALSE;
}

HWND Child(HWND dialog, int id) { return ::GetDlgItem(dialog, id); }
int ControlId(HWND window) { return ::GetDlgCtrlID(window); }
HWND Parent(HWND window) { return ::GetParent(window); }

bool SetText(HWND window, const char* text) { return SetWindowTextA(window, text) != FALSE; }

int GetText(HWND window, char* buffer, int capacity) {
  if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
  return GetWindowTextA(window, buffer, capacity);
}

bool Enable(HWND window, bool enable) { return ::EnableWindow(window, enable) != FALSE; }
bool IsEnabled(HWND window) { return ::IsWindowEnabled(window) != FALSE; }
bool Show(HWND window, bool show) {
  return ::ShowWindow(window, show ? SW_SHOW : SW_HIDE) != FALSE;
}
bool IsVisible(HWND window) { return ::IsWindowVisible(window) != FALSE; }

}  // namespace platform
