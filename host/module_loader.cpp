/*
 * Loads a shared library at run time and looks up two functions in it by name, with one
 * implementation for Windows and one for systems with dlopen. A successful open leaves the handle
 * and both function pointers set, and a failed one leaves all three null. Pointers copied out of
 * the object must not be called after it is closed or destroyed.
 */
#include "host/module_loader.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#endif

LoadedModule::~LoadedModule() { Close(); }

#if defined(_WIN32)
bool LoadedModule::Open(const std::string& path, std::string* error) {
  Close();
  HMODULE module = LoadLibraryA(path.c_str());
  if (module == nullptr) {
    *error = "cannot load module " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  m_handle = module;
  getInfoEffect = reinterpret_cast<GetInfoEffectFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "GetInfoEffect")));
  loadEffect = reinterpret_cast<LoadEffectFn>(
      reinterpret_cast<void*>(GetProcAddress(module, "LoadEffect")));
  if (getInfoEffect == nullptr || loadEffect == nullptr) {
    *error = "module " + path + " does not export LoadEffect and GetInfoEffect";
    Close();
    return false;
  }
  return true;
}

void LoadedModule::Close() {
  if (m_handle != nullptr) FreeLibrary(static_cast<HMODULE>(m_handle));
  m_handle = nullptr;
  getInfoEffect = nullptr;
  loadEffect = nullptr;
}

std::string DefaultModulePath() {
  char path[MAX_PATH] = {};
  DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string self(path, length);
  const size_t slash = self.find_last_of("\\/");
  return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) +
         "Convolver.dll";
}
#else
bool LoadedModule::Open(const std::string& path, std::string* error) {
  // Whatever was open is given up first, so a failed Open also ends the use of the earlier module.
  Close();
  // RTLD_NOW makes an unresolved symbol fail here instead of at its first call; RTLD_LOCAL keeps
  // the module's symbols from serving libraries loaded later.
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    const char* reason = dlerror();
    *error = "cannot load module " + path + (reason ? std::string(": ") + reason : "");
    return false;
  }
  m_handle = handle;
  getInfoEffect = reinterpret_cast<GetInfoEffectFn>(dlsym(handle, "GetInfoEffect"));
  loadEffect = reinterpret_cast<LoadEffectFn>(dlsym(handle, "LoadEffect"));
  if (getInfoEffect == nullptr || loadEffect == nullptr) {
    *error = "module " + path + " does not export LoadEffect and GetInfoEffect";
    Close();
    return false;
  }
  return true;
}

void LoadedModule::Close() {
  if (m_handle != nullptr) dlclose(m_handle);
  m_handle = nullptr;
  getInfoEffect = nullptr;
  loadEffect = nullptr;
}

std::string DefaultModulePath() {
  char path[PATH_MAX] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof(path) - 1);
  // readlink adds no terminating zero and returns -1 on failure, hence the explicit length; a
  // failure gives "./Convolver.so", whose slash makes dlopen take it as a path.
  std::string self(path, length > 0 ? size_t(length) : 0);
  const size_t slash = self.find_last_of('/');
  return (slash == std::string::npos ? std::string("./") : self.substr(0, slash + 1)) +
         "Convolver.so";
}
#endif
