/*
 * Decides which libsndfile format an output gets. A type is named by --format or by the path's
 * extension and looked up in a table built from libsndfile's own list; ChooseOutputFormat joins it
 * with a sample coding and has libsndfile check each combination before returning it. An explicit
 * request for a coding is met or refused, while without one the input's coding is kept or replaced
 * by the nearest that fits. Type 0 means "no such name" throughout.
 */
#include "host/cli/output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

#include "host/cli/audio_file.h"
#include "host/cli/cli_error.h"

namespace {
// tolower is undefined for negative values, which a plain char above 127 can be, hence the cast.
std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  // A dot before the last slash belongs to a folder: "takes.v2/dry" has no extension,
  // "takes.v2/dry.WAV" gives "wav".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

struct NamedType {
  std::string name;
  int type;
};

// libsndfile's extension and the first word of its name for each type it has, then
// everyday names it does not list; the first of several types that share a name is the
// common one (WAV before NIST and WAVEX for "wav").
const std::vector<NamedType>& Names() {
  // Built on the first call and kept for the program's life, so the reference returned stays
  // valid.
  static const std::vector<NamedType> names = [] {
    std::vector<NamedType> list;
    auto add = [&](std::string name, int type) {
      name = Lower(name);
      for (const NamedType& known : list)
        if (known.name == name) return;
      list.push_back({name, type});
    };
    int count = 0;
    sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
    // Held back until every extension is in the list. Added at once, a word from one type's name
    // could claim a name that a later type has as its extension.
    std::vector<std::pair<std::string, int>> words;
    for (int k = 0; k < count; ++k) {
      SF_FORMAT_INFO info = {};
      info.format = k;
      if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) != 0) continue;
      const int type = info.format & SF_FORMAT_TYPEMASK;
      if (info.extension != nullptr) add(info.extension, type);
      if (info.name != nullptr) {
        const std::string name = info.name;
        // Cuts at the first space or bracket, so "WAV (...)" gives "WAV"; a name with neither is
        // taken whole.
        const std::string word = name.substr(0, name.find_first_of(" ("));
        if (word.find('/') == std::string::npos) words.emplace_back(word, type);
      }
    }
    for (const auto& [word, type] : words) add(word, type);
    for (const auto& [alias, type] : std::initializer_list<std::pair<const char*, int>>{
             {"ogg", SF_FORMAT_OGG}, {"opus", SF_FORMAT_OGG}, {"aif", SF_FORMAT_AIFF},
             {"aifc", SF_FORMAT_AIFF}, {"snd", SF_FORMAT_AU}, {"mp3", SF_FORMAT_MPEG},
             {"nist", SF_FORMAT_NIST}})
      add(alias, type);
    return list;
  }();
  return names;
}
}  // namespace

int TypeOfName(const std::string& name) {
  if (name.empty()) return 0;
  const std::string lower = Lower(name);
  for (const NamedType& known : Names())
    if (known.name == lower) return known.type;
  return 0;
}

std::string TypeNames() {
  std::string text;
  for (const NamedType& known : Names()) text += (text.empty() ? "" : ", ") + known.name;
  return text;
}

std::string ExtensionOfType(int type) {
  // These two are answered before libsndfile is asked, so that the usual extension is used for
  // them.
  if (type == SF_FORMAT_MPEG) return "mp3";
  if (type == SF_FORMAT_OGG) return "ogg";
  SF_FORMAT_INFO info = {};
  info.format = type;
  if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.extension != nullptr)
    return info.extension;
  return "audio";
}

namespace {
bool Writable(int format, int channels, int sampleRate) {
  SF_INFO probe = {};
  probe.format = format;
  probe.channels = channels;
  probe.samplerate = sampleRate;
  // Checks type, coding, byte order, channels and rate together; no file is opened.
  return sf_format_check(&probe) != 0;
}

// The bits a coding carries: floats more than any PCM, compressed codings about 16.
int CodingBits(int subtype) {
  // 64 ranks floats above 32-bit PCM, which is what the "bits > 32" test in ChooseOutputFormat
  // looks for.
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) return 64;
  const int bits = PcmBits(subtype);
  return bits > 0 ? bits : 16;
}
}  // namespace

