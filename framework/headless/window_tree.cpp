#include "framework/headless/window_tree.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <unordered_set>

#include "framework/dialog_template.h"
#include "framework/win_defs.h"

namespace headless {
namespace {

// One user-interface thread drives all windows, as with the platform's own queue.
struct Posted {
  HWND hwnd;
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};

std::unordered_set<Window*> g_windows;
std::deque<Posted> g_queue;
Window* g_focus = nullptr;

WindowClass ClassOf(const char* name) {
  struct Known {
    const char* name;
    WindowClass kind;
  };
  static const Known known[] = {{"Edit", WindowClass::Edit},
                                {"Button", WindowClass::Button},
                                {"ComboBox", WindowClass::ComboBox},
                                {"Static", WindowClass::Static},
                                {"#32770", WindowClass::Dialog}};
  for (const Known& k : known)
    if (name != nullptr && strcasecmp(name, k.name) == 0) return k.kind;
  return WindowClass::Generic;
}

intptr_t Notify(Window* control, uint32_t code) {
  if (control->parent == nullptr) return 0;
  return Deliver(control->parent, WM_COMMAND,
                 MAKEWPARAM(static_cast<unsigned>(control->id), code),
                 reinterpret_cast<intptr_t>(ToHandle(control)));
}

int CopyText(const std::string& text, char* buffer, int capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  const int n = std::min<int>(static_cast<int>(text.size()), capacity - 1);
  std::memcpy(buffer, text.data(), static_cast<size_t>(n));
  buffer[n] = '\0';
  return n;
}

bool WithinOrIs(Window* window, Window* ancestor) {
  for (Window* w = window; w != nullptr; w = w->parent)
    if (w == ancestor) return true;
  return false;
}

intptr_t DefaultProc(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_NCCREATE:
      return 1;
    case WM_SETTEXT:
      w->text = lParam != 0 ? reinterpret_cast<const char*>(lParam) : "";
      return 1;
    case WM_GETTEXT:
      return CopyText(w->text, reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    case WM_GETTEXTLENGTH:
      return static_cast<intptr_t>(w->text.size());
    case WM_SYSCOMMAND:
      if ((wParam & 0xFFF0) == SC_CLOSE) Deliver(w, WM_CLOSE, 0, 0);
      return 0;
    case WM_CLOSE:
      platform::Destroy(ToHandle(w));
      return 0;
    case WM_MOUSEWHEEL:
      // Unhandled wheel turns go up to the parent.
      if ((w->style & WS_CHILD) != 0 && w->parent != nullptr)
        return Deliver(w->parent, message, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

intptr_t DialogProc(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CLOSE: {
      // The close box means Cancel; the command arrives through the queue.
      Window* cancel = nullptr;
      for (Window* c : w->children)
        if (c->id == IDCANCEL) cancel = c;
      g_queue.push_back({ToHandle(w), WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                         reinterpret_cast<intptr_t>(ToHandle(cancel))});
      return 0;
    }
    case WM_COMMAND:
    case WM_INITDIALOG:
      return 0;
    default:
      return DefaultProc(w, message, wParam, lParam);
  }
}

void ReplaceSelection(Window* w, const std::string& insert) {
  const int size = static_cast<int>(w->text.size());
  int start = std::clamp(std::min(w->selectionStart, w->selectionEnd), 0, size);
  int end = std::clamp(std::max(w->selectionStart, w->selectionEnd), 0, size);
  if (w->text.size() - static_cast<size_t>(end - start) + insert.size() > w->textLimit) return;
  w->text.replace(static_cast<size_t>(start), static_cast<size_t>(end - start), insert);
  w->selectionStart = w->selectionEnd = start + static_cast<int>(insert.size());
}

intptr_t EditProc(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case WM_CHAR: {
      const unsigned ch = static_cast<unsigned>(wParam) & 0xFF;
      if (ch == VK_BACK) {
        if (w->selectionStart == w->selectionEnd && w->selectionStart > 0) --w->selectionStart;
        ReplaceSelection(w, "");
      } else if (ch >= 0x20 && ch != 0x7F) {
        ReplaceSelection(w, std::string(1, static_cast<char>(ch)));
      }
      return 0;  // other control characters, the carriage return among them, do nothing
    }
    case WM_KEYDOWN:
    case WM_KEYUP:
      return 0;
    case WM_SETTEXT:
      DefaultProc(w, message, wParam, lParam);
      w->selectionStart = w->selectionEnd = 0;
      return 1;
    case EM_SETSEL: {
      const int size = static_cast<int>(w->text.size());
      const int start = static_cast<int>(static_cast<intptr_t>(wParam));
      const int end = static_cast<int>(lParam);
      if (start < 0) {
        w->selectionStart = w->selectionEnd;
      } else {
        w->selectionStart = std::min(start, size);
        w->selectionEnd = end < 0 ? size : std::min(end, size);
      }
      return 0;
    }
    case EM_LIMITTEXT:
      w->textLimit = wParam != 0 ? static_cast<uint32_t>(wParam) : 0x7FFFFFFE;
      return 0;
    case EM_GETLIMITTEXT:
      return static_cast<intptr_t>(w->textLimit);
    case WM_SETFOCUS:
      Notify(w, EN_SETFOCUS);
      return 0;
    case WM_KILLFOCUS:
      Notify(w, EN_KILLFOCUS);
      return 0;
    default:
      return DefaultProc(w, message, wParam, lParam);
  }
}

uint32_t ButtonType(const Window* w) { return w->style & BS_TYPEMASK; }

void CheckRadioInGroup(Window* w) {
  Window* parent = w->parent;
  if (parent == nullptr) return;
  auto& siblings = parent->children;
  auto self = std::find(siblings.begin(), siblings.end(), w);
  auto first = self;
  while (first != siblings.begin() && ((*first)->style & WS_GROUP) == 0) --first;
  for (auto it = first; it != siblings.end(); ++it) {
    if (it != first && ((*it)->style & WS_GROUP) != 0) break;
    if ((*it)->kind == WindowClass::Button && ButtonType(*it) == BS_AUTORADIOBUTTON)
      (*it)->check = (*it == w) ? BST_CHECKED : BST_UNCHECKED;
  }
}

intptr_t ButtonProc(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (message) {
    case BM_GETCHECK:
      return w->check;
    case BM_SETCHECK:
      if (ButtonType(w) != BS_PUSHBUTTON && ButtonType(w) != BS_GROUPBOX)
        w->check = static_cast<int>(wParam);
      return 0;
    case BM_CLICK:
      if (ButtonType(w) == BS_GROUPBOX) return 0;
      SetFocus(w);
      if (ButtonType(w) == BS_AUTOCHECKBOX)
        w->check = w->check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
      else if (ButtonType(w) == BS_AUTORADIOBUTTON)
        CheckRadioInGroup(w);
      Notify(w, BN_CLICKED);
      return 0;
    default:
      return DefaultProc(w, message, wParam, lParam);
  }
}

intptr_t ComboProc(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  const int count = static_cast<int>(w->items.size());
  const int index = static_cast<int>(static_cast<intptr_t>(wParam));
  const bool valid = index >= 0 && index < count;
  switch (message) {
    case CB_ADDSTRING:
      w->items.emplace_back(lParam != 0 ? reinterpret_cast<const char*>(lParam) : "", 0);
      return count;
    case CB_RESETCONTENT:
      w->items.clear();
      w->selection = -1;
      return 0;
    case CB_GETCOUNT:
      return count;
    case CB_SETITEMDATA:
      if (!valid) return CB_ERR;
      w->items[static_cast<size_t>(index)].second = lParam;
      return 1;
    case CB_GETITEMDATA:
      return valid ? w->items[static_cast<size_t>(index)].second : CB_ERR;
    case CB_SETCURSEL:
      w->selection = valid ? index : -1;
      return valid ? index : CB_ERR;
    case CB_GETCURSEL:
      return w->selection >= 0 ? w->selection : CB_ERR;
    case CB_GETLBTEXTLEN:
      return valid ? static_cast<intptr_t>(w->items[static_cast<size_t>(index)].first.size())
                   : CB_ERR;
    case CB_GETLBTEXT:
      if (!valid) return CB_ERR;
      return CopyText(w->items[static_cast<size_t>(index)].first,
                      reinterpret_cast<char*>(lParam), 1 << 30);
    case WM_GETTEXTLENGTH:
      return w->selection >= 0
                 ? static_cast<intptr_t>(w->items[static_cast<size_t>(w->selection)].first.size())
                 : 0;
    case WM_GETTEXT:
      return CopyText(w->selection >= 0 ? w->items[static_cast<size_t>(w->selection)].first
                                        : std::string(),
                      reinterpret_cast<char*>(lParam), static_cast<int>(wParam));
    default:
      return DefaultProc(w, message, wParam, lParam);
  }
}

intptr_t ClassProc(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  switch (w->kind) {
    case WindowClass::Dialog:
      return DialogProc(w, message, wParam, lParam);
    case WindowClass::Edit:
      return EditProc(w, message, wParam, lParam);
    case WindowClass::Button:
      return ButtonProc(w, message, wParam, lParam);
    case WindowClass::ComboBox:
      return ComboProc(w, message, wParam, lParam);
    default:
      return DefaultProc(w, message, wParam, lParam);
  }
}

Window* NewWindow(const char* className, const char* text, uint32_t style, uint32_t exStyle,
                  int x, int y, int width, int height, Window* parent, int id) {
  Window* w = new Window;
  w->kind = ClassOf(className);
  w->className = className != nullptr ? className : "";
  w->text = text != nullptr ? text : "";
  w->style = style;
  w->exStyle = exStyle;
  w->x = x;
  w->y = y;
  w->width = width;
  w->height = height;
  w->parent = parent;
  w->id = id;
  g_windows.insert(w);
  if (parent != nullptr) parent->children.push_back(w);
  return w;
}

// WM_NCCREATE and WM_CREATE; false (and the window gone) if either refuses.
bool Announce(Window* w) {
  if (Deliver(w, WM_NCCREATE, 0, 0) == 0 || Deliver(w, WM_CREATE, 0, 0) == -1) {
    platform::Destroy(ToHandle(w));
    return false;
  }
  return true;
}

}  // namespace

Window* FromHandle(HWND handle) {
  Window* w = reinterpret_cast<Window*>(handle);
  return g_windows.count(w) != 0 ? w : nullptr;
}

intptr_t Deliver(Window* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (w->hook != nullptr) return w->hook(w->hookObject, ToHandle(w), message, wParam, lParam);
  return ClassProc(w, message, wParam, lParam);
}

Window* Focus() { return g_focus; }

void SetFocus(Window* w) {
  if (w == g_focus) return;
  Window* old = g_focus;
  g_focus = w;
  if (old != nullptr) Deliver(old, WM_KILLFOCUS, reinterpret_cast<uintptr_t>(ToHandle(w)), 0);
  if (w != nullptr && g_focus == w)
    Deliver(w, WM_SETFOCUS, reinterpret_cast<uintptr_t>(ToHandle(old)), 0);
}

Window* NextTabItem(Window* dialog, Window* from) {
  auto& c = dialog->children;
  const size_t n = c.size();
  size_t start = std::find(c.begin(), c.end(), from) - c.begin();
  for (size_t step = 1; step <= n; ++step) {
    Window* candidate = c[(start + step) % n];
    if (candidate == from) continue;
    const uint32_t s = candidate->style;
    if ((s & WS_TABSTOP) != 0 && (s & WS_VISIBLE) != 0 && (s & WS_DISABLED) == 0)
      return candidate;
  }
  return nullptr;
}

int Pump() {
  int dispatched = 0;
  while (!g_queue.empty()) {
    const Posted m = g_queue.front();
    g_queue.pop_front();
    if (Window* w = FromHandle(m.hwnd)) {
      Deliver(w, m.message, m.wParam, m.lParam);
      ++dispatched;
    }
  }
  return dispatched;
}

}  // namespace headless

using headless::Deliver;
using headless::FromHandle;
using headless::ToHandle;
using headless::Window;

namespace platform {

bool Hook(HWND window, MessageHook hook, void* object) {
  Window* w = FromHandle(window);
  if (w == nullptr || w->hook != nullptr || hook == nullptr) return false;
  w->hook = hook;
  w->hookObject = object;
  return true;
}

void Unhook(HWND window) {
  if (Window* w = FromHandle(window)) {
    w->hook = nullptr;
    w->hookObject = nullptr;
  }
}

intptr_t CallPrevious(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Window* w = FromHandle(window);
  return w != nullptr ? headless::ClassProc(w, message, wParam, lParam) : 0;
}

HWND CreateHookedWindow(const WindowSpec& spec, MessageHook hook, void* object) {
  Window* parent = FromHandle(spec.parent);
  if (spec.parent != nullptr && parent == nullptr) return nullptr;
  Window* w = headless::NewWindow(spec.className, spec.text, spec.style, spec.exStyle, spec.x,
                                  spec.y, spec.width, spec.height, parent, spec.id);
  w->hook = hook;
  w->hookObject = object;
  return headless::Announce(w) ? ToHandle(w) : nullptr;
}

HWND CreateHookedDialog(void*, int, const DialogTemplate* t, HWND parentHandle,
                        MessageHook hook, void* object) {
  Window* parent = FromHandle(parentHandle);
  if (t == nullptr || (parentHandle != nullptr && parent == nullptr)) return nullptr;
  Window* dialog = headless::NewWindow("#32770", t->caption, t->style & ~WS_VISIBLE, t->exStyle,
                                       t->x, t->y, t->cx, t->cy, parent, 0);
  dialog->hook = hook;
  dialog->hookObject = object;
  if (!headless::Announce(dialog)) return nullptr;
  for (int i = 0; i < t->itemCount; ++i) {
    const DialogItemTemplate& item = t->items[i];
    Window* c = headless::NewWindow(item.className, item.text, item.style, item.exStyle, item.x,
                                    item.y, item.cx, item.cy, dialog, item.id);
    if (!headless::Announce(c)) {
      Destroy(ToHandle(dialog));
      return nullptr;
    }
  }
  HWND handle = ToHandle(dialog);
  Window* first = headless::NextTabItem(dialog, nullptr);
  if (Deliver(dialog, WM_INITDIALOG, reinterpret_cast<uintptr_t>(ToHandle(first)), 0) != 0 &&
      FromHandle(handle) != nullptr) {
    // As the platform does: the focus goes to the first control that takes it.
    if (Window* target = headless::NextTabItem(dialog, nullptr)) headless::SetFocus(target);
  }
  if (FromHandle(handle) == nullptr) return nullptr;
  if ((t->style & WS_VISIBLE) != 0) Show(handle, true);
  return handle;
}

bool Destroy(HWND window) {
  Window* w = FromHandle(window);
  if (w == nullptr || w->destroying) return false;
  w->destroying = true;
  if (headless::WithinOrIs(headless::g_focus, w)) headless::g_focus = nullptr;
  Deliver(w, WM_DESTROY, 0, 0);
  while (!w->children.empty()) {
    Window* child = w->children.back();
    if (!Destroy(ToHandle(child))) break;
  }
  Deliver(w, WM_NCDESTROY, 0, 0);
  if (w->parent != nullptr) {
    auto& siblings = w->parent->children;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), w), siblings.end());
  }
  auto& q = headless::g_queue;
  q.erase(std::remove_if(q.begin(), q.end(),
                         [window](const headless::Posted& m) { return m.hwnd == window; }),
          q.end());
  headless::g_windows.erase(w);
  delete w;
  return true;
}

