/*
 * Turns a pin's flag word into a line of text by decoding its kind and its sample format
 * separately and closing with the raw value in hexadecimal.
 */
#include "host/cli/pin_text.h"

#include <cstdio>

#include "effect/pin_buffer.h"

std::string DescribePinFlags(uint32_t flags) {
  std::string text;
  switch (flags & kPinKindMask) {
    case PinKindVector: text = "Vector"; break;
    case PinKindPlayBuffer: text = "PlayBuffer"; break;
    case PinKindScalar: text = "Scalar"; break;
    case PinKindUnnamed: text = "kind 8192"; break;
    default: text = "kind " + std::to_string(flags & kPinKindMask); break;
  }
  switch (flags & kSampleFormatMask) {
    case 0: break;
    case SampleInteger32: text += ", Integer 32bit"; break;
    case SampleInteger16: text += ", Integer 16bit"; break;
    case SampleFloat32: text += ", Float 32bit"; break;
    case SampleDouble64: text += ", Double 64bit"; break;
    // A format not listed above is kept as its number, while a zero field adds nothing to the
    // text.
    default: text += ", format " + std::to_string(flags & kSampleFormatMask); break;
  }
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%X", unsigned(flags));
  return text + " (flags " + hex + ")";
}