int ChooseOutputFormat(const std::string& outputPath, int inputFormat,
                       const OutputEncoding& encoding, int channels, int sampleRate) {
  const int inputType = inputFormat & SF_FORMAT_TYPEMASK;
  const int named = !encoding.type.empty() ? TypeOfName(encoding.type)
                                           : TypeOfName(Extension(outputPath));
  // An extension the input's own type already answers to keeps the input's type (WAVEX
  // stays WAVEX in a .wav).
  int extensionOfInput = 0;
  {
    SF_FORMAT_INFO info = {};
    info.format = inputType;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 &&
        info.extension != nullptr)
      extensionOfInput = TypeOfName(info.extension);
  }
  // With a WAVEX input and "wet.wav", named and extensionOfInput are both WAV, so WAVEX is kept;
  // "--format wav" skips that rule and gives plain WAV. An extension nobody knows yields 0 and
  // also keeps the input's type.
  const int type = named == 0 || (named == extensionOfInput && encoding.type.empty())
                       ? inputType : named;
  // The input's byte order means something only within its own type; 0 leaves the choice to the
  // new type.
  const int endian = type == inputType ? inputFormat & SF_FORMAT_ENDMASK : 0;

  if (encoding.floatSamples || encoding.doubleSamples || encoding.bits > 0) {
    std::vector<int> codings;
    std::string option;
    if (encoding.floatSamples) codings = {SF_FORMAT_FLOAT}, option = "--float";
    if (encoding.doubleSamples) codings = {SF_FORMAT_DOUBLE}, option = "--double";
    // Types differ in the sign of 8-bit samples, so both are tried: WAV refuses the signed coding
    // and takes the unsigned one.
    if (encoding.bits == 8) codings = {SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8};
    if (encoding.bits == 16) codings = {SF_FORMAT_PCM_16};
    if (encoding.bits == 24) codings = {SF_FORMAT_PCM_24};
    if (encoding.bits == 32) codings = {SF_FORMAT_PCM_32};
    if (encoding.bits > 0) option = "--bits " + std::to_string(encoding.bits);
    for (int coding : codings)
      if (Writable(type | endian | coding, channels, sampleRate)) return type | endian | coding;
    const char* samples = encoding.floatSamples    ? "32-bit float samples"
                          : encoding.doubleSamples ? "64-bit float samples"
                                                   : "PCM samples of that many bits";
    // Other bit counts, such as 12, leave codings empty, so the loop tries nothing and they end
    // here as well.
    throw CliError(kExitMismatch, option + " does not fit " + outputPath + ": " +
                                      DescribeType(type) + " files hold no " + samples);
  }
  const int subtype = inputFormat & SF_FORMAT_SUBMASK;
  if (Writable(type | endian | subtype, channels, sampleRate)) return type | endian | subtype;
  // The nearest coding the type holds: as many bits as the input's, else fewer, else what
  // a lossy type offers.
  const int bits = CodingBits(subtype);
  // From best to worst. A float WAV going to FLAC has bits = 64: float is refused, PCM_24 fits. A
  // 16-bit input starts at PCM_16, so it does not grow.
  std::vector<int> nearest;
  if (bits > 32) nearest = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24};
  if (bits > 16) nearest.push_back(SF_FORMAT_PCM_24);
  nearest.insert(nearest.end(), {SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8,
                                 SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III});
  // The byte order is left out here, so the type's default applies.
  for (int coding : nearest)
    if (Writable(type | coding, channels, sampleRate)) return type | coding;
  throw CliError(kExitMismatch, "libsndfile cannot write " + outputPath + " as " +
                                    DescribeFormat(type | subtype) + " with " +
                                    std::to_string(channels) + " channels");
}
