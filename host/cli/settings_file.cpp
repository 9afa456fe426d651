/*
 * Decodes a settings stream into its header and couple records, checks it, and describes it as
 * text. ParseSettings does the checking for both sources: ReadSettingsFile passes it a file's
 * content, and ParseEffectSettings passes it the effect's own output and changes only the exit
 * code of a refusal.
 */
#include "host/cli/settings_file.h"

#include <cstring>
#include <iomanip>
#include <sstream>

#include "host/cli/cli_error.h"
#include "host/cli/replacing_file.h"

namespace {
// Three 32-bit words: mute, couple count and selected couple.
constexpr size_t kHeaderBytes = 12;

// Reads little-endian whatever the machine's order: 2C 01 00 00 gives 300. Four bytes must exist
// at offset. The unsigned casts keep the top byte's shift out of the sign bit of an int.
int32_t Word(const std::vector<uint8_t>& bytes, size_t offset) {
  return int32_t(uint32_t(bytes[offset]) | uint32_t(bytes[offset + 1]) << 8 |
                 uint32_t(bytes[offset + 2]) << 16 | uint32_t(bytes[offset + 3]) << 24);
}
}  // namespace

SettingsStream ParseSettings(const std::vector<uint8_t>& bytes, const std::string& origin) {
  auto refuse = [&](const std::string& why) {
    return CliError(kExitInputFile, origin + " is not a settings stream of the effect: " + why);
  };
  // After this test the three header words can be read without going past the end.
  if (bytes.size() < kHeaderBytes + sizeof(CoupleRecord))
    throw refuse(std::to_string(bytes.size()) + " bytes, fewer than one couple needs");
  SettingsStream stream;
  stream.bytes = bytes;
  stream.mute = Word(bytes, 0);
  stream.count = Word(bytes, 4);
  stream.selected = Word(bytes, 8);
  // Refused before the conversion to size_t, where a negative count would become a huge one.
  if (stream.count < 1) throw refuse("couple count " + std::to_string(stream.count));
  const size_t expected = kHeaderBytes + size_t(stream.count) * sizeof(CoupleRecord);
  // The division bounds the count by the bytes present, so a product that wrapped round cannot
  // pass for a match; the exact comparison also refuses trailing bytes.
  if ((bytes.size() - kHeaderBytes) / sizeof(CoupleRecord) < size_t(stream.count) ||
      bytes.size() != expected)
    throw refuse(std::to_string(bytes.size()) + " bytes for " + std::to_string(stream.count) +
                 " couples (" + std::to_string(expected) + " expected)");
  if (stream.selected < 1 || stream.selected > stream.count)
    throw refuse("selected couple " + std::to_string(stream.selected) + " of " +
                 std::to_string(stream.count));
  stream.couples.resize(size_t(stream.count));
  // Each couple has two input pins, so with two couples a data source must be 0 to 3.
  for (size_t i = 0; i < stream.couples.size(); ++i) {
    CoupleRecord& record = stream.couples[i];
    std::memcpy(&record, bytes.data() + kHeaderBytes + i * sizeof(CoupleRecord),
                sizeof(CoupleRecord));
    // The couple reads its data from this input on every block: it must exist.
    if (record.dataSourcePin < 0 || record.dataSourcePin >= 2 * stream.count)
      throw refuse("couple " + std::to_string(i + 1) + " takes its data from input " +
                   std::to_string(record.dataSourcePin) + " of " +
                   std::to_string(2 * stream.count));
  }
  return stream;
}

SettingsStream ReadSettingsFile(const std::string& path) {
  const std::string content = ReadWholeFile(path, "settings file");
  return ParseSettings(std::vector<uint8_t>(content.begin(), content.end()), path);
}

SettingsStream ParseEffectSettings(const std::vector<uint8_t>& bytes) {
  try {
    return ParseSettings(bytes, "the effect's own settings stream");
  } catch (const CliError& error) {
    // The message is kept and only the exit code changes.
    throw CliError(kExitFailure, error.what());
  }
}

std::string DescribeSettings(const SettingsStream& stream) {
  std::ostringstream text;
  text << "mute         " << (stream.mute == 1 ? "on" : "off") << "\n"
       << "couples      " << stream.count << "\n"
       << "selected     " << stream.selected << "\n";
  for (size_t i = 0; i < stream.couples.size(); ++i) {
    const CoupleRecord& r = stream.couples[i];
    // Padded to 13 columns to line up with the labels above.
    text << std::left << std::setw(13) << ("couple " + std::to_string(i + 1))
         << "autoupdate IR " << int(r.autoUpdateIR) << ", autoupdate data "
         << int(r.autoUpdateData) << ", data source pin " << r.dataSourcePin << ", mute "
         << int(r.mute) << "\n";
  }
  return text.str();
}
