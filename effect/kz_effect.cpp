/*
 * Gives each slot of the host's table a default, so a derived effect overrides only what it
 * supports. Most defaults do nothing or return a fixed answer; the four pin-count methods go
 * through HostRequestCall to the callback stored at construction, and no count is kept here.
 */
#include "effect/kz_effect.h"

#include <new>

#include "effect/abi_layout.h"

KZEffect::KZEffect(HostCallback callback, int32_t hostArg1, int32_t hostArg2)
    : m_hostCallback(callback),
      m_hostFlag(0),
      m_hostArg1(hostArg1),
      m_hostWordA(0),
      m_hostWordB(0),
      m_hostArg2(hostArg2),
      m_hostWordC(2) {}

KZEffect* KZ_THISCALL KZEffect::Destroy(uint32_t flags) {
  // The destructor is not virtual, so this qualified call ends only the base part; a derived class
  // with members to release must override Destroy, as PlugIn does.
  this->KZEffect::~KZEffect();
  // The object has already ended, so only raw memory is freed: flags 1 or 3 free it, 0 or 2 leave
  // it to the caller.
  if (flags & 1) ::operator delete(static_cast<void*>(this));
  return this;
}

void KZ_STDCALL KZEffect::GetName(char*) {}
void KZ_STDCALL KZEffect::Start() {}
int32_t KZ_STDCALL KZEffect::Process(PinBuffer**, PinBuffer**, void*) { return 1; }
void KZ_STDCALL KZEffect::Stop() {}
bool KZ_STDCALL KZEffect::GetPinName(int32_t, int32_t, char*) { return false; }

int32_t KZ_STDCALL KZEffect::GetInputCount() {
  return HostRequestCall(QueryInputPins, 0, nullptr);
}
int32_t KZ_STDCALL KZEffect::GetOutputCount() {
  return HostRequestCall(QueryOutputPins, 0, nullptr);
}
int32_t KZ_STDCALL KZEffect::SetInputCount(int32_t count, PinFormat* format) {
  // The count is the total wanted, not an increment.
  return HostRequestCall(SetInputPins, count, format);
}
int32_t KZ_STDCALL KZEffect::SetOutputCount(int32_t count, PinFormat* format) {
  return HostRequestCall(SetOutputPins, count, format);
}

void KZ_STDCALL KZEffect::Reserved10(uint32_t, uint32_t, uint32_t) {}
int32_t KZ_STDCALL KZEffect::Reserved11(uint32_t, uint32_t) { return 0; }
// PlugIn also returns 0 after filling an input's format, so 0 alone does not mean nothing was
// written.
int32_t KZ_STDCALL KZEffect::GetPinFormat(int32_t, int32_t, PinFormat*) { return 0; }
WindowHandle KZ_STDCALL KZEffect::GetWindowHandle() { return nullptr; }
int32_t KZ_STDCALL KZEffect::Reserved14(uint32_t) { return 0; }
// Under 32-bit stdcall the callee pops its arguments, so even unused words must stay declared:
// seven here, 28 bytes.
int32_t KZ_STDCALL KZEffect::Reserved15(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t, uint32_t) {
  return 1;
}
int32_t KZ_STDCALL KZEffect::Reserved16(uint32_t, uint32_t) { return 1; }
void KZ_STDCALL KZEffect::SaveState() {}
void KZ_STDCALL KZEffect::LoadState() {}
void KZ_STDCALL KZEffect::Reserved19(uint32_t, uint32_t) {}
void KZ_STDCALL KZEffect::HostValueChanged(int32_t, int32_t) {}
void KZ_STDCALL KZEffect::Reserved21(uint32_t, uint32_t, uint32_t) {}
int32_t KZ_STDCALL KZEffect::Reserved22(uint32_t, uint32_t, uint32_t) { return 0; }
int32_t KZ_STDCALL KZEffect::Reserved23(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                                        uint32_t) {
  return 0;
}
int32_t KZ_STDCALL KZEffect::Reserved24(uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
void KZ_STDCALL KZEffect::Reserved25() {}
