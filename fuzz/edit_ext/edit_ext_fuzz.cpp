// CEditExt with any bounds and flags, driven by any sequence of typed text, Enter, focus
// loss, wheel steps, bound changes and texts set by the owner. After every action the
// field's text keeps to its limit and its last taken text to its 2048 bytes; every value
// the field takes is written back in fewer than 2048 characters and reads back as a
// number within the bounds (up to the rounding of the places shown); and the parent hears
// only WM_EDITEXT_COMMIT with the field's identifier and lParam 0.
//
// Input: byte 0 flags (bit 0 decimals, bit 1 wheel), bytes 1 and 2 the bounds, then one
// action per byte followed by its operands.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framework/controls.h"
#include "framework/user_actions.h"
#include "framework/win_defs.h"
#include "ui/edit_ext.h"

namespace {

constexpr int kFieldId = 6011;

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

class Parent : public CWnd {
 public:
  int commits = 0;

 protected:
  intptr_t WindowProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    if (message == WM_EDITEXT_COMMIT) {
      Require(wParam == kFieldId && lParam == 0);
      ++commits;
    }
    return CWnd::WindowProc(message, wParam, lParam);
  }
};

const double kValues[] = {0.0,    1.0,    -1.0,  3.0,          2.5,           -2.5,     1000.0,
                          1e-300, 1e15,   1e300, -1e300,       DBL_MAX,       -DBL_MAX, 0.125,
                          7.0,    4095.0, -0.5,  2147483648.0, -2147483649.0, 99.99};
constexpr size_t kValueCount = sizeof(kValues) / sizeof(kValues[0]);

class Input {
 public:
  Input(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool More() const { return m_pos < m_size; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  double Value() { return kValues[Byte() % kValueCount]; }
  std::string Text(size_t length) {
    std::string text;
    while (text.size() < length && More()) text.push_back(char(Byte()));
    return text;
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// Places shown after the point, for the rounding allowance of a check.
int PlacesShown(const std::string& text) {
  const size_t point = text.find('.');
  return point == std::string::npos ? 0 : int(text.size() - point - 1);
}

void RequireWithinBounds(const CEditExt& field, const std::string& text) {
  const double shown = std::strtod(text.c_str(), nullptr);
  Require(std::isfinite(shown));
  const double low = field.m_minimum, high = field.m_maximum;
  const double allowance = 0.5 * std::pow(10.0, -PlacesShown(text)) + 1e-12 * std::fabs(shown);
  if (high < low) {
    Require(std::fabs(shown - low) <= allowance + 1e-12 * std::fabs(low));
    return;
  }
  Require(shown >= low - allowance && shown <= high + allowance);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Parent parent;
  CEditExt field;
  CEdit other;
  Require(parent.CreateEx(0, "Static", "", WS_POPUP, 0, 0, 300, 200, nullptr, 0));
  Require(field.Create(WS_VISIBLE | WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, 10, 10, 200, 24,
                       &parent, kFieldId));
  Require(other.Create(WS_VISIBLE | WS_BORDER | WS_TABSTOP, 10, 50, 200, 24, &parent, 6012));
  const uint8_t flags = in.Byte();
  field.SetAllowDecimals(flags & 1);
  field.EnableWheel((flags >> 1) & 1);
  field.SetMinimum(in.Value());
  field.SetMaximum(in.Value());
  user_actions::PumpMessages();

  while (in.More()) {
    const uint8_t action = in.Byte();
    bool taking = false;  // the action commits a value that must lie within the bounds
    switch (action % 8) {
      case 0: user_actions::TypeText(field.m_hWnd, in.Text(in.Byte() % 48).c_str()); break;
      case 1: {
        // A long run of one character after a short start, for the length limits.
        std::string text = in.Text(in.Byte() % 8);
        text.append(size_t(in.Byte()) * 16, char('0' + in.Byte() % 10));
        user_actions::TypeText(field.m_hWnd, text.c_str());
        break;
      }
      case 2:
        user_actions::PressEnter(field.m_hWnd);
        taking = true;
        break;
      case 3:
        user_actions::MoveFocusAway(field.m_hWnd);
        taking = true;
        break;
      case 4: {
        const int delta = int16_t(in.Byte() | in.Byte() << 8);
        user_actions::TurnWheel(field.m_hWnd, delta);
        taking = field.m_wheelEnabled != 0;
        break;
      }
      case 5: field.SetMaximum(in.Value()); break;
      case 6: field.SetMinimum(in.Value()); break;
      default: field.SetValueText(in.Text(in.Byte() % 24).c_str()); break;
    }
    const int before = parent.commits;
    user_actions::PumpMessages();
    const std::string text = user_actions::Text(field.m_hWnd);
    // The field's own window limits typing to 2048 characters; what it writes back fits
    // its last-taken text with the terminator.
    Require(text.size() <= size_t(CEditExt::kTextCapacity));
    Require(std::memchr(field.m_lastText, 0, sizeof field.m_lastText) != nullptr);
    if (taking && parent.commits > before) {
      Require(text.size() < size_t(CEditExt::kTextCapacity));
      Require(text == field.m_lastText);
      RequireWithinBounds(field, text);
    }
  }
  return 0;
}
