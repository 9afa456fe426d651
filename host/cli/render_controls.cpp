/*
 * Turns the text of a render's options into checked numbers, and rejects what it cannot read with
 * a CliError carrying kExitUsage. ParseRenderControls runs the steps in order and fills one
 * RenderControls. Small parsers handle levels, spans, normalization and routes, and most of them
 * rest on Number, which demands that the whole text be a number. Text options left empty keep the
 * defaults of RenderControls. Channels are typed from 1 and stored from 0. Spans stay in samples
 * or seconds until Frames is given a sample rate.
 */
#include "host/cli/render_controls.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "host/cli/cli_error.h"
#include "host/cli/output_format.h"
#include "host/cli/render_command.h"

namespace {
// Builds the error and leaves the throw to the caller, so the end of the path shows at the call.
CliError Bad(const std::string& option, const std::string& text, const std::string& what) {
  return CliError(kExitUsage, option + ": " + (text.empty() ? "an empty value" : text) +
                                  " is not " + what);
}

// The number the whole text is (with the given suffix stripped, any case), else false.
bool Number(std::string text, const char* suffix, double* value) {
  // The suffix must be passed in lower case, since the tail is lowered before the comparison. It
  // is optional: "-6" and "-6dB" both give -6. A text that is the suffix alone is not stripped,
  // and then fails as a number.
  const size_t n = std::char_traits<char>::length(suffix);
  if (n > 0 && text.size() > n) {
    std::string tail = text.substr(text.size() - n);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (tail == suffix) text.resize(text.size() - n);
  }
  // strtod skips leading white space, so it is refused here first.
  if (text.empty() || std::isspace(static_cast<unsigned char>(text[0]))) return false;
  char* end = nullptr;
  *value = std::strtod(text.c_str(), &end);
  // Stopping short of the end means trailing characters, as in "5x". The finite check refuses
  // "inf", "nan" and overflow such as 1e999. *value may have been written even when the result is
  // false.
  return end == text.c_str() + text.size() && std::isfinite(*value);
}

// Amplitude ratio, not power: 20 dB gives 10, -6 dB about 0.501.
double Linear(double db) { return std::pow(10.0, db / 20.0); }

IrSpan ParseSpan(const std::string& option, const std::string& text, bool zeroAllowed) {
  IrSpan span;
  if (text.empty()) return span;
  span.given = true;
  double value = 0;
  const std::string what = std::string(zeroAllowed ? "a length from 0" : "a length above 0") +
                           " in samples, seconds (0.25s) or milliseconds (250ms)";
  // Number also succeeds without the suffix, so the letter itself is checked to tell "250ms" from
  // a plain "250". Milliseconds go before seconds because both end in s.
  if (Number(text, "ms", &value) && text.size() > 2 &&
      std::tolower(static_cast<unsigned char>(text[text.size() - 2])) == 'm') {
    span.amount = value / 1000.0;
    span.seconds = true;
  } else if (Number(text, "s", &value) &&
             std::tolower(static_cast<unsigned char>(text.back())) == 's') {
    span.amount = value;
    // Without a unit the value counts samples and must be whole: "0.25" is refused, "0.25s" is
    // not.
    span.seconds = true;
  } else if (Number(text, "", &value) && value == std::floor(value)) {
    span.amount = value;
  } else {
    throw Bad(option, text, what);
  }
  // The upper bound also keeps Frames within int64_t at usual rates: 1e12 seconds at 48000 Hz is
  // 4.8e16 samples.
  if (span.amount < 0 || (!zeroAllowed && span.amount == 0) || span.amount > 1e12)
    throw Bad(option, text, what);
  return span;
}

Normalization ParseNormalization(const std::string& text) {
  Normalization n;
  if (text.empty()) return n;
  const std::string what =
      "a peak in dBFS from -100 to 0 (--normalize=-1) or a loudness (--normalize=lufs:-23)";
  // The flag alone, as CLI11 gives it, or its kind alone: -1 dBFS.
  std::string value = text == "true" || text == "peak" ? "-1" : text;
  // rfind from position 0 is a prefix test: "peak:-3" becomes "-3".
  if (value.rfind("peak:", 0) == 0) value = value.substr(5);
  double target = 0;
  if (value.rfind("lufs:", 0) == 0) {
    // No suffix is taken here, while a peak may end in dB.
    if (!Number(value.substr(5), "", &target) || target < -70 || target > 0)
      throw Bad("--normalize", text, "a loudness from -70 to 0 LUFS (lufs:-23)");
    n.kind = Normalization::Kind::Loudness;
  } else {
    if (!Number(value, "db", &target) || target < -100 || target > 0)
      throw Bad("--normalize", text, what);
    n.kind = Normalization::Kind::Peak;
  }
  n.target = target;
  return n;
}

// Reads a channel number typed from 1 and returns it from 0. The limit of four digits keeps atoi
// from overflowing and bounds the outputs vector in ParseRoute to 9999 entries.
int RouteNumber(const std::string& text, const std::string& term, const char* what) {
  if (text.empty() || text.size() > 4 ||
      text.find_first_not_of("0123456789") != std::string::npos || std::atoi(text.c_str()) < 1)
    throw CliError(kExitUsage, "--route: " + term + ": " +
                                   (text.empty() ? std::string("a missing") : text + " is not a") +
                                   " " + what + " channel (numbers from 1)");
  return std::atoi(text.c_str()) - 1;
}
}  // namespace

