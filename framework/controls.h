// The platform's standard controls as framework classes: edit, combo box, button, static.
#pragma once
#include <cstdint>

#include "framework/window.h"

class CEdit : public CWnd {
  DECLARE_DYNAMIC(CEdit)
 public:
  // A new edit window of the platform's edit class; WS_CHILD is added to style.
  bool Create(uint32_t style, int x, int y, int width, int height, CWnd* parent, int id);
  uint32_t GetLimitText() const;
};

class CComboBox : public CWnd {
  DECLARE_DYNAMIC(CComboBox)
 public:
  int AddString(const char* text);  // index of the new item
  int SetItemData(int index, intptr_t data);
  intptr_t GetItemData(int index) const;  // CB_ERR for no such item
  int SetCurSel(int index);               // -1 clears the selection
  int GetCurSel() const;                  // CB_ERR when nothing is selected
};

class CButton : public CWnd {
  DECLARE_DYNAMIC(CButton)
 public:
  int GetCheck() const;  // BST_CHECKED or BST_UNCHECKED
};

class CStatic : public CWnd {
  DECLARE_DYNAMIC(CStatic)
};
