#include "framework/module_state.h"

#if defined(_WIN32)
#include <windows.h>

namespace {
HMODULE ModuleOfThisCode() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                         GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&ModuleOfThisCode), &module);
  return module;
}

// Made once, kept for the life of the module.
HANDLE ModuleActivationContext() {
  static HANDLE context = [] {
    ACTCTXA request = {};
    request.cbSize = sizeof(request);
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.hModule = ModuleOfThisCode();
    request.lpResourceName = MAKEINTRESOURCEA(2);
    return CreateActCtxA(&request);
  }();
  return context;
}
}  // namespace

CModuleStateGuard::CModuleStateGuard() {
  HANDLE context = ModuleActivationContext();
  ULONG_PTR cookie = 0;
  if (context != INVALID_HANDLE_VALUE && ActivateActCtx(context, &cookie)) {
    m_cookie = static_cast<unsigned long>(cookie);
    m_active = true;
  }
}

CModuleStateGuard::~CModuleStateGuard() {
  if (m_active) DeactivateActCtx(0, static_cast<ULONG_PTR>(m_cookie));
}

void* AfxGetResourceHandle() { return ModuleOfThisCode(); }

#else

CModuleStateGuard::CModuleStateGuard() {}
CModuleStateGuard::~CModuleStateGuard() {}
void* AfxGetResourceHandle() { return nullptr; }

#endif
