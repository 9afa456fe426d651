#include "host/cli/audio_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

// A file for writing, emptied only when it holds something; -1 with errno set on failure.
int OpenWithoutTruncating(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
  struct stat status;
  if (fd >= 0 && (fstat(fd, &status) != 0 || (status.st_size > 0 && ftruncate(fd, 0) != 0))) {
    const int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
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

size_t UnitBytes(SampleUnits units) {
  switch (units) {
    case SampleUnits::Float: return sizeof(float);
    case SampleUnits::Short: return sizeof(short);
    case SampleUnits::Int: return sizeof(int32_t);
    default: return sizeof(double);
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
  switch (m_info.format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_32: case SF_FORMAT_DOUBLE: case SF_FORMAT_ALAC_32: case SF_FORMAT_DWVW_N:
      m_units = SampleUnits::Double;
      break;
    default:
      m_units = SampleUnits::Float;
  }
}

AudioReader::~AudioReader() {
  if (m_file != nullptr) sf_close(m_file);
}

namespace {
// Whether every sample is a finite number: x * 0 is 0 for those only, and the sum of the
// products keeps any NaN.
template <typename T>
bool AllFinite(const T* samples, int64_t count) {
  T sum = 0;
  for (int64_t i = 0; i < count; ++i) sum += samples[i] * T(0);
  return sum == T(0);
}

template <typename T>
int64_t FirstNotFinite(const T* samples, int64_t count) {
  for (int64_t i = 0; i < count; ++i)
    if (!std::isfinite(samples[i])) return i;
  return count;
}
}  // namespace

int64_t AudioReader::Fill(void* interleaved, int64_t count, SampleUnits units) {
  if (m_ended) return 0;
  const bool floats = units == SampleUnits::Float;
  const sf_count_t got = floats ? sf_readf_float(m_file, static_cast<float*>(interleaved), count)
                                : sf_readf_double(m_file, static_cast<double*>(interleaved), count);
  if (got < 0 || (got == 0 && sf_error(m_file) != SF_ERR_NO_ERROR))
    throw CliError(kExitInputFile, "cannot read " + m_what + " " + m_path + " after " +
                                       std::to_string(m_read) + " frames: " +
                                       sf_strerror(m_file));
  if (got == 0) m_ended = true;
  const int channels = m_info.channels;
  const int64_t samples = got * channels;
  const bool finite = floats ? AllFinite(static_cast<const float*>(interleaved), samples)
                             : AllFinite(static_cast<const double*>(interleaved), samples);
  if (!finite) {
    const int64_t i = floats ? FirstNotFinite(static_cast<const float*>(interleaved), samples)
                             : FirstNotFinite(static_cast<const double*>(interleaved), samples);
    const double v = floats ? double(static_cast<const float*>(interleaved)[i])
                            : static_cast<const double*>(interleaved)[i];
    throw CliError(kExitInputFile, m_what + " " + m_path + " holds " +
                                       (std::isnan(v) ? "NaN" : "an infinite sample") +
                                       " at frame " + std::to_string(m_read + i / channels) +
                                       " of channel " + std::to_string(i % channels + 1));
  }
  m_read += got;
  return got;
}

int64_t AudioReader::ReadUnits(void* interleaved, int64_t count) {
  const size_t frameBytes = UnitBytes(m_units) * size_t(m_info.channels);
  int64_t done = 0;
  while (done < count) {
    const int64_t got =
        Fill(static_cast<char*>(interleaved) + size_t(done) * frameBytes, count - done, m_units);
    if (got == 0) break;
    done += got;
  }
  return done;
}

AudioStrings AudioReader::Strings() const {
  AudioStrings strings;
  for (int id = SF_STR_FIRST; id <= SF_STR_LAST; ++id)
    if (const char* text = sf_get_string(m_file, id))
      if (*text != '\0') strings.emplace_back(id, text);
  return strings;
}

int64_t AudioReader::ReadFrames(double* interleaved, int64_t count) {
  const int64_t channels = m_info.channels;
  int64_t done = 0;
  while (done < count) {
    if (m_bufferPosition == m_bufferFrames) {
      // Long reads go straight to the caller; short ones through the batch.
      if (count - done >= kBatchFrames) {
        const int64_t got = Fill(interleaved + done * channels, count - done, SampleUnits::Double);
        if (got == 0) break;
        done += got;
        continue;
      }
      m_buffer.resize(size_t(kBatchFrames * channels));
      m_bufferFrames = Fill(m_buffer.data(), kBatchFrames, SampleUnits::Double);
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
  // libsndfile opens a file it writes with O_TRUNC. ext4 takes any truncation to zero, even
  // of an empty file, for a file rewritten in place and makes its close wait until the
  // file's delayed blocks are allocated: 0.01 to 0.05 s at the end of a 10-minute render.
  // So the file is opened here and truncated only when it holds something. SD2 keeps its
  // resource fork in a second file named for the path: libsndfile opens that by name.
  if ((format & SF_FORMAT_TYPEMASK) == SF_FORMAT_SD2) {
    m_file = sf_open(path.c_str(), SFM_WRITE, &info);
  } else {
    m_fd = OpenWithoutTruncating(path);
    if (m_fd < 0)
      throw CliError(kExitOutputFile, "cannot write " + target + ": " + std::strerror(errno));
    m_file = sf_open_fd(m_fd, SFM_WRITE, &info, SF_FALSE);
    if (m_file == nullptr) close(m_fd);
  }
  if (m_file == nullptr)
    throw CliError(kExitOutputFile, "cannot write " + target + ": " + sf_strerror(nullptr));
  const int subtype = format & SF_FORMAT_SUBMASK;
  m_bits = PcmBits(subtype);
  if (subtype == SF_FORMAT_FLOAT) {
    m_units = SampleUnits::Float;
  } else if (m_bits == 16) {
    m_units = SampleUnits::Short;
  } else if (m_bits > 0) {
    m_units = SampleUnits::Int;
  } else if (!HoldsFloat(subtype)) {
    m_canClip = true;
    sf_command(m_file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  }
}

AudioWriter::~AudioWriter() {
  if (m_file != nullptr) sf_close(m_file);
  if (m_fd >= 0) close(m_fd);
}

void AudioWriter::SetDither(uint64_t seed) {
  m_dither = m_bits > 0;
  m_seed = seed;
}

std::vector<std::string> AudioWriter::SetStrings(const AudioStrings& strings) {
  std::vector<std::string> refused;
  for (const auto& [id, text] : strings)
    if (sf_set_string(m_file, id, text.c_str()) != SF_ERR_NO_ERROR) {
      static const char* const kNames[] = {"title", "copyright", "software", "artist",
                                           "comment", "date", "album", "license",
                                           "track number", "genre"};
      const int index = id <= SF_STR_LICENSE ? id - SF_STR_TITLE
                        : id == SF_STR_TRACKNUMBER ? 8 : 9;
      refused.push_back(index >= 0 && index < 10 ? kNames[index] : "string " + std::to_string(id));
    }
  return refused;
}

namespace {
// One 64-bit draw per sample from its place alone (SplitMix64's finaliser).
inline uint64_t Draw(uint64_t seed, uint64_t place) {
  uint64_t z = seed + (place + 1) * 0x9E3779B97F4A7C15ull;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}
}  // namespace

AudioWriter::Prepared AudioWriter::Prepare(const double* interleaved, int64_t count,
                                           void* prepared, int64_t firstFrame) const {
  const int64_t samples = count * m_channels;
  Prepared result;
  double peak = 0;
  if (m_units == SampleUnits::Short || m_units == SampleUnits::Int) {
    // Rounded in the format's own units: libsndfile reads n-bit PCM as v / 2^(n-1), so only
    // this way does a file come back sample for sample, with every clipped sample counted.
    const double scale = std::ldexp(1.0, m_bits - 1);
    const double lowest = -scale;
    const double highest = scale - 1.0;
    const uint32_t justify = uint32_t(1) << (32 - m_bits);
    const uint64_t first = uint64_t(firstFrame) * uint64_t(m_channels);
    constexpr double kUnit = 1.0 / 16777216.0;  // 2^-24: a 24-bit draw in [0, 1)
    for (int64_t i = 0; i < samples; ++i) {
      const double x = interleaved[i];
      peak = std::max(peak, std::fabs(x));
      double v = x * scale;
      if (m_dither) {
        // Two uniform draws of one LSB each: triangular noise from -1 to 1 LSB.
        const uint64_t d = Draw(m_seed, first + uint64_t(i));
        v += double(d >> 40) * kUnit - double(d & 0xFFFFFF) * kUnit;
      }
      v = std::nearbyint(v);
      if (!(v >= lowest && v <= highest)) {
        ++result.clipped;
        v = std::isnan(v) ? 0.0 : (v < lowest ? lowest : highest);
      }
      if (m_units == SampleUnits::Short)
        static_cast<short*>(prepared)[i] = short(v);
      else
        static_cast<int32_t*>(prepared)[i] = int32_t(uint32_t(int32_t(v)) * justify);
    }
  } else if (m_units == SampleUnits::Float) {
    float* to = static_cast<float*>(prepared);
    for (int64_t i = 0; i < samples; ++i) {
      to[i] = float(interleaved[i]);
      peak = std::max(peak, std::fabs(interleaved[i]));
    }
  } else {
    std::copy(interleaved, interleaved + samples, static_cast<double*>(prepared));
    for (int64_t i = 0; i < samples; ++i) {
      const double magnitude = std::fabs(interleaved[i]);
      peak = std::max(peak, magnitude);
      if (m_canClip && !(magnitude <= 1.0)) ++result.clipped;
    }
  }
  result.peak = peak;
  return result;
}

void AudioWriter::WritePrepared(const void* prepared, int64_t count, int64_t clipped) {
  sf_count_t written = 0;
  switch (m_units) {
    case SampleUnits::Float: written = sf_writef_float(m_file, static_cast<const float*>(prepared), count); break;
    case SampleUnits::Short: written = sf_writef_short(m_file, static_cast<const short*>(prepared), count); break;
    case SampleUnits::Int: written = sf_writef_int(m_file, static_cast<const int*>(prepared), count); break;
    default: written = sf_writef_double(m_file, static_cast<const double*>(prepared), count); break;
  }
  if (count > 0 && written != count)
    throw CliError(kExitOutputFile, "cannot write " + m_target + ": " + sf_strerror(m_file));
  m_clipped += clipped;
}

void AudioWriter::Close() {
  SNDFILE* file = m_file;
  m_file = nullptr;
  const bool finished = file == nullptr || sf_close(file) == 0;
  const int fd = m_fd;
  m_fd = -1;
  if (!finished || (fd >= 0 && close(fd) != 0))
    throw CliError(kExitOutputFile, "cannot write " + m_target + ": closing failed");
}
