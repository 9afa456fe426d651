// An output that appears whole or not at all. A regular file (or a new one) is written
// beside its target under a temporary name and renamed over it only when complete, so a
// failed or interrupted run leaves no partial file and an existing target untouched; the
// file a symlink names is the one replaced, and an existing target keeps its permission
// bits. Anything else (a device, a FIFO, "-" for standard output) is never replaced: the
// output is made in a private temporary folder and copied into the target once complete.
#pragma once
#include <memory>
#include <string>

#if !defined(_WIN32)
#include <sys/types.h>
class PrivateFolder;
#endif

class ReplacingFile {
 public:
  // Creates the temporary file; throws CliError (kExitOutputFile) when the target is a
  // folder, is not the user's to write, or its folder cannot take the temporary file.
  explicit ReplacingFile(const std::string& target);
  // Removes the temporary file unless Commit succeeded.
  ~ReplacingFile();
  ReplacingFile(const ReplacingFile&) = delete;
  ReplacingFile& operator=(const ReplacingFile&) = delete;

  const std::string& temporaryPath() const { return m_temporary; }
  // As the user named it.
  const std::string& target() const { return m_target; }
  // Puts the complete file in place of the target; throws CliError (kExitOutputFile).
  void Commit();
  // A second temporary file beside the first, for work on the way to the output; removed
  // with this object, committed or not.
  const std::string& MakeScratch();
  // The writer keeps the output's resource fork in a second file beside the temporary one,
  // under AppleDouble's name for it ("._" and the file's name), as libsndfile does for SD2:
  // it is removed with the temporary file, and Commit puts it beside the target first.
  // Throws CliError (kExitMismatch) for a target that is not a regular file, which can have
  // no file beside it.
  void KeepResourceFork();

 private:
  std::string m_target;
  std::string m_replaced;  // the regular file the rename replaces
  std::string m_temporary;
  std::string m_scratch;
  bool m_committed = false;
  bool m_resourceFork = false;
#if !defined(_WIN32)
  bool m_inPlace = false;  // copied into the target, which stays what it is
  std::unique_ptr<PrivateFolder> m_folder;
  bool m_existed = false;
  mode_t m_mode = 0;
  uid_t m_owner = 0;
  gid_t m_group = 0;
#endif
};

// Writes bytes into the file's temporary name; throws CliError (kExitOutputFile).
void WriteBytes(const ReplacingFile& file, const void* bytes, size_t size);
// Reads a whole file; throws CliError (kExitInputFile) naming what the file is for.
std::string ReadWholeFile(const std::string& path, const char* what);

#if !defined(_WIN32)
// What a path leads to, the same text for every path to the same file ("-" is standard
// input for a file to read, standard output for one to write): the device and inode of
// an existing file, else the folder's real path and the name a symlink chain ends at.
std::string FileIdentity(const std::string& path, bool toWrite);
#endif
