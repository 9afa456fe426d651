/*
 * Parses the leading number of a text by hand, as a double or a saturated 32-bit integer, and
 * counts the places after its point. Parsing stops at the first character that does not fit, so
 * "300.7" read as an integer is 300.
 */
#include "ui/number_text.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {
bool IsBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

double ReadValueText(const char* text) {
  const char* p = text;
  while (IsBlank(*p)) ++p;
  const char* start = p;
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  while (IsDigit(*p)) ++p, ++digits;
  if (*p == '.') {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  // Covers text such as "-." or "abc", where no digit was found.
  if (digits == 0) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    // The exponent counts only if it has a digit: "2e+3" is 2000, but "2e" is 2.
    if (IsDigit(*q)) {
      while (IsDigit(*q)) ++q;
      p = q;
    }
  }
  // Only the decimal number itself reaches strtod, never hexadecimal or "inf" text.
  const std::string number(start, static_cast<size_t>(p - start));
  return std::strtod(number.c_str(), nullptr);
}

int32_t ReadIntegerText(const char* text) {
  const char* p = text;
  while (IsBlank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t value = 0;
  for (; IsDigit(*p); ++p) {
    value = value * 10 + (*p - '0');
    // Capping at 2^31 on each digit prevents overflow, and negating the cap gives exactly the
    // lowest 32-bit value.
    if (value > INT64_C(2147483648)) value = INT64_C(2147483648);
  }
  if (negative) value = -value;
  if (value > INT32_MAX) value = INT32_MAX;
  return static_cast<int32_t>(value);
}

bool CountPlacesAfterPoint(const char* text, int length, int* places) {
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    if (text[i] == '.') {
      // For "12.50" the point is at 2, so 5 - 2 - 1 = 2 places.
      const int d = static_cast<int>(std::strlen(text)) - i - 1;
      *places = d > 0 ? d : 0;
      return true;
    }
  }
  *places = 0;
  return false;
}
