#include "effect/module_entry.h"

#include <cstring>
#include <new>

#include "effect/plugin.h"
#include "engine/allocation_faults.h"
#include "framework/module_state.h"

extern "C" KZ_EXPORT void KZ_STDCALL GetInfoEffect(char* name, int32_t* code, int32_t* info) {
  std::strncpy(name, "Convolver", 12);
  *code = 95;
  info[0] = 2;
  info[1] = 1;
  info[3] = 7;
  info[4] = 1;
}

extern "C" KZ_EXPORT KZEffect* KZ_STDCALL LoadEffect(HostCallback callback, int32_t hostArg1,
                                                     int32_t hostArg2) {
  CModuleStateGuard guard;
  void* memory =
      AllocationShouldFail() ? nullptr : ::operator new(sizeof(PlugIn), std::nothrow);
  if (memory == nullptr) return nullptr;
  PlugIn* effect = nullptr;
  try {
    effect = new (memory) PlugIn(callback, hostArg1, hostArg2);
  } catch (...) {
    // No exception crosses the boundary: a construction that throws (out of memory in the
    // window system) is an effect that cannot be had.
    ::operator delete(memory);
    return nullptr;
  }
  // An effect always holds a couple; without memory for the first one there is no effect.
  if (effect->m_couples == nullptr) {
    effect->Destroy(1);
    return nullptr;
  }
  return effect;
}