// A modeless dialog that ends is hidden, not destroyed.
bool EndDialog(HWND dialog, intptr_t) {
  Window* w = FromHandle(dialog);
  if (w == nullptr || w->kind != headless::WindowClass::Dialog) return false;
  Show(dialog, false);
  return true;
}

bool IsWindow(HWND window) { return FromHandle(window) != nullptr; }

intptr_t Send(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  Window* w = FromHandle(window);
  return w != nullptr ? Deliver(w, message, wParam, lParam) : 0;
}

bool Post(HWND window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (FromHandle(window) == nullptr) return false;
  headless::g_queue.push_back({window, message, wParam, lParam});
  return true;
}

HWND Child(HWND dialog, int id) {
  Window* w = FromHandle(dialog);
  if (w == nullptr) return nullptr;
  for (Window* c : w->children)
    if (c->id == id) return ToHandle(c);
  return nullptr;
}

int ControlId(HWND window) {
  Window* w = FromHandle(window);
  return w != nullptr ? w->id : 0;
}

HWND Parent(HWND window) {
  Window* w = FromHandle(window);
  return w != nullptr ? ToHandle(w->parent) : nullptr;
}

bool SetText(HWND window, const char* text) {
  return Send(window, WM_SETTEXT, 0, reinterpret_cast<intptr_t>(text)) != 0;
}

