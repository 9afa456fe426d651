// Audio files through libsndfile: every format it reads; written back in a format of the
// caller's choosing. Samples travel as doubles, full scale at ±1.
#pragma once
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// "WAV (Microsoft), Signed 16 bit PCM".
std::string DescribeFormat(int format);
// "WAV (Microsoft)".
std::string DescribeType(int format);
// Bits of a PCM coding (SF_FORMAT_PCM_16: 16), else 0.
int PcmBits(int subtype);

// How samples travel between the program and libsndfile: in the units that need no
// conversion inside libsndfile where there are such, else as doubles.
enum class SampleUnits { Float, Short, Int, Double };
size_t UnitBytes(SampleUnits units);

// The strings libsndfile carries (title, artist, ...): its code and the text.
using AudioStrings = std::vector<std::pair<int, std::string>>;

class AudioReader {
 public:
  // Opens and checks the file ("-" is standard input); throws CliError (kExitInputFile)
  // naming what it is for ("IR", "input") when it is missing, unreadable or not audio.
  AudioReader(const std::string& path, const char* what);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const SF_INFO& info() const { return m_info; }
  int channels() const { return m_info.channels; }
  const std::string& path() const { return m_path; }
  // The frames the file announces, or -1 when it cannot say (a pipe, a stream of unknown
  // length): a hint for the progress display and the block, never a promise. libsndfile
  // estimates MP3 lengths and reports a huge count for some streams.
  int64_t framesHint() const { return m_framesHint; }
  // Reads up to count frames, interleaved, until the data ends, whatever the header
  // promised; fewer only at the end. Throws CliError (kExitInputFile) on a read error and
  // on a sample that is not finite, naming its frame and channel.
  int64_t ReadFrames(double* interleaved, int64_t count);
  int64_t framesRead() const { return m_read; }
  // Once the data has ended: throws CliError (kExitInputFile) when it held no frame at all;
  // returns a warning, with both lengths, when the header promised more frames than the
  // data held (empty when it did not).
  std::string CheckLength() const;

  // The units the stream reads in: floats wherever a float holds every sample exactly (all
  // codings of 24 bits and fewer, float files, the lossy codecs), else doubles.
  SampleUnits units() const { return m_units; }
  // Reads up to count frames, interleaved, in units(); otherwise as ReadFrames.
  int64_t ReadUnits(void* interleaved, int64_t count);
  AudioStrings Strings() const;

 private:
  SampleUnits m_units = SampleUnits::Double;
  std::string m_path;
  std::string m_what;
  SF_INFO m_info = {};
  SNDFILE* m_file = nullptr;
  int64_t m_framesHint = -1;
  int64_t m_declaredFrames = -1;  // what the header's data chunk holds, where it says
  int64_t m_read = 0;             // frames taken from the file
  bool m_ended = false;
  std::vector<double> m_buffer;   // libsndfile reads once per call: small blocks are batched
  int64_t m_bufferFrames = 0;
  int64_t m_bufferPosition = 0;
  int64_t Fill(void* interleaved, int64_t count, SampleUnits units);
};

class AudioWriter {
 public:
  // Creates path in the given format; throws CliError (kExitOutputFile). target names the
  // file in messages (path itself may be a temporary name).
  AudioWriter(const std::string& path, const std::string& target, int format, int channels,
              int sampleRate);
  ~AudioWriter();
  AudioWriter(const AudioWriter&) = delete;
  AudioWriter& operator=(const AudioWriter&) = delete;

  // TPDF dither (two uniform draws per sample, one LSB each) on PCM outputs from here on;
  // each sample's draws depend only on the seed and the sample's place in the file, so
  // stretches prepared on any thread and in any order give the same file.
  void SetDither(uint64_t seed);
  bool dithers() const { return m_dither; }
  // Sets the strings the file type holds; returns the names of those it does not.
  std::vector<std::string> SetStrings(const AudioStrings& strings);
  SampleUnits units() const { return m_units; }
  int bits() const { return m_bits; }
  // Bytes of one sample in the file's own units (see Prepare).
  size_t preparedBytes() const { return UnitBytes(m_units); }
  struct Prepared {
    int64_t clipped = 0;  // samples beyond what an integer format holds, clipped
    double peak = 0;      // the largest magnitude before clipping
  };
  // Puts interleaved frames into the file's own sample units at prepared (preparedBytes()
  // each); firstFrame is the place of the first of them in the file. Needs no file: any
  // thread may prepare frames it owns before they are written, and the writer then only
  // hands them over.
  Prepared Prepare(const double* interleaved, int64_t count, void* prepared,
                   int64_t firstFrame) const;
  // Writes frames that Prepare has made ready, with the samples it clipped.
  void WritePrepared(const void* prepared, int64_t count, int64_t clipped);
  // Finishes the file; throws CliError (kExitOutputFile).
  void Close();
  int64_t clippedSamples() const { return m_clipped; }

 private:
  std::string m_target;
  SNDFILE* m_file = nullptr;
  int m_fd = -1;             // the file libsndfile writes into, where it was opened here
  int m_channels;
  // How samples reach libsndfile: floats and 16-bit integers as the file holds them (no
  // conversion inside libsndfile), other PCM as left-justified 32-bit integers, the rest as
  // doubles that libsndfile codes.
  SampleUnits m_units = SampleUnits::Double;
  int m_bits = 0;            // PCM bits, else 0
  bool m_dither = false;
  uint64_t m_seed = 0;
  bool m_canClip = false;    // a coding that libsndfile clips for us
  int64_t m_clipped = 0;
};
