/*
 * Makes an output under a temporary name and puts it at its target only in Commit. The constructor
 * chooses the way: a regular or new target gets a temporary file in its own folder, to be renamed
 * over it, while on POSIX systems anything else gets one in a private folder, to be copied into
 * the opened target. The writer fills temporaryPath() between construction and Commit, and the
 * destructor clears up after a run that never committed. On POSIX systems the names made beside a
 * target are also registered with RemoveOnInterrupt until they are renamed or removed.
 */
#include "host/cli/replacing_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <vector>

#include "host/cli/cli_error.h"

#if defined(_WIN32)
#include <io.h>
#include <process.h>
#include <windows.h>
#else
#include <unistd.h>

#include <cstdlib>

#include "host/cli/interrupt.h"
#include "host/cli/private_folder.h"
#endif

namespace {
// Keeps the separator, so a name can be appended directly: "out/a.wav" gives "out/", and "a.wav"
// gives an empty string, which leaves the result relative to the current folder.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::string NameOf(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// AppleDouble's name for the resource fork of the file at path.
std::string ResourceForkOf(const std::string& path) { return FolderOf(path) + "._" + NameOf(path); }

int CurrentProcessId() {
#if defined(_WIN32)
  return _getpid();
#else
  return int(getpid());
#endif
}

bool IsDirectory(const std::string& path) {
  // A path that stat cannot examine counts as no folder, so a missing file gets its error from the
  // later open.
  struct stat info;
  return stat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == S_IFDIR;
}

// A new file beside path, named for it; target names the output in messages.
std::string MakeTemporaryBeside(const std::string& path, const std::string& target) {
  // The target's own folder is used so that the final rename stays within one file system. For
  // "out/a.wav" in process 4711 the first candidate is "out/.a.wav.4711.0.tmp".
  const std::string stem = FolderOf(path) + "." + NameOf(path) + "." +
                           std::to_string(CurrentProcessId()) + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string candidate = stem + std::to_string(attempt) + ".tmp";
#if defined(_WIN32)
    // Exclusive creation claims the name in one step: a file that already has it is neither opened
    // nor truncated, and the next number is tried.
    const int fd = _open(candidate.c_str(), _O_CREAT | _O_EXCL | _O_WRONLY | _O_BINARY,
                         _S_IREAD | _S_IWRITE);
#else
    // A new file gets the usual permissions (0666 less the umask), not mkstemp's 0600.
    const int fd = open(candidate.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0666);
#endif
    if (fd >= 0) {
#if defined(_WIN32)
      _close(fd);
#else
      close(fd);
      RemoveOnInterrupt(candidate);
#endif
      return candidate;
    }
    // Only a taken name is worth another attempt; a missing folder or a denied permission would
    // fail the same way for the next number.
    if (errno != EEXIST)
      throw CliError(kExitOutputFile, "cannot write " + target + ": " + std::strerror(errno));
  }
  throw CliError(kExitOutputFile, "cannot write " + target + ": no free temporary name");
}

