// The effect's settings stream as convolver-host keeps it in a file: exactly the bytes the
// effect wrote, nothing around them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "effect/settings_stream.h"

struct SettingsStream {
  std::vector<uint8_t> bytes;
  int32_t mute = 0;
  int32_t count = 0;
  int32_t selected = 0;
  std::vector<CoupleRecord> couples;
};

// Decodes a stream and refuses one that the effect's SaveState cannot have written (the
// effect itself checks nothing when it restores). Throws CliError (kExitInputFile); origin
// names the stream in the message.
SettingsStream ParseSettings(const std::vector<uint8_t>& bytes, const std::string& origin);
SettingsStream ReadSettingsFile(const std::string& path);
// The same for a stream the effect has just written: a refusal is the module's fault
// (kExitFailure).
SettingsStream ParseEffectSettings(const std::vector<uint8_t>& bytes);
// Several lines, one per item: mute, couples, selection, then one per couple.
std::string DescribeSettings(const SettingsStream& stream);
