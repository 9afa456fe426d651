/*
 * Turns the controls' methods into window messages, so the limit text, items, selection and check
 * state live in the window and not in these objects. Each query therefore asks the window afresh.
 */
#include "framework/controls.h"

#include "framework/win_defs.h"

IMPLEMENT_DYNAMIC(CEdit, CWnd)
IMPLEMENT_DYNAMIC(CComboBox, CWnd)
IMPLEMENT_DYNAMIC(CButton, CWnd)
IMPLEMENT_DYNAMIC(CStatic, CWnd)

bool CEdit::Create(uint32_t style, int x, int y, int width, int height, CWnd* parent, int id) {
  // WS_CHILD is combined with the caller's style by OR, so passing it as well changes nothing.
  return CreateEx(0, "Edit", "", style | WS_CHILD, x, y, width, height,
                  parent != nullptr ? parent->m_hWnd : nullptr, id);
}

uint32_t CEdit::GetLimitText() const {
  return static_cast<uint32_t>(SendMessage(EM_GETLIMITTEXT, 0, 0));
}

int CComboBox::AddString(const char* text) {
  return static_cast<int>(SendMessage(CB_ADDSTRING, 0, reinterpret_cast<intptr_t>(text)));
}
int CComboBox::SetItemData(int index, intptr_t data) {
  return static_cast<int>(SendMessage(CB_SETITEMDATA, static_cast<uintptr_t>(index), data));
}
// The result is not narrowed to int, so data as wide as a pointer comes back whole.
intptr_t CComboBox::GetItemData(int index) const {
  return SendMessage(CB_GETITEMDATA, static_cast<uintptr_t>(index), 0);
}
int CComboBox::SetCurSel(int index) {
  return static_cast<int>(SendMessage(CB_SETCURSEL, static_cast<uintptr_t>(index), 0));
}
int CComboBox::GetCurSel() const { return static_cast<int>(SendMessage(CB_GETCURSEL, 0, 0)); }

int CButton::GetCheck() const { return static_cast<int>(SendMessage(BM_GETCHECK, 0, 0)); }
