// convolver-host render: an audio file through the module, one couple per channel.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RenderOptions {
  std::string modulePath;
  std::string irPath;
  std::string inputPath;
  std::string outputPath;
  std::string settingsPath;      // restored before rendering when not empty
  std::string saveSettingsPath;  // the effect's stream written here when not empty
  std::string plotPath;
  int32_t blockLength = 0;       // 0: ChooseBlockLength
  bool noTail = false;
  bool floatOutput = false;
  bool quiet = false;
  bool verbose = false;          // the time of each kind of work
  int jobs = 1;                  // effects rendering stretches of the input at once
  // The controls as typed; ParseRenderControls turns them into numbers.
  std::string gain, irGain, normalize, mix, wet, dry;
  std::string irStart, irLength, irTrim;
  bool noResample = false;
  int irChannel = 0;             // from 1; 0: not given
  std::string route;
  std::string format, dither, seed;
  int bits = 0;
  bool doubleOutput = false;
  // Batches: inputs rendered into a folder, or the rows of a manifest.
  std::vector<std::string> inputs;
  std::string outputDir, manifest, part;
  // Set for one file of a batch: its summary is the batch's line.
  bool batchItem = false;
};

// The largest block the program offers: the engine's largest transform is 2^27 points.
constexpr int32_t kLargestBlock = int32_t(1) << 26;

// The shortest block worth its calls. Measured on a 15-core x86-64 (AVX2) with
// couple_bench's BM_Process (one couple, samples per second) and with whole renders of a
// 10-minute 48 kHz mono float WAV (wall time, fastest of 3):
//
//   block        1     16     32     64    128    256    512   1024   4096  65536
//   Process    -    74M/s 149M/s 154M/s 169M/s 164M/s 160M/s 149M/s 117M/s  80M/s
//   1-tap IR  2.71 s 0.73 s 0.37 s 0.41 s 0.42 s 0.40 s 0.37 s 0.40 s 0.50 s 0.59 s
//
// From 32 samples on the render is bound by reading and writing; the convolution alone is
// fastest from 128 to 512 and slows beyond (the transforms leave the cache). For IRs of
// 100, 1000, 10000 and 100000 taps the smallest power of two that holds the IR was the
// fastest block or within 0.02 s of it (0.38, 0.47, 0.55, 0.66 s), every longer one
// slower: so the rule is that power of two, and at least 512.
constexpr int32_t kFastestBlock = 512;

// The most effects a render's couples are split among (by the input channel they read)
// when it does not share its stretches among effects (--jobs).
constexpr int kMostSeparateEffects = 8;

// The block for an IR of irFrames samples when none is requested: the IR's length rounded
// up to a power of two, and at least kFastestBlock.
int32_t ChooseBlockLength(int64_t irFrames);

// One render; throws CliError.
int RunRender(const RenderOptions& options);
// What one render of a batch made, for the batch's summary.
struct RenderResult {
  int64_t frames = 0;
  int sampleRate = 0;
  double seconds = 0;
  int64_t clipped = 0;
};
RenderResult RenderOne(const RenderOptions& options);
