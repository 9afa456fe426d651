// The render's controls as numbers: what the level, impulse-response, routing, mix and
// encoding options say, checked before any file is opened. A bad value is one line naming
// its option (CliError kExitUsage).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct RenderOptions;

enum class IrGain { None, Peak, Energy, Dc };
enum class Dither { Auto, Tpdf, None };

struct Normalization {
  enum class Kind { Off, Peak, Loudness } kind = Kind::Off;
  double target = 0;  // dBFS of the sample peak, or LUFS
};

// A stretch of the IR: samples, or seconds turned into samples at the IR's own rate.
struct IrSpan {
  bool given = false;
  double amount = 0;
  bool seconds = false;
  int64_t Frames(int sampleRate) const;
};

// One term of a route: input channel x IR channel -> output channel, all from 0.
struct RouteTerm {
  int input;
  int irChannel;
  int output;
};

struct RenderControls {
  double gain = 1;  // on the output, linear
  IrGain irGain = IrGain::None;
  Normalization normalize;
  double wet = 1;   // W x wet + D x dry
  double dry = 0;
  IrSpan irStart, irLength;
  bool trim = false;
  double trimDb = 0;
  bool resample = true;
  int irChannel = -1;             // from 0; -1: not given
  std::vector<RouteTerm> route;   // empty: the default for the files' channels
  int bits = 0;                   // PCM bits asked for, 0: none
  bool floatSamples = false;
  bool doubleSamples = false;
  std::string type;               // --format, empty: by extension
  Dither dither = Dither::Auto;
  bool seedGiven = false;
  uint64_t seed = 0;
};

RenderControls ParseRenderControls(const RenderOptions& options);
// "--route" text: outputs separated by commas, each "OUT=IN*IR+IN*IR...".
std::vector<RouteTerm> ParseRoute(const std::string& text);
// A level in dB ("-6", "-6dB", "+3.5"); throws CliError (kExitUsage) naming option.
double ParseDecibels(const std::string& option, const std::string& text);
