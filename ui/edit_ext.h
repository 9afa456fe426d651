// CEditExt: the settings window's numeric edit field. It holds a number within
// [m_minimum, m_maximum]. Typed text is taken on Enter or on focus loss, and only when it
// differs from the text last taken; the wheel steps the value. A taken value is clamped,
// written back in normal form and announced to the parent with WM_EDITEXT_COMMIT, posted,
// never sent: the parent reads the text when the message arrives.
//
// Threads: [main-thread] only.
#pragma once
#include <cstdint>

#include "framework/controls.h"

// wParam: the field's control identifier; lParam: 0. Carries no value: read the text.
constexpr uint32_t WM_EDITEXT_COMMIT = 0x8001;

class CEditExt : public CEdit {
  DECLARE_DYNAMIC(CEditExt)
 public:
  static constexpr int kTextCapacity = 2048;  // characters with the terminator

  CEditExt();
  ~CEditExt() override;

  void SetMinimum(double value);
  // Lowers the shown value to the new bound when the text's integral part is above it,
  // and then posts WM_EDITEXT_COMMIT.
  void SetMaximum(double value);
  void SetAllowDecimals(uint8_t flag);
  void EnableWheel(uint8_t flag);
  // Sets the text without announcing it: the parent does not act on values it sets itself.
  void SetValueText(const char* text);

  char m_lastText[kTextCapacity];
  double m_maximum;
  double m_minimum;
  uint8_t m_allowDecimals;
  uint8_t m_wheelEnabled;

 protected:
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
  intptr_t OnMouseWheel(uint32_t keys, short delta, int x, int y);
  void OnKillFocus(HWND newFocus);
  int OnCreate(void* createStruct);
  DECLARE_MESSAGE_MAP()

 private:
  void Commit();
  void ShowValue(double value, bool hasPoint, int places);
  void PostCommit();
};
