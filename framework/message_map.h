// Message maps: a class's table of the messages it handles, chained to its base's table.
// A window looks a message up from its own class towards the root and calls the first
// entry that matches; a message no table names gets default processing.
//
// The ON_ macros expand inside a member function of the class (BEGIN_MESSAGE_MAP), so the
// handlers may be protected or private. Use them in .cpp files after framework/win_defs.h.
#pragma once
#include <cstdint>

class CWnd;

struct AFX_MSGMAP_ENTRY {
  uint32_t nMessage;  // WM_COMMAND for command and notification entries
  uint32_t nCode;     // notification code (WM_COMMAND entries only)
  uint32_t nID;       // control identifier (WM_COMMAND entries only)
  intptr_t (*pfn)(CWnd* target, uintptr_t wParam, intptr_t lParam);
};

struct AFX_MSGMAP {
  const AFX_MSGMAP* (*pfnGetBaseMap)();
  const AFX_MSGMAP_ENTRY* lpEntries;  // ends with an entry whose pfn is null
};

#define DECLARE_MESSAGE_MAP()                       \
 protected:                                         \
  static const AFX_MSGMAP* GetThisMessageMap();     \
  const AFX_MSGMAP* GetMessageMap() const override;

#define BEGIN_MESSAGE_MAP(theClass, baseClass)                                   \
  const AFX_MSGMAP* theClass::GetMessageMap() const { return GetThisMessageMap(); } \
  const AFX_MSGMAP* theClass::GetThisMessageMap() {                              \
    typedef theClass ThisClass;                                                  \
    typedef baseClass TheBaseClass;                                              \
    static const AFX_MSGMAP_ENTRY _messageEntries[] = {
#define END_MESSAGE_MAP()                                                                \
  {0, 0, 0, nullptr}                                                                     \
  }                                                                                      \
  ;                                                                                      \
  static const AFX_MSGMAP messageMap = {&TheBaseClass::GetThisMessageMap, &_messageEntries[0]}; \
  return &messageMap;                                                                    \
  }

#define AFX_THIS(w) static_cast<ThisClass*>(w)

// int OnCreate(void* createStruct): -1 refuses the window.
#define ON_WM_CREATE()                                                            \
  {WM_CREATE, 0, 0, [](CWnd* w, uintptr_t, intptr_t l) -> intptr_t {             \
     return AFX_THIS(w)->OnCreate(reinterpret_cast<void*>(l));                    \
   }},
// void OnKillFocus(HWND newFocus)
#define ON_WM_KILLFOCUS()                                                         \
  {WM_KILLFOCUS, 0, 0, [](CWnd* w, uintptr_t p, intptr_t) -> intptr_t {          \
     AFX_THIS(w)->OnKillFocus(reinterpret_cast<HWND>(p));                         \
     return 0;                                                                    \
   }},
// intptr_t OnMouseWheel(uint32_t keys, short delta, int x, int y)
#define ON_WM_MOUSEWHEEL()                                                        \
  {WM_MOUSEWHEEL, 0, 0, [](CWnd* w, uintptr_t p, intptr_t l) -> intptr_t {       \
     return AFX_THIS(w)->OnMouseWheel(LOWORD(p), GET_WHEEL_DELTA_WPARAM(p),       \
                                      static_cast<short>(LOWORD(l)),              \
                                      static_cast<short>(HIWORD(l)));             \
   }},
// void OnClose()
#define ON_WM_CLOSE()                                                             \
  {WM_CLOSE, 0, 0, [](CWnd* w, uintptr_t, intptr_t) -> intptr_t {                \
     AFX_THIS(w)->OnClose();                                                      \
     return 0;                                                                    \
   }},
// intptr_t memberFxn(uintptr_t wParam, intptr_t lParam)
#define ON_MESSAGE(message, memberFxn)                                            \
  {static_cast<uint32_t>(message), 0, 0, [](CWnd* w, uintptr_t p, intptr_t l) -> intptr_t { \
     return AFX_THIS(w)->memberFxn(p, l);                                         \
   }},
// void memberFxn()
#define ON_CONTROL(code, id, memberFxn)                                                   \
  {WM_COMMAND, static_cast<uint32_t>(code), static_cast<uint32_t>(id),                   \
   [](CWnd* w, uintptr_t, intptr_t) -> intptr_t {                                         \
     AFX_THIS(w)->memberFxn();                                                            \
     return 0;                                                                            \
   }},
#define ON_COMMAND(id, memberFxn) ON_CONTROL(0, id, memberFxn)
#define ON_BN_CLICKED(id, memberFxn) ON_CONTROL(BN_CLICKED, id, memberFxn)
#define ON_CBN_SELCHANGE(id, memberFxn) ON_CONTROL(CBN_SELCHANGE, id, memberFxn)
#define ON_EN_KILLFOCUS(id, memberFxn) ON_CONTROL(EN_KILLFOCUS, id, memberFxn)
