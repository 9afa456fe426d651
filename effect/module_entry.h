// The module's two exports, the only names the host looks up.
#pragma once
#include <cstdint>

#include "effect/kz_effect.h"

extern "C" {
// [any thread] Fills the effect's name (exactly 12 bytes), its code 95 and words 0, 1, 3
// and 4 of info; touches nothing else.
KZ_EXPORT void KZ_STDCALL GetInfoEffect(char* name, int32_t* code, int32_t* info);
// [main-thread] Creates one effect. The host must answer requests before this returns.
// Null when the effect cannot be had: if its own memory is missing, the host was asked
// nothing; if the construction fails later (no memory for the first couple, or the window
// system out of memory), the host has been sent SetInputPins (2, null) and SetOutputPins
// (1, null), and nothing else, and those are not undone.
KZ_EXPORT KZEffect* KZ_STDCALL LoadEffect(HostCallback callback, int32_t hostArg1,
                                          int32_t hostArg2);
}

typedef void(KZ_STDCALL* GetInfoEffectFn)(char* name, int32_t* code, int32_t* info);
typedef KZEffect*(KZ_STDCALL* LoadEffectFn)(HostCallback callback, int32_t hostArg1,
                                            int32_t hostArg2);
