// The settings stream the effect keeps in the host's documents: mute, count and selection
// (three 32-bit little-endian words), then one 12-byte record per couple in list order.
// Each item is one WriteState or ReadState request.
#pragma once
#include <cstdint>

struct CoupleRecord {
  uint8_t autoUpdateIR;
  uint8_t autoUpdateData;
  uint8_t reserved1[2];  // written as zero, ignored when read
  int32_t dataSourcePin;
  uint8_t mute;
  uint8_t reserved2[3];  // written as zero, ignored when read
};

static_assert(sizeof(CoupleRecord) == 12, "CoupleRecord is 12 bytes");
