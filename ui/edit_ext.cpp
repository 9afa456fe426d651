/*
 * Implements a numeric edit field that takes typed text on Enter or focus loss and steps its value
 * with the wheel. Both paths parse the text, count its decimal places and meet in ShowValue, which
 * clamps, rewrites the text and posts the commit. m_lastText holds the text last taken, and
 * comparing against it keeps an unchanged field silent. Code that changes the text must therefore
 * update m_lastText as well.
 */
#include "ui/edit_ext.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "framework/win_defs.h"
#include "ui/number_text.h"

// The header spells the number out, and this stops the build if it drifts from WM_APP + 1.
static_assert(WM_EDITEXT_COMMIT == WM_APP + 1, "the field's private message");

IMPLEMENT_DYNAMIC(CEditExt, CEdit)

BEGIN_MESSAGE_MAP(CEditExt, CEdit)
ON_WM_MOUSEWHEEL()
ON_WM_KILLFOCUS()
ON_WM_CREATE()
END_MESSAGE_MAP()

namespace {

// Keeps at most kTextCapacity - 1 characters and always terminates the copy.
void CopyBounded(char* to, const char* from) {
  const size_t n = strnlen(from, CEditExt::kTextCapacity - 1);
  std::memcpy(to, from, n);
  to[n] = '\0';
}

// 10^places by repeated squaring; 1 for 0 places.
double PowerOfTen(int places) {
  // For 5 places, binary 101, the loop multiplies in 10 and then 10^4, giving 10^5.
  double result = 1.0;
  double base = 10.0;
  for (unsigned n = static_cast<unsigned>(places); n != 0; n >>= 1) {
    if ((n & 1) != 0) result *= base;
    base *= base;
  }
  return result;
}

// Writes value with places digits after the point, or with none, into a buffer of
// kTextCapacity. Places are given up, from the last, until the text fits.
void FormatValue(double value, bool withPlaces, int places, char* out) {
  if (!withPlaces) {
    std::snprintf(out, CEditExt::kTextCapacity, "%1.f", value);
    return;
  }
  char format[32];
  for (;;) {
    std::snprintf(format, sizeof format, "%%1.%df", places);
    const int length = std::snprintf(nullptr, 0, format, value);
    if (length < CEditExt::kTextCapacity || places == 0) break;
    // With 10 places and a length of 2050, the excess over 2047 is 3, so 7 places remain and the
    // text just fits.
    const int excess = length - (CEditExt::kTextCapacity - 1);
    places = excess < places ? places - excess : 0;
  }
  std::snprintf(out, CEditExt::kTextCapacity, format, value);
}

}  // namespace

CEditExt::CEditExt()
    : m_lastText{}, m_maximum(DBL_MAX), m_minimum(-DBL_MAX), m_allowDecimals(1),
      m_wheelEnabled(1) {}

CEditExt::~CEditExt() = default;

void CEditExt::SetMinimum(double value) { m_minimum = value; }

void CEditExt::SetMaximum(double value) {
  m_maximum = value;
  if (m_hWnd == nullptr) return;
  char text[kTextCapacity];
  GetWindowText(text, kTextCapacity);
  if (static_cast<double>(ReadIntegerText(text)) <= value) return;
  char shown[kTextCapacity];
  std::snprintf(shown, sizeof shown, m_allowDecimals != 0 ? "%f" : "%1.f", value);
  SetWindowText(shown);
  // Remembering the lowered text keeps a later focus loss from taking it for an edit and posting
  // again.
  CopyBounded(m_lastText, shown);
  PostCommit();
}

void CEditExt::SetAllowDecimals(uint8_t flag) { m_allowDecimals = flag; }
void CEditExt::EnableWheel(uint8_t flag) { m_wheelEnabled = flag; }

void CEditExt::SetValueText(const char* text) {
  if (m_hWnd != nullptr) SetWindowText(text);
  CopyBounded(m_lastText, text);
}

intptr_t CEditExt::WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  // The carriage return would reach the edit control as a character; it is not one.
  if (message == WM_CHAR && wParam == 13) return 0;
  if (message == WM_KEYDOWN && wParam == VK_RETURN) {
    Commit();
    return 1;
  }
  return CEdit::WindowProc(message, wParam, lParam);
}

intptr_t CEditExt::OnMouseWheel(uint32_t, short delta, int, int) {
  if (m_wheelEnabled != 0) {
    // Starts from the text as it stands, so typing not yet committed is taken along by the wheel
    // step.
    const int length = GetWindowText(m_lastText, kTextCapacity);
    int places = 0;
    const bool hasPoint = CountPlacesAfterPoint(m_lastText, length, &places);
    double value = ReadValueText(m_lastText);
    if (hasPoint && m_allowDecimals != 0) {
      const double unit = 1.0 / PowerOfTen(places);
      const double notchStep = unit / 120.0;
      const double relativeStep = std::fabs(value * 0.0001);
      // A notch is a delta of 120. From "0.50" it adds one unit of the last place, giving 0.51;
      // from "500.00" the relative step of 0.05 is larger and gives 506.00.
      value += delta * (notchStep >= relativeStep ? notchStep : relativeStep);
    } else {
      // Integer division: a delta of 240 adds 2, and one below a full notch adds 0.
      value += delta / 120;
    }
    ShowValue(value, hasPoint, places);
  }
  return Default();
}

void CEditExt::OnKillFocus(HWND) {
  // The default handling comes first, so the parent's focus notification sees the text as typed,
  // before Commit rewrites it.
  Default();
  Commit();
}

int CEditExt::OnCreate(void*) {
  if (Default() == -1) return -1;
  SendMessage(EM_LIMITTEXT, kTextCapacity, 0);
  return 0;
}

void CEditExt::Commit() {
  char text[kTextCapacity];
  GetWindowText(text, kTextCapacity);
  if (std::strcmp(text, m_lastText) == 0) return;
  const int length = GetWindowText(m_lastText, kTextCapacity);
  int places = 0;
  const bool hasPoint = CountPlacesAfterPoint(m_lastText, length, &places);
  ShowValue(ReadValueText(m_lastText), hasPoint, places);
}

void CEditExt::ShowValue(double value, bool hasPoint, int places) {
  // A wheel step on an infinite value can give no number at all: taken as 0, like text.
  if (std::isnan(value)) value = 0.0;
  if (value > m_maximum) value = m_maximum;
  // Applied after the maximum, so the minimum wins if the two bounds ever cross.
  if (value < m_minimum) value = m_minimum;
  char text[kTextCapacity];
  FormatValue(value, hasPoint && m_allowDecimals != 0, places, text);
  SetWindowText(text);
  // Reads back what the control really holds, so the next Commit compares like with like.
  GetWindowText(m_lastText, kTextCapacity);
  PostCommit();
}

void CEditExt::PostCommit() {
  platform::Post(GetParent(), WM_EDITEXT_COMMIT, static_cast<uintptr_t>(GetDlgCtrlID()), 0);
}
