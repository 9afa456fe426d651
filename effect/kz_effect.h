// KZEffect: the base class through whose 26 virtual slots the host drives an effect.
//
// The slot order and the member offsets are shared with a host built by another compiler
// (checked in abi_layout.h for the 32-bit build). Slot 0 is that compiler's deleting
// destructor: one thiscall slot taking a flags word (bit 0: free the memory) and returning
// the object. A C++ virtual destructor would take two slots here, so the C++ destructor is
// protected and non-virtual and the host ends an effect through Destroy.
//
// Threads: [main-thread] is the thread on which the host created the effect (its window
// runs there); [audio-thread] is the host's processing thread. The host never runs Process
// at the same time as construction, Start, Stop, HostValueChanged, SaveState, LoadState,
// destruction, or a pin change bracketed by BeginPinChange and EndPinChange.
#pragma once
#include <cstdint>

#include "effect/abi.h"
#include "effect/host_callback.h"
#include "effect/pin_buffer.h"

class KZEffect {
 public:
  // [main-thread] Stores the three values; asks nothing of the host.
  KZEffect(HostCallback callback, int32_t hostArg1, int32_t hostArg2);

  // Slot 0 [main-thread]: ends the object; frees its memory when bit 0 of flags is set.
  virtual KZEffect* KZ_THISCALL Destroy(uint32_t flags);
  // Slot 1 [main-thread]: writes the effect's name into a buffer of at least 12 bytes.
  virtual void KZ_STDCALL GetName(char* name);
  // Slot 2 [main-thread]: processing is about to begin.
  virtual void KZ_STDCALL Start();
  // Slot 3 [audio-thread]: one block per pin; status may be null. Returns 1.
  virtual int32_t KZ_STDCALL Process(PinBuffer** inputs, PinBuffer** outputs, void* status);
  // Slot 4 [main-thread]: processing has ended.
  virtual void KZ_STDCALL Stop();
  // Slot 5 [main-thread]: direction 0 input, 1 output. Base: false, nothing written.
  virtual bool KZ_STDCALL GetPinName(int32_t pin, int32_t direction, char* name);
  // Slots 6 to 9 [main-thread or audio-thread]: pass the host's answer back unchanged.
  virtual int32_t KZ_STDCALL GetInputCount();
  virtual int32_t KZ_STDCALL GetOutputCount();
  virtual int32_t KZ_STDCALL SetInputCount(int32_t count, PinFormat* format);
  virtual int32_t KZ_STDCALL SetOutputCount(int32_t count, PinFormat* format);
  // Slot 10: reserved, three words, no result.
  virtual void KZ_STDCALL Reserved10(uint32_t, uint32_t, uint32_t);
  // Slot 11: reserved, two words, returns 0.
  virtual int32_t KZ_STDCALL Reserved11(uint32_t, uint32_t);
  // Slot 12 [main-thread]: fills format for a pin. Base: 0, nothing written.
  virtual int32_t KZ_STDCALL GetPinFormat(int32_t pin, int32_t direction, PinFormat* format);
  // Slot 13 [main-thread]: the effect's settings window, or null.
  virtual WindowHandle KZ_STDCALL GetWindowHandle();
  // Slot 14: reserved, one word, returns 0.
  virtual int32_t KZ_STDCALL Reserved14(uint32_t);
  // Slot 15: reserved, seven words, returns 1.
  virtual int32_t KZ_STDCALL Reserved15(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t, uint32_t);
  // Slot 16: reserved, two words, returns 1.
  virtual int32_t KZ_STDCALL Reserved16(uint32_t, uint32_t);
  // Slot 17 [main-thread]: hand the settings to the host through WriteState requests.
  virtual void KZ_STDCALL SaveState();
  // Slot 18 [main-thread]: read the settings back through ReadState requests.
  virtual void KZ_STDCALL LoadState();
  // Slot 19: reserved, two words, no result.
  virtual void KZ_STDCALL Reserved19(uint32_t, uint32_t);
  // Slot 20 [main-thread]: a host value changed (identifier BlockLength = 1).
  virtual void KZ_STDCALL HostValueChanged(int32_t value, int32_t identifier);
  // Slot 21: reserved, three words, no result.
  virtual void KZ_STDCALL Reserved21(uint32_t, uint32_t, uint32_t);
  // Slot 22: reserved, three words, returns 0.
  virtual int32_t KZ_STDCALL Reserved22(uint32_t, uint32_t, uint32_t);
  // Slot 23: reserved, eleven words, returns 0.
  virtual int32_t KZ_STDCALL Reserved23(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t);
  // Slot 24: reserved, four words, returns 0.
  virtual int32_t KZ_STDCALL Reserved24(uint32_t, uint32_t, uint32_t, uint32_t);
  // Slot 25: reserved, no arguments, no result.
  virtual void KZ_STDCALL Reserved25();

  // Sends one request to the host through m_hostCallback.
  int32_t HostRequestCall(int32_t request, int32_t arg, void* ptr) {
    return m_hostCallback(this, request, arg, ptr);
  }

  // The host reads these through its own declaration of the object; the module reads only
  // m_hostCallback after construction.
  HostCallback m_hostCallback;
  uint32_t m_hostReserved[3];
  uint8_t m_hostFlag;
  int32_t m_hostArg1;
  int32_t m_hostWordA;
  int32_t m_hostWordB;
  int32_t m_hostArg2;
  int32_t m_hostWordC;

 protected:
  ~KZEffect() = default;
};
