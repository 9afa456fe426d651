// An output written beside its target under a temporary name and renamed over the target
// only when complete, so a failed or interrupted run leaves no partial file behind (and an
// existing target untouched).
#pragma once
#include <string>

class ReplacingFile {
 public:
  // Creates the temporary file; throws CliError (kExitOutputFile) when the target's folder
  // cannot take it.
  explicit ReplacingFile(const std::string& target);
  // Removes the temporary file unless Commit succeeded.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  const std::string& temporaryPath() const { return m_temporary; }
  const std::string& target() const { return m_target; }
  // Renames the temporary file over the target; throws CliError (kExitOutputFile).
  void Commit();

 private:
  std::string m_target;
  std::string m_temporary;
  bool m_committed = false;
};

// Writes bytes into the file's temporary name; throws CliError (kExitOutputFile).
void WriteBytes(const ReplacingFile& file, const void* bytes, size_t size);
// Reads a whole file; throws CliError (kExitInputFile) naming what the file is for.
std::string ReadWholeFile(const std::string& path, const char* what);