// Rounds to the nearest sample: 0.25 s at 44100 Hz is 11025. A span in samples ignores the rate.
int64_t IrSpan::Frames(int sampleRate) const {
  return int64_t(std::llround(seconds ? amount * sampleRate : amount));
}

double ParseDecibels(const std::string& option, const std::string& text) {
  double db = 0;
  if (!Number(text, "db", &db) || db < -200 || db > 100)
    throw Bad(option, text, "a level from -200 to 100 dB");
  return db;
}

// Splits at commas into outputs, then at plus signs into terms. "1=1*1+2*3" gives two terms for
// output 0: input 0 with IR 0, and input 1 with IR 2.
std::vector<RouteTerm> ParseRoute(const std::string& text) {
  std::vector<RouteTerm> terms;
  std::vector<bool> outputs;
  size_t start = 0;
  // The <= lets a trailing comma yield one more, empty part, which is refused instead of being
  // overlooked.
  while (start <= text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    std::string part = text.substr(start, comma - start);
    part.erase(std::remove_if(part.begin(), part.end(),
                              [](char c) { return std::isspace(static_cast<unsigned char>(c)); }),
               part.end());
    const size_t equals = part.find('=');
    if (equals == std::string::npos)
      throw CliError(kExitUsage, "--route: " + (part.empty() ? std::string("an empty part") : part) +
                                     " is not OUT=IN*IR (as 1=1*1+2*3)");
    const int output = RouteNumber(part.substr(0, equals), part, "an output");
    // Outputs may come in any order, so the flags grow to the highest one seen and mark which were
    // given.
    if (size_t(output) < outputs.size() && outputs[size_t(output)])
      throw CliError(kExitUsage, "--route: output " + std::to_string(output + 1) +
                                     " is given twice: put all its terms after one =");
    if (outputs.size() <= size_t(output)) outputs.resize(size_t(output) + 1, false);
    outputs[size_t(output)] = true;
    const std::string sum = part.substr(equals + 1);
    size_t at = 0;
    // The body runs at least once, so "1=" is reported as an empty term; so is a trailing plus.
    do {
      size_t plus = sum.find('+', at);
      if (plus == std::string::npos) plus = sum.size();
      const std::string term = sum.substr(at, plus - at);
      const size_t times = term.find('*');
      if (times == std::string::npos)
        throw CliError(kExitUsage, "--route: " + part + ": " +
                                       (term.empty() ? std::string("an empty term") : term) +
                                       " is not IN*IR (input channel * IR channel)");
      terms.push_back({RouteNumber(term.substr(0, times), part, "an input"),
                       RouteNumber(term.substr(times + 1), part, "an IR"), output});
      at = plus + 1;
    } while (at <= sum.size());
    start = comma + 1;
  }
  // Flags left false by the resize are gaps: "1=1*1,3=1*1" fails on output 2.
  for (size_t o = 0; o < outputs.size(); ++o)
    if (!outputs[o])
      throw CliError(kExitUsage, "--route: output " + std::to_string(o + 1) +
                                     " has no terms (outputs are numbered from 1 without gaps)");
  return terms;
}

