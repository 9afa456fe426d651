// Settings streams as a host's document holds them, for the tests that restore one: three
// 32-bit words (mute, count, selected), then the records given, whatever the count says.
#pragma once
#include <cstdint>
#include <cstring>
#include <vector>

#include "effect/settings_stream.h"

inline CoupleRecord Record(uint8_t ir, uint8_t data, int32_t source, uint8_t mute) {
  CoupleRecord r = {};
  r.autoUpdateIR = ir;
  r.autoUpdateData = data;
  r.dataSourcePin = source;
  r.mute = mute;
  return r;
}

inline std::vector<uint8_t> Stream(int32_t mute, int32_t count, int32_t selected,
                                   const std::vector<CoupleRecord>& records) {
  std::vector<uint8_t> bytes(12 + sizeof(CoupleRecord) * records.size());
  const int32_t words[] = {mute, count, selected};
  std::memcpy(bytes.data(), words, sizeof words);
  if (!records.empty())
    std::memcpy(bytes.data() + 12, records.data(), sizeof(CoupleRecord) * records.size());
  return bytes;
}

// `couples` couples, each updating both sides from its own pins.
inline std::vector<uint8_t> SettingsStream(int32_t couples, int32_t selected) {
  std::vector<CoupleRecord> records;
  for (int32_t c = 0; c < couples; ++c) records.push_back(Record(1, 1, 2 * c + 1, 0));
  return Stream(0, couples, selected, records);
}