#if !defined(_WIN32)
// The name a chain of symlinks ends at, whether or not a file is there.
std::string LinkTarget(std::string path) {
  // The limit ends a cycle of links, with whatever name was reached by then.
  for (int hops = 0; hops < 40; ++hops) {
    struct stat info;
    // lstat looks at the link itself. A name with nothing behind it ends the walk, so a dangling
    // link resolves to the file it would create.
    if (lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    // The extra byte tells a complete link text from a cut one: a buffer filled to the end is not
    // trusted, and the path reached so far is returned.
    std::vector<char> link(size_t(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = readlink(path.c_str(), link.data(), link.size());
    if (length < 0 || size_t(length) >= link.size()) return path;
    const std::string next(link.data(), size_t(length));
    // A relative link counts from the folder the link is in: "out/a.wav" pointing to "../b.wav"
    // gives "out/../b.wav".
    path = next[0] == '/' ? next : FolderOf(path) + next;
  }
  return path;
}
#endif
}  // namespace

#if defined(_WIN32)
ReplacingFile::ReplacingFile(const std::string& target) : m_target(target), m_replaced(target) {
  if (target.empty()) throw CliError(kExitOutputFile, "an output path is empty");
  if (IsDirectory(target))
    throw CliError(kExitOutputFile, "cannot write " + target + ": it is a folder");
  m_temporary = MakeTemporaryBeside(target, target);
}

ReplacingFile::~ReplacingFile() {
  if (!m_committed && !m_temporary.empty()) std::remove(m_temporary.c_str());
  if (!m_committed && m_resourceFork) std::remove(ResourceForkOf(m_temporary).c_str());
  if (!m_scratch.empty()) std::remove(m_scratch.c_str());
}

void ReplacingFile::KeepResourceFork() { m_resourceFork = true; }

const std::string& ReplacingFile::MakeScratch() {
  // Created on the first call; later calls return the same name.
  if (m_scratch.empty()) m_scratch = MakeTemporaryBeside(m_temporary, m_target);
  return m_scratch;
}

void ReplacingFile::Commit() {
  if (m_resourceFork && MoveFileExA(ResourceForkOf(m_temporary).c_str(),
                                    ResourceForkOf(m_target).c_str(),
                                    MOVEFILE_REPLACE_EXISTING) == 0)
    throw CliError(kExitOutputFile,
                   "cannot write " + m_target + ": error " + std::to_string(GetLastError()));
  if (MoveFileExA(m_temporary.c_str(), m_target.c_str(), MOVEFILE_REPLACE_EXISTING) == 0)
    throw CliError(kExitOutputFile,
                   "cannot write " + m_target + ": error " + std::to_string(GetLastError()));
  m_committed = true;
}
#else
ReplacingFile::ReplacingFile(const std::string& target) : m_target(target) {
  if (target.empty()) throw CliError(kExitOutputFile, "an output path is empty");
  struct stat info;
  // info is filled only when stat succeeded, so the tests below rule out "-" before reading it.
  // stat follows links, so a link to a device is treated as the device.
  const bool exists = target == "-" || stat(target.c_str(), &info) == 0;
  if (exists && target != "-" && S_ISDIR(info.st_mode))
    throw CliError(kExitOutputFile, "cannot write " + target + ": it is a folder");
  if (exists && (target == "-" || !S_ISREG(info.st_mode))) {
    // Tested here so that a target closed to writing is refused before the output is made, not in
    // Commit.
    if (target != "-" && access(target.c_str(), W_OK) != 0)
      throw CliError(kExitOutputFile, "cannot write " + target + ": " + std::strerror(errno));
    m_inPlace = true;
    m_folder = std::make_unique<PrivateFolder>(target);
    m_temporary = m_folder->Path("output");
    const int fd = open(m_temporary.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    if (fd < 0)
      throw CliError(kExitOutputFile, "cannot write " + target + ": " + std::strerror(errno));
    close(fd);
    // m_replaced stays empty on this path; Commit reads it only when m_inPlace is false.
    return;
  }
  // Renaming over the link's own name would turn the link into a regular file, so the name at the
  // end of the chain is replaced instead.
  m_replaced = LinkTarget(target);
  if (exists) {
    // Root may write any file: a write-protected target stays so, for everyone else it is
    // refused rather than replaced behind its owner's back.
    if (access(m_replaced.c_str(), W_OK) != 0)
      throw CliError(kExitOutputFile, "cannot write " + target + ": " + std::strerror(errno) +
                                          " (the file is not yours to write)");
    m_existed = true;
    m_mode = info.st_mode & 07777;
    m_owner = info.st_uid;
    m_group = info.st_gid;
  }
  m_temporary = MakeTemporaryBeside(m_replaced, target);
}

ReplacingFile::~ReplacingFile() {
  // The file goes before its name is forgotten, so an interrupt between the two steps still finds
  // the name registered.
  if (!m_committed && !m_temporary.empty()) std::remove(m_temporary.c_str());
  ForgetOnInterrupt(m_temporary);
  if (m_resourceFork) {
    const std::string fork = ResourceForkOf(m_temporary);
    if (!m_committed) std::remove(fork.c_str());
    ForgetOnInterrupt(fork);
  }
  if (!m_scratch.empty()) {
    std::remove(m_scratch.c_str());
    ForgetOnInterrupt(m_scratch);
  }
}

const std::string& ReplacingFile::MakeScratch() {
  if (m_scratch.empty())
    m_scratch = m_inPlace ? m_folder->Path("scratch") : MakeTemporaryBeside(m_temporary, m_target);
  return m_scratch;
}

void ReplacingFile::KeepResourceFork() {
  if (m_inPlace)
    throw CliError(kExitMismatch, "cannot write " + m_target +
                                      ": its type keeps a resource fork in a second file beside "
                                      "it, and only a regular file can have one");
  // Registered before the writer has made the fork, so there is no moment when it exists
  // unregistered.
  RemoveOnInterrupt(ResourceForkOf(m_temporary));
  m_resourceFork = true;
}

void ReplacingFile::Commit() {
  if (m_inPlace) {
    // Opened without O_CREAT or O_TRUNC, since the target must already be there; O_NOCTTY keeps a
    // terminal from becoming the controlling one. Descriptor 1 is the process's own standard
    // output and is not closed below.
    const int fd = m_target == "-" ? 1 : open(m_target.c_str(), O_WRONLY | O_NOCTTY);
    const bool copied = fd >= 0 && CopyFileInto(m_temporary, fd);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    if (fd > 1) close(fd);
    if (!copied)
      throw CliError(kExitOutputFile, "cannot write " + m_target + ": " + std::strerror(error));
  } else {
    // The mode is set before the rename, so the target's name does not show the default
    // permissions in between. If the owner cannot be given back, the set-id and sticky bits are
    // dropped, as they would apply under another owner.
    if (m_existed) {
      chmod(m_temporary.c_str(), m_mode);
      // Only root can give the file back to its owner; for anyone else it is theirs.
      if (geteuid() == 0 && chown(m_temporary.c_str(), m_owner, m_group) != 0)
        chmod(m_temporary.c_str(), m_mode & 0777);
    }
    // The fork first: the file is complete only with it.
    if (m_resourceFork &&
        std::rename(ResourceForkOf(m_temporary).c_str(), ResourceForkOf(m_replaced).c_str()) != 0)
      throw CliError(kExitOutputFile, "cannot write " + m_target + ": " + std::strerror(errno));
    // Within one file system rename swaps the name in one step: whoever opens the target gets the
    // old file or the complete new one.
    if (std::rename(m_temporary.c_str(), m_replaced.c_str()) != 0)
      throw CliError(kExitOutputFile, "cannot write " + m_target + ": " + std::strerror(errno));
    ForgetOnInterrupt(m_temporary);
  }
  m_committed = true;
}

std::string FileIdentity(const std::string& path, bool toWrite) {
  struct stat info;
  // Asking the descriptor makes "-" redirected to a file compare equal to that file's path, since
  // both give the same device and inode.
  const bool exists = path == "-" ? fstat(toWrite ? 1 : 0, &info) == 0
                                  : stat(path.c_str(), &info) == 0;
  if (exists)
    return "file " + std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
  // With nothing there yet, the folder identifies the file: in /data, "a.wav" and "./a.wav" both
  // give "new /data/a.wav". If realpath fails, the folder's text is used as it stands.
  const std::string resolved = LinkTarget(path);
  const std::string folder = FolderOf(resolved);
  char* real = realpath(folder.empty() ? "." : folder.c_str(), nullptr);
  const std::string base = real != nullptr ? std::string(real) : folder;
  std::free(real);
  return "new " + base + "/" + NameOf(resolved);
}
#endif

void WriteBytes(const ReplacingFile& file, const void* bytes, size_t size) {
  std::ofstream out(file.temporaryPath(), std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(bytes), std::streamsize(size));
  // Closing flushes the stream's buffer, so a full disk may show only here; the state is tested
  // afterwards for that reason.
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
  // An empty file sets the fail bit of content, not the bad bit of in, so it is returned as an
  // empty string and not as an error.
  content << in.rdbuf();
  if (in.bad())
    throw CliError(kExitInputFile, std::string("cannot read ") + what + " " + path);
  return content.str();
}
