#include "host/cli/audio_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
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

bool HoldsFloat(int subtype) {
  switch (subtype) {
    case SF_FORMAT_FLOAT: case SF_FORMAT_DOUBLE: case SF_FORMAT_VORBIS: case SF_FORMAT_OPUS:
      return true;
    default:
      return false;
  }
}

// Bytes per sample of the codings that store every sample alike, else 0.
int SampleBytes(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: case SF_FORMAT_ULAW: case SF_FORMAT_ALAW:
      return 1;
    case SF_FORMAT_PCM_16: return 2;
    case SF_FORMAT_PCM_24: return 3;
    case SF_FORMAT_PCM_32: case SF_FORMAT_FLOAT: return 4;
    case SF_FORMAT_DOUBLE: return 8;
    default: return 0;
  }
}

// The frames a file's data chunk says it holds, -1 where the file does not say. libsndfile
// shortens a WAV or AIFF data chunk that runs past the end of the file without a word;
// the chunk itself still gives the length its header promised.
int64_t DeclaredFrames(SNDFILE* file, const SF_INFO& info) {
  const int bytes = SampleBytes(info.format & SF_FORMAT_SUBMASK);
  if (bytes == 0 || !info.seekable) return -1;
  const int type = info.format & SF_FORMAT_TYPEMASK;
  const char* id = nullptr;
  uint32_t skipped = 0;  // bytes of the chunk before the samples
  if (type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX || type == SF_FORMAT_RF64) {
    id = "data";
  } else if (type == SF_FORMAT_AIFF) {
    id = "SSND";
    skipped = 8;  // offset and block size
  } else {
    return -1;
  }
  SF_CHUNK_INFO wanted = {};
  std::snprintf(wanted.id, sizeof wanted.id, "%s", id);
  wanted.id_size = unsigned(std::strlen(id));
  SF_CHUNK_ITERATOR* chunk = sf_get_chunk_iterator(file, &wanted);
  if (chunk == nullptr) return -1;
  SF_CHUNK_INFO found = {};
  if (sf_get_chunk_size(chunk, &found) != SF_ERR_NO_ERROR || found.datalen < skipped) return -1;
  // 0xFFFFFFFF marks a length the writer did not know (a stream, RF64's ds64 chunk).
  if (found.datalen == 0xFFFFFFFFu) return -1;
  return int64_t(found.datalen - skipped) / (int64_t(bytes) * info.channels);
}
}  // namespace

int PcmBits(int subtype) {
  switch (subtype) {
    case SF_FORMAT_PCM_S8: case SF_FORMAT_PCM_U8: return 8;
    case SF_FORMAT_PCM_16: return 16;
    case SF_FORMAT_PCM_24: return 24;
    case SF_FORMAT_PCM_32: return 32;
    default: return 0;
  }
}

std::string DescribeType(int format) {
  return FormatName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_TYPEMASK);
}

std::string DescribeFormat(int format) {
  return DescribeType(format) + ", " + FormatName(SFC_GET_FORMAT_INFO, format & SF_FORMAT_SUBMASK);
}

AudioReader::AudioReader(const std::string& path, const char* what)
    : m_path(path), m_what(what) {
  struct stat status;
  if (path != "-" && stat(path.c_str(), &status) != 0)
    throw CliError(kExitInputFile, "cannot read " + m_what + " " + path + ": " +
                                       std::strerror(errno));
  if (path != "-" && (status.st_mode & S_IFMT) == S_IFDIR)
    throw CliError(kExitInputFile, "cannot read " + m_what + " " + path + ": it is a folder");
  m_file = sf_open(path.c_str(), SFM_READ, &m_info);
  if (m_file == nullptr)
    throw CliError(kExitInputFile, "cannot read " + m_what + " " + path +
                                       ": not audio that libsndfile reads (" +
                                       sf_strerror(nullptr) + ")");
  if (m_info.channels <= 0) {
    sf_close(m_file);
    m_file = nullptr;
    throw CliError(kExitInputFile, m_what + " " + path + " holds no samples");
  }
  // A stream's count is what its header claims, often a placeholder for "unknown" (a data
  // length near 4 GiB) or, for MP3, an estimate.
  const int bytes = SampleBytes(m_info.format & SF_FORMAT_SUBMASK);
  const bool placeholder =
      !m_info.seekable && (bytes == 0 || m_info.frames * bytes * m_info.channels >= 0x7ffff000);
  if (m_info.frames > 0 && m_info.frames < SF_COUNT_MAX && !placeholder)
    m_framesHint = m_info.frames;
  m_declaredFrames = DeclaredFrames(m_file, m_info);
}

AudioReader::~AudioReader() {
  if (m_file != nullptr) sf_close(m_file);
}

