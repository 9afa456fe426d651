// Loads an effect module file and finds its two exports, as the host application does.
#pragma once
#include <string>

#include "effect/module_entry.h"

class LoadedModule {
 public:
  LoadedModule() = default;
  ~LoadedModule();
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  // False with a one-line reason in *error when the file cannot be loaded or lacks an export.
  bool Open(const std::string& path, std::string* error);
  void Close();

  GetInfoEffectFn getInfoEffect = nullptr;
  LoadEffectFn loadEffect = nullptr;

 private:
  void* m_handle = nullptr;
};

// The module built beside the running program (Convolver.dll or Convolver.so).
std::string DefaultModulePath();
