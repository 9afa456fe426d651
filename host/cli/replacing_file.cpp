#include "host/cli/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "host/cli/cli_error.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

int CurrentProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return int(getpid());
#endif
}

bool IsDirectory(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}
}  // namespace

ReplacingFile::ReplacingFile(const std::string& target) : m_target(target) {
  if (target.empty()) throw CliError(kExitOutputFile, "an output path is empty");
  if (IsDirectory(target))
    throw CliError(kExitOutputFile, "cannot write " + target + ": it is a folder");
  const std::string stem = FolderOf(target) + "." + NameOf(target) + "." +
                           std::to_string(CurrentProcessId()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = stem + std::to_string(attempt) + ".tmp";
#if defined(_WIN32)
    const int fd = _open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
#else
    // The final file gets the usual permissions (0666 less the umask), not mkstemp's 0600.
    const int fd = open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
#endif
    if (fd >= 0) {
#if defined(_WIN32)
      _close(fd);
#else
      close(fd);
#endif
      m_temporary = candidate;
      return;
    }
    if (errno != EEXIST)
      throw CliError(kExitOutputFile, "cannot write " + target + ": " + std::strerror(errno));
  }
  throw CliError(kExitOutputFile, "cannot write " + target + ": no free temporary name");
}

ReplacingFile::~ReplacingFile() {
  if (!m_committed && !m_temporary.empty()) std::remove(m_temporary.c_str());
}

void ReplacingFile::Commit() {
#if defined(_WIN32)
  const bool moved = MoveFileExA(m_temporary.c_str(), m_target.c_str(),
                                 MOVEFILE_REPLACE_EXISTING) != 0;
  const std::string reason = moved ? "" : "error " + std::to_string(GetLastError());
#else
  const bool moved = std::rename(m_temporary.c_str(), m_target.c_str()) == 0;
  const std::string reason = moved ? "" : std::strerror(errno);
#endif
  if (!moved) throw CliError(kExitOutputFile, "cannot write " + m_target + ": " + reason);
  m_committed = true;
}

void WriteBytes(const ReplacingFile& file, const void* bytes, size_t size) {
  std::ofstream out(file.temporaryPath(), std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), std::streamsize(size));
  out.close();
  if (!out) throw CliError(kExitOutputFile, "cannot write " + file.target());
}

std::string ReadWholeFile(const std::string& path, const char* what) {
  if (IsDirectory(path))
    throw CliError(kExitInputFile, std::string("cannot read ") + what + " " + path +
                                       ": it is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw CliError(kExitInputFile, std::string("cannot read ") + what + " " + path + ": " +
                                       std::strerror(errno));
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad())
    throw CliError(kExitInputFile, std::string("cannot read ") + what + " " + path);
  return content.str();
}
