// convolver-host info: what the module says about itself and what a new effect reports.
#pragma once
#include <cstdint>
#include <string>

struct InfoOptions {
  std::string modulePath;
  int32_t blockLength = 1024;
};

int RunInfo(const InfoOptions& options);
