#include "effect/module_entry.h"

#include <cstring>
#include <new>

#include "effect/plugin.h"
#include "framework/module_state.h"
#include "support/allocation_faults.h"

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
  try {
    return new (memory) PlugIn(callback, hostArg1, hostArg2);
  } catch (...) {
    // No exception crosses the boundary. A construction that fails (no memory for the
    // first couple, or the window system out of memory) is an effect that cannot be had;
    // the pins it had asked for are not asked back, since the host never sees the effect.
    ::operator delete(memory);
    return nullptr;
  }
}
