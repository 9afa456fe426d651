#include "host/cli/audio_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "host/cli/cli_error.h"

namespace {
constexpr int64_t kBatchFrames = 16384;

std::string FormatName(int command, int format) {
  SF_FORMAT_INFO info = {};
  info.format = format;
  if (sf_command(nullptr, command, &info, sizeof info) != 0 || info.name == nullptr)
    return "format " + std::to_string(format);
  return info.name;
}

// Bits of the PCM subtypes, written here as rounded values in the format's own units:
// libsndfile reads n-bit PCM as v / 2^(n-1), and only this way does a file come back
// sample for sample, with every clipped sample counted.
int PcmBits(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
  }
}

bool HoldsFloat(int subtype) {
  switch (subtype) {
    case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
      return true;
    default:
      return false;
  }
}
}  // namespace

std::string DescribeFormat(int format) {
  return FormatName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_TYPEMASK) + ", " +
         FormatName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_SUBMASK);
}

AudioReader::AudioReader(const std::string& path, const char* what)
    : m_path(path), m_what(what) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0)
    throw CliError(kExitInputFile, "cannot read " + m_what + " " + path + ": " +
                                       std::strerror(errno));
  if ((status.st_mode & S_IFMT) == S_IFDIR)
    throw CliError(kExitInputFile, "cannot read " + m_what + " " + path + ": it is a folder");
  m_file = sf_open(path.c_str(), SFM_READ, &m_info);
  if (m_file == nullptr)
    throw CliError(kExitInputFile, "cannot read " + m_what + " " + path +
                                       ": not audio that libsndfile reads (" +
                                       sf_strerror(nullptr) + ")");
  if (m_info.frames <= 0 || m_info.channels <= 0) {
    sf_close(m_file);
    m_file = nullptr;
    throw CliError(kExitInputFile, m_what + " " + path + " holds no samples");
  }
}

AudioReader::~AudioReader() {
  if (m_file != nullptr) sf_close(m_file);
}

int64_t AudioReader::ReadFrames(double* interleaved, int64_t count) {
  const int64_t channels = m_info.channels;
  int64_t done = 0;
  while (done < count) {
    if (m_bufferPosition == m_bufferFrames) {
      const int64_t wanted = std::min<int64_t>(kBatchFrames, m_info.frames - m_read);
      if (wanted <= 0) break;
      m_buffer.resize(size_t(kBatchFrames * channels));
      const sf_count_t got = sf_readf_double(m_file, m_buffer.data(), wanted);
      if (got != wanted)
        throw CliError(kExitInputFile,
                       m_what + " " + m_path + " ends after " +
                           std::to_string(m_read + std::max<sf_count_t>(got, 0)) + " of its " +
                           std::to_string(m_info.frames) + " frames" +
                           (sf_error(m_file) ? std::string(" (") + sf_strerror(m_file) + ")"
                                             : std::string()));
      m_read += got;
      m_bufferFrames = got;
      m_bufferPosition = 0;
    }
    const int64_t take = std::min(count - done, m_bufferFrames - m_bufferPosition);
    std::copy(m_buffer.begin() + m_bufferPosition * channels,
              m_buffer.begin() + (m_bufferPosition + take) * channels,
              interleaved + done * channels);
    m_bufferPosition += take;
    done += take;
  }
  return done;
}

AudioWriter::AudioWriter(const std::string& path, const std::string& target, int format,
                         int channels, int sampleRate)
    : m_target(target), m_channels(channels) {
  SF_INFO info = {};
  info.format = format;
  info.channels = channels;
  info.samplerate = sampleRate;
  if (!sf_format_check(&info))
    throw CliError(kExitOutputFile, "cannot write " + target + ": libsndfile cannot write " +
                                        DescribeFormat(format) + " with " +
                                        std::to_string(channels) + " channels");
  m_file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (m_file == nullptr)
    throw CliError(kExitOutputFile, "cannot write " + target + ": " + sf_strerror(nullptr));
  const int subtype = format & SF_FORMAT_SUBMASK;
  m_bits = PcmBits(subtype);
  if (m_bits > 0) {
    sf_command(m_file, SFC_SET_NORM_DOUBLE, nullptr, SF_FALSE);
  } else if (!HoldsFloat(subtype)) {
    m_canClip = true;
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
}

AudioWriter::~AudioWriter() {
  if (m_file != nullptr) sf_close(m_file);
}

void AudioWriter::WriteFrames(double* interleaved, int64_t count) {
  const int64_t samples = count * m_channels;
  if (m_bits > 0) {
    const double scale = std::ldexp(1.0, m_bits - 1);
    const double lowest = -scale;
    const double highest = scale - 1.0;
    for (int64_t i = 0; i < samples; ++i) {
      double v = std::nearbyint(interleaved[i] * scale);
      if (v < lowest || v > highest || std::isnan(v)) {
        ++m_clipped;
        v = std::isnan(v) ? 0.0 : (v < lowest ? lowest : highest);
      }
      interleaved[i] = v;
    }
  } else if (m_canClip) {
    for (int64_t i = 0; i < samples; ++i)
      if (!(std::fabs(interleaved[i]) <= 1.0)) ++m_clipped;
  }
  m_pending.insert(m_pending.end(), interleaved, interleaved + samples);
  if (int64_t(m_pending.size()) >= kBatchFrames * m_channels) Flush();
}

void AudioWriter::Flush() {
  const sf_count_t frames = sf_count_t(m_pending.size()) / m_channels;
  if (frames > 0 && sf_writef_double(m_file, m_pending.data(), frames) != frames)
    throw CliError(kExitOutputFile, "cannot write " + m_target + ": " + sf_strerror(m_file));
  m_pending.clear();
}

void AudioWriter::Close() {
  if (m_file != nullptr) Flush();
  SNDFILE* file = m_file;
  m_file = nullptr;
  if (file != nullptr && sf_close(file) != 0)
    throw CliError(kExitOutputFile, "cannot write " + m_target + ": closing failed");
}
