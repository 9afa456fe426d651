// Audio files through libsndfile: every format it reads; written back in a format of the
// caller's choosing. Samples travel as doubles, full scale at ±1.
#pragma once
#include <sndfile.h>

#include <cstdint>
#include <string>
#include <vector>

// "WAV, Signed 16 bit PCM".
std::string DescribeFormat(int format);

class AudioReader {
 public:
  // Opens and checks the file; throws CliError (kExitInputFile) naming what it is for ("IR",
  // "input") when it is missing, unreadable, not audio or empty.
  AudioReader(const std::string& path, const char* what);
  ~AudioReader();
  AudioReader(const AudioReader&) = delete;
  AudioReader& operator=(const AudioReader&) = delete;

  const SF_INFO& info() const { return m_info; }
  int64_t frames() const { return m_info.frames; }
  int channels() const { return m_info.channels; }
  const std::string& path() const { return m_path; }
  // Reads up to count frames, interleaved; fewer only at the end of the file. Throws
  // CliError (kExitInputFile) when the file ends before the frames it announced.
  int64_t ReadFrames(double* interleaved, int64_t count);

 private:
  std::string m_path;
  std::string m_what;
  SF_INFO m_info = {};
  SNDFILE* m_file = nullptr;
  int64_t m_read = 0;            // frames taken from the file
  std::vector<double> m_buffer;  // libsndfile reads once per call: small blocks are batched
  int64_t m_bufferFrames = 0;
  int64_t m_bufferPosition = 0;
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

  // Writes interleaved frames; samples beyond what an integer format holds are clipped and
  // counted. The data may be changed in place.
  void WriteFrames(double* interleaved, int64_t count);
  // Finishes the file; throws CliError (kExitOutputFile).
  void Close();
  int64_t clippedSamples() const { return m_clipped; }

 private:
  std::string m_target;
  SNDFILE* m_file = nullptr;
  int m_channels;
  int m_bits = 0;            // PCM written in the format's own integer units, else 0
  bool m_canClip = false;    // an integer coding that libsndfile clips for us
  int64_t m_clipped = 0;
  std::vector<double> m_pending;  // frames not yet handed to libsndfile
  void Flush();
};
