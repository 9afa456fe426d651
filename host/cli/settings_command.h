// convolver-host settings: an effect's settings stream made through its window (couples
// added with "+") or restored from a file, shown and optionally saved.
#pragma once
#include <cstdint>
#include <string>

struct SettingsOptions {
  std::string modulePath;
  int32_t couples = 1;
  std::string settingsPath;
  std::string saveSettingsPath;
};

int RunSettings(const SettingsOptions& options);