int GetText(HWND window, char* buffer, int capacity) {
  if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
  return static_cast<int>(Send(window, WM_GETTEXT, static_cast<uintptr_t>(capacity),
                               reinterpret_cast<intptr_t>(buffer)));
}

bool Enable(HWND window, bool enable) {
  Window* w = FromHandle(window);
  if (w == nullptr) return false;
  const bool wasDisabled = (w->style & WS_DISABLED) != 0;
  if (enable) {
    w->style &= ~static_cast<uint32_t>(WS_DISABLED);
  } else {
    w->style |= WS_DISABLED;
    // A disabled window cannot keep the keyboard focus.
    if (headless::WithinOrIs(headless::g_focus, w)) headless::SetFocus(nullptr);
  }
  if (wasDisabled == enable && FromHandle(window) != nullptr)
    Deliver(w, WM_ENABLE, enable ? 1 : 0, 0);
  return wasDisabled;
}

bool IsEnabled(HWND window) {
  Window* w = FromHandle(window);
  return w != nullptr && (w->style & WS_DISABLED) == 0;
}

bool Show(HWND window, bool show) {
  Window* w = FromHandle(window);
  if (w == nullptr) return false;
  const bool wasVisible = (w->style & WS_VISIBLE) != 0;
  if (wasVisible != show) {
    if (show)
      w->style |= WS_VISIBLE;
    else
      w->style &= ~static_cast<uint32_t>(WS_VISIBLE);
    Deliver(w, WM_SHOWWINDOW, show ? 1 : 0, 0);
  }
  return wasVisible;
}

bool IsVisible(HWND window) {
  Window* w = FromHandle(window);
  if (w == nullptr) return false;
  for (; w != nullptr; w = w->parent)
    if ((w->style & WS_VISIBLE) == 0) return false;
  return true;
}

}  // namespace platform
