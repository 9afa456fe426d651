// The host's single service entry for an effect, and the pin format record it exchanges.
#pragma once
#include <cstdint>

#include "effect/abi.h"

class KZEffect;

// Request codes of HostCallback. Only the answers of GetHostValue, QueryInputPins and
// QueryOutputPins carry meaning; the effect ignores every other answer.
enum HostRequest : int32_t {
  SetInputPins = 2,      // arg: input count; ptr: PinFormat for new pins, or null
  SetOutputPins = 3,     // arg: output count; ptr: as for SetInputPins
  SetInputFormat = 6,    // arg: input index; ptr: PinFormat
  SetOutputFormat = 7,   // arg: output index; ptr: PinFormat
  GetInputFormat = 8,    // arg: input index; ptr: PinFormat that the host fills (flags, length)
  GetOutputFormat = 9,   // arg: output index; ptr: PinFormat that the host fills (flags)
  GetHostValue = 11,     // arg: 0; ptr: the identifier itself (BlockLength), not a pointer
  WriteState = 13,       // arg: byte count; ptr: bytes, stored after those written before
  ReadState = 14,        // arg: byte count; ptr: area filled with the next stored bytes
  QueryInputPins = 129,  // answer: number of inputs
  QueryOutputPins = 130, // answer: number of outputs
  BeginPinChange = 131,  // from here until EndPinChange the host runs no Process
  EndPinChange = 132,
};

// Identifier of GetHostValue and of KZEffect::HostValueChanged.
enum HostValue : int32_t { BlockLength = 1 };

// [any thread the host chose for the calling operation] The host answers every request,
// including those made while LoadEffect is still constructing the effect (the host has not
// seen the effect pointer yet then).
typedef int32_t(KZ_STDCALL* HostCallback)(KZEffect* effect, int32_t request, int32_t arg,
                                          void* ptr);

// Pin format record: every caller reserves all 60 bytes; little-endian.
struct PinFormat {
  uint32_t reserved;      // not interpreted
  uint32_t flags;         // PinKind bits OR SampleFormat bits
  uint8_t reservedByte;   // GetPinFormat writes 0
  uint8_t padding[3];
  int32_t length;         // elements per block
  int32_t length2;        // written equal to length, never read
  uint8_t unused[40];     // not interpreted
};
