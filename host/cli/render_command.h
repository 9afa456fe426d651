// convolver-host render: an audio file through the module, one couple per channel.
#pragma once
#include <cstdint>
#include <string>

struct RenderOptions {
  std::string modulePath;
  std::string irPath;
  std::string inputPath;
  std::string outputPath;
  std::string settingsPath;      // restored before rendering when not empty
  std::string saveSettingsPath;  // the effect's stream written here when not empty
  std::string plotPath;
  int32_t blockLength = 0;       // 0: the smallest power of two that holds the IR
  bool noTail = false;
  bool floatOutput = false;
  bool quiet = false;
  int jobs = 1;                  // effects rendering stretches of the input at once
};

// The largest block the program offers: the engine's largest transform is 2^27 points.
constexpr int32_t kLargestBlock = int32_t(1) << 26;

// The block for an IR of irFrames samples when none is requested.
int32_t ChooseBlockLength(int64_t irFrames);

int RunRender(const RenderOptions& options);
