// Numbers as the settings window reads them from text: the longest leading decimal number,
// 0 for text that does not begin with one. The decimal separator is '.'.
#pragma once
#include <cstdint>

// Leading blanks, optional sign, digits, optional point and digits, optional exponent.
double ReadValueText(const char* text);
// Leading blanks, optional sign, digits; saturates at the 32-bit bounds.
int32_t ReadIntegerText(const char* text);
// Places after the first '.' among text[0..length-1]: every character after it counts,
// digits or not. False when that part of the text has no point.
bool CountPlacesAfterPoint(const char* text, int length, int* places);
