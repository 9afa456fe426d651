// A folder only this process uses, made under TMPDIR (else /tmp) with a name of the
// program's own and removed with what it holds: where files that never reach the user go
// (the plot's data and script, an output rendered before it is copied to a device).
#pragma once
#include <string>

class PrivateFolder {
 public:
  // Throws CliError (kExitOutputFile) naming purpose when the folder cannot be made.
  explicit PrivateFolder(const std::string& purpose);
  ~PrivateFolder();
  PrivateFolder(const PrivateFolder&) = delete;
  PrivateFolder& operator=(const PrivateFolder&) = delete;

  const std::string& path() const { return m_path; }
  // A file of the folder, removed with it (also when a signal ends the program).
  std::string Path(const std::string& name) const;

 private:
  std::string m_path;
};

// Copies the whole of one file into another that is open for writing; false with errno
// set when a read or a write fails.
bool CopyFileInto(const std::string& from, int toDescriptor);
