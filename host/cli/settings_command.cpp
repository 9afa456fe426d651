/*
 * Makes or restores an effect's settings, prints what the effect then saves, and writes those
 * bytes to a file when asked.
 */
#include "host/cli/settings_command.h"

#include <iostream>

#include "host/cli/cli_error.h"
#include "host/cli/effect_host.h"
#include "host/cli/replacing_file.h"
#include "host/cli/settings_file.h"

int RunSettings(const SettingsOptions& options) {
  SettingsStream restored;
  // Read before the host is created, so a refused file is reported first.
  if (!options.settingsPath.empty()) restored = ReadSettingsFile(options.settingsPath);
  EffectHost host(options.modulePath, 1024);
  if (!options.settingsPath.empty())
    host.RestoreSettings(restored);
  else
    host.AddCouples(options.couples);

  const std::vector<uint8_t> bytes = host.SaveSettings();
  // A stream that fails to parse throws here, before anything is printed or written.
  const SettingsStream saved = ParseEffectSettings(bytes);
  std::cout << DescribeSettings(saved);
  if (!options.saveSettingsPath.empty()) {
    ReplacingFile file(options.saveSettingsPath);
    WriteBytes(file, bytes.data(), bytes.size());
    file.Commit();
    std::cout << "saved        " << options.saveSettingsPath << " (" << bytes.size()
              << " bytes)\n";
  }
  return kExitOk;
}
