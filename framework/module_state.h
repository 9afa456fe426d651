// Scoped module-state guard. On Windows it activates, for its lifetime, the activation
// context made once from the module's own manifest (resource 2), so that windows created
// or handed out inside the scope follow the module's manifest rather than the host's.
// Natively it does nothing.
#pragma once

class CModuleStateGuard {
 public:
  CModuleStateGuard();
  ~CModuleStateGuard();
  CModuleStateGuard(const CModuleStateGuard&) = delete;
  CModuleStateGuard& operator=(const CModuleStateGuard&) = delete;

  // True while the guard holds an active context (always false natively).
  bool active() const { return m_active; }

 private:
#if defined(_WIN32)
  unsigned long m_cookie = 0;
#endif
  bool m_active = false;
};

// The module that holds the framework: its HINSTANCE on Windows, null natively.
void* AfxGetResourceHandle();