int64_t AudioReader::Fill(double* interleaved, int64_t count) {
  if (m_ended) return 0;
  const sf_count_t got = sf_readf_double(m_file, interleaved, count);
  if (got < 0 || (got == 0 && sf_error(m_file) != SF_ERR_NO_ERROR))
    throw CliError(kExitInputFile, "cannot read " + m_what + " " + m_path + " after " +
                                       std::to_string(m_read) + " frames: " +
                                       sf_strerror(m_file));
  if (got == 0) m_ended = true;
  const int channels = m_info.channels;
  for (int64_t i = 0; i < got * channels; ++i)
    if (!std::isfinite(interleaved[i]))
      throw CliError(kExitInputFile,
                     m_what + " " + m_path + " holds " +
                         (std::isnan(interleaved[i]) ? "NaN" : "an infinite sample") +
                         " at frame " + std::to_string(m_read + i / channels) +
                         " of channel " + std::to_string(i % channels + 1));
  m_read += got;
  return got;
}

int64_t AudioReader::ReadFrames(double* interleaved, int64_t count) {
  const int64_t channels = m_info.channels;
  int64_t done = 0;
  while (done < count) {
    if (m_bufferPosition == m_bufferFrames) {
      // Long reads go straight to the caller; short ones through the batch.
      if (count - done >= kBatchFrames) {
        const int64_t got = Fill(interleaved + done * channels, count - done);
        if (got == 0) break;
        done += got;
        continue;
      }
      m_buffer.resize(size_t(kBatchFrames * channels));
      m_bufferFrames = Fill(m_buffer.data(), kBatchFrames);
      m_bufferPosition = 0;
      if (m_bufferFrames == 0) break;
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

std::string AudioReader::CheckLength() const {
  if (m_read == 0) throw CliError(kExitInputFile, m_what + " " + m_path + " holds no samples");
  if (m_declaredFrames <= m_read) return std::string();
  return m_what + " " + m_path + " ends after " + std::to_string(m_read) +
         " frames; its header promises " + std::to_string(m_declaredFrames) +
         " (a truncated file?)";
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
  if (subtype == SF_FORMAT_FLOAT) {
    m_units = Units::Float;
  } else if (m_bits == 16) {
    m_units = Units::Short;
  } else if (m_bits > 0) {
    m_units = Units::Int;
  } else if (!HoldsFloat(subtype)) {
    m_canClip = true;
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
}

AudioWriter::~AudioWriter() {
  if (m_file != nullptr) sf_close(m_file);
}

size_t AudioWriter::preparedBytes() const {
  switch (m_units) {
    case Units::Float: return sizeof(float);
    case Units::Short: return sizeof(short);
    case Units::Int: return sizeof(int);
    default: return sizeof(double);
  }
}

int64_t AudioWriter::Prepare(const double* interleaved, int64_t count, void* prepared) const {
  const int64_t samples = count * m_channels;
  int64_t clipped = 0;
  if (m_units == Units::Short || m_units == Units::Int) {
    // Rounded in the format's own units: libsndfile reads n-bit PCM as v / 2^(n-1), so only
    // this way does a file come back sample for sample, with every clipped sample counted.
    const double scale = std::ldexp(1.0, m_bits - 1);
    const double lowest = -scale;
    const double highest = scale - 1.0;
    const uint32_t justify = uint32_t(1) << (32 - m_bits);
    for (int64_t i = 0; i < samples; ++i) {
      double v = std::nearbyint(interleaved[i] * scale);
      if (!(v >= lowest && v <= highest)) {
        ++clipped;
        v = std::isnan(v) ? 0.0 : (v < lowest ? lowest : highest);
      }
      if (m_units == Units::Short)
        static_cast<short*>(prepared)[i] = short(v);
      else
        static_cast<int32_t*>(prepared)[i] = int32_t(uint32_t(int32_t(v)) * justify);
    }
  } else if (m_units == Units::Float) {
    float* to = static_cast<float*>(prepared);
    for (int64_t i = 0; i < samples; ++i) to[i] = float(interleaved[i]);
  } else {
    std::copy(interleaved, interleaved + samples, static_cast<double*>(prepared));
    if (m_canClip)
      for (int64_t i = 0; i < samples; ++i)
        if (!(std::fabs(interleaved[i]) <= 1.0)) ++clipped;
  }
  return clipped;
}

void AudioWriter::WritePrepared(const void* prepared, int64_t count, int64_t clipped) {
  sf_count_t written = 0;
  switch (m_units) {
    case Units::Float: written = sf_writef_float(m_file, static_cast<const float*>(prepared), count); break;
    case Units::Short: written = sf_writef_short(m_file, static_cast<const short*>(prepared), count); break;
    case Units::Int: written = sf_writef_int(m_file, static_cast<const int*>(prepared), count); break;
    default: written = sf_writef_double(m_file, static_cast<const double*>(prepared), count); break;
  }
  if (count > 0 && written != count)
    throw CliError(kExitOutputFile, "cannot write " + m_target + ": " + sf_strerror(m_file));
  m_clipped += clipped;
}

void AudioWriter::Close() {
  SNDFILE* file = m_file;
  m_file = nullptr;
  if (file != nullptr && sf_close(file) != 0)
    throw CliError(kExitOutputFile, "cannot write " + m_target + ": closing failed");
}
