// The host's descriptor of one pin's block in one Process call, and the flag values of pins.
#pragma once
#include <cstdint>

enum PinKind : uint32_t {
  PinKindVector = 1,
  PinKindPlayBuffer = 2,
  PinKindScalar = 256,
  PinKindUnnamed = 8192,
};
enum SampleFormat : uint32_t {
  SampleInteger32 = 4,
  SampleInteger16 = 8,
  SampleFloat32 = 32,
  SampleDouble64 = 64,
};
constexpr uint32_t kPinKindMask = 0x2103;
constexpr uint32_t kSampleFormatMask = 0xFC;

// [audio-thread] Valid for the length of one Process call. data is null when the pin has
// no block this time. PlayBuffer elements are doubles whatever the format bits say.
struct PinBuffer {
  void* data;
  uint32_t flags;     // PinKind bits OR SampleFormat bits of the pin
  uint32_t reserved;  // not read by the effect
  int32_t length;     // elements in the block
};
