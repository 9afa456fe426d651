#include "host/cli/output_format.h"

#include <sndfile.h>

#include <algorithm>
#include <cctype>
#include <initializer_list>
#include <vector>

#include "host/cli/audio_file.h"
#include "host/cli/cli_error.h"

namespace {
std::string Lower(std::string text) {
  for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::string Extension(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  const size_t dot = path.find_last_of('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  return Lower(path.substr(dot + 1));
}

// libsndfile's name for each type it writes, and the everyday names it does not list.
int TypeOfExtension(const std::string& extension) {
  if (extension.empty()) return 0;
  for (const auto& [alias, type] : std::initializer_list<std::pair<const char*, int>>{
           {"ogg", SF_FORMAT_OGG}, {"opus", SF_FORMAT_OGG}, {"aif", SF_FORMAT_AIFF},
           {"aifc", SF_FORMAT_AIFF}, {"snd", SF_FORMAT_AU}, {"mp3", SF_FORMAT_MPEG}})
    if (extension == alias) return type;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof count);
  for (int k = 0; k < count; ++k) {
    SF_FORMAT_INFO info = {};
    info.format = k;
    // The first of several types that share an extension is the common one (WAV before
    // NIST and WAVEX for "wav").
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof info) == 0 &&
        info.extension != nullptr && extension == info.extension)
      return info.format & SF_FORMAT_TYPEMASK;
  }
  return 0;
}

bool Writable(int format, int channels, int sampleRate) {
  SF_INFO probe = {};
  probe.format = format;
  probe.channels = channels;
  probe.samplerate = sampleRate;
  return sf_format_check(&probe) != 0;
}

// The bits a coding carries: floats more than any PCM, compressed codings about 16.
int CodingBits(int subtype) {
  if (subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE) return 64;
  const int bits = PcmBits(subtype);
  return bits > 0 ? bits : 16;
}
}  // namespace

int ChooseOutputFormat(const std::string& outputPath, int inputFormat, bool floatSamples,
                       int channels, int sampleRate) {
  const int inputType = inputFormat & SF_FORMAT_TYPEMASK;
  const int named = TypeOfExtension(Extension(outputPath));
  // An extension the input's own type already answers to keeps the input's type (WAVEX
  // stays WAVEX in a .wav).
  int extensionOfInput = 0;
  {
    SF_FORMAT_INFO info = {};
    info.format = inputType;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 &&
        info.extension != nullptr)
      extensionOfInput = TypeOfExtension(info.extension);
  }
  const int type = named == 0 || named == extensionOfInput ? inputType : named;
  const int endian = type == inputType ? inputFormat & SF_FORMAT_ENDMASK : 0;

  if (floatSamples) {
    const int format = type | endian | SF_FORMAT_FLOAT;
    if (!Writable(format, channels, sampleRate))
      throw CliError(kExitMismatch,
                     "--float does not fit " + outputPath + ": " + DescribeType(type) +
                         " files hold no 32-bit float samples");
    return format;
  }
  const int subtype = inputFormat & SF_FORMAT_SUBMASK;
  if (Writable(type | endian | subtype, channels, sampleRate)) return type | endian | subtype;
  // The nearest coding the type holds: as many bits as the input's, else fewer, else what
  // a lossy type offers.
  const int bits = CodingBits(subtype);
  std::vector<int> nearest;
  if (bits > 32) nearest = {SF_FORMAT_FLOAT, SF_FORMAT_PCM_24};
  if (bits > 16) nearest.push_back(SF_FORMAT_PCM_24);
  nearest.insert(nearest.end(), {SF_FORMAT_PCM_16, SF_FORMAT_PCM_S8, SF_FORMAT_PCM_U8,
                                 SF_FORMAT_VORBIS, SF_FORMAT_MPEG_LAYER_III});
  for (int coding : nearest)
    if (Writable(type | coding, channels, sampleRate)) return type | coding;
  throw CliError(kExitMismatch, "libsndfile cannot write " + outputPath + " as " +
                                    DescribeFormat(type | subtype) + " with " +
                                    std::to_string(channels) + " channels");
}