RenderControls ParseRenderControls(const RenderOptions& options) {
  RenderControls c;
  if (!options.gain.empty()) c.gain = Linear(ParseDecibels("--gain", options.gain));
  if (!options.irGain.empty()) {
    const std::string& g = options.irGain;
    if (g == "none") c.irGain = IrGain::None;
    else if (g == "peak") c.irGain = IrGain::Peak;
    else if (g == "energy") c.irGain = IrGain::Energy;
    else if (g == "dc") c.irGain = IrGain::Dc;
    else throw Bad("--ir-gain", g, "none, peak, energy or dc");
  }
  c.normalize = ParseNormalization(options.normalize);
  // --mix sets both levels as linear shares: 0.3 gives wet 0.3 and dry 0.7. It must come before
  // --wet and --dry, which are in decibels and each replace their own half.
  if (!options.mix.empty()) {
    double w = 0;
    if (!Number(options.mix, "", &w) || w < 0 || w > 1)
      throw Bad("--mix", options.mix, "a share of wet signal from 0 (dry) to 1 (wet)");
    c.wet = w;
    c.dry = 1 - w;
  }
  if (!options.wet.empty()) c.wet = Linear(ParseDecibels("--wet", options.wet));
  if (!options.dry.empty()) c.dry = Linear(ParseDecibels("--dry", options.dry));
  c.irStart = ParseSpan("--ir-start", options.irStart, true);
  c.irLength = ParseSpan("--ir-length", options.irLength, false);
  if (!options.irTrim.empty()) {
    c.trim = true;
    // Zero is excluded, as the threshold has to lie below the peak; -300 itself is allowed.
    if (!Number(options.irTrim, "db", &c.trimDb) || c.trimDb >= 0 || c.trimDb < -300)
      throw Bad("--ir-trim", options.irTrim, "a level below the IR's peak, from -300 to 0 dB (as -60)");
  }
  c.resample = !options.noResample;
  // Not given (0) becomes -1, and channel 1 becomes 0.
  c.irChannel = options.irChannel - 1;
  if (!options.route.empty()) c.route = ParseRoute(options.route);
  // Zero stands for no request and passes through.
  if (options.bits != 0 && options.bits != 8 && options.bits != 16 && options.bits != 24 &&
      options.bits != 32)
    throw Bad("--bits", std::to_string(options.bits), "8, 16, 24 or 32");
  c.bits = options.bits;
  c.floatSamples = options.floatOutput;
  c.doubleSamples = options.doubleOutput;
  c.type = options.format;
  // TypeOfName returns 0 for a name it does not know.
  if (!c.type.empty() && TypeOfName(c.type) == 0)
    throw Bad("--format", c.type, "a file type libsndfile writes (" + TypeNames() + ")");
  if (!options.dither.empty()) {
    if (options.dither == "auto") c.dither = Dither::Auto;
    else if (options.dither == "tpdf") c.dither = Dither::Tpdf;
    else if (options.dither == "none") c.dither = Dither::None;
    else throw Bad("--dither", options.dither, "auto, tpdf or none");
  }
  if (!options.seed.empty()) {
    const std::string& s = options.seed;
    char* end = nullptr;
    // strtoull reports overflow through errno but does not clear it on success, so an older error
    // would look like a bad seed.
    errno = 0;
    c.seed = std::strtoull(s.c_str(), &end, 10);
    // strtoull accepts a minus and wraps, turning "-1" into 18446744073709551615, so the sign is
    // tested separately.
    if (s[0] == '-' || s[0] == '+' || end != s.c_str() + s.size() || errno != 0)
      throw Bad("--seed", s, "a whole number from 0 to 18446744073709551615");
    // Kept apart from the value because 0 is a valid seed.
    c.seedGiven = true;
  }
  return c;
}
