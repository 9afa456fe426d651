/*
 * Makes a temporary folder, hands out paths in it and removes it with its files in the destructor;
 * the paths are also registered for removal on an interrupt. A separate helper copies a file into
 * an open descriptor.
 */
#include "host/cli/private_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "host/cli/cli_error.h"
#include "host/cli/interrupt.h"

PrivateFolder::PrivateFolder(const std::string& purpose) {
  const char* base = std::getenv("TMPDIR");
  const std::string parent = base != nullptr && *base != '\0' ? base : "/tmp";
  const std::string pattern = parent + "/convolver-host.XXXXXX";
  // mkdtemp writes the chosen name over the X characters, so it needs a writable, terminated copy.
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  if (mkdtemp(name.data()) == nullptr)
    throw CliError(kExitOutputFile, "cannot make a temporary folder in " + parent +
                                        " for " +
                                        purpose + ": " + std::strerror(errno));
  m_path = name.data();
  RemoveOnInterrupt(m_path);
}

std::string PrivateFolder::Path(const std::string& name) const {
  const std::string path = m_path + "/" + name;
  // Registered before the caller creates the file, so an interrupt in between leaves nothing
  // behind.
  RemoveOnInterrupt(path);
  return path;
}

PrivateFolder::~PrivateFolder() {
  if (DIR* folder = opendir(m_path.c_str())) {
    while (dirent* entry = readdir(folder)) {
      const std::string name = entry->d_name;
      if (name == "." || name == "..") continue;
      const std::string path = m_path + "/" + name;
      unlink(path.c_str());
      ForgetOnInterrupt(path);
    }
    closedir(folder);
  }
  // rmdir removes an empty folder only, so the files have to go first.
  rmdir(m_path.c_str());
  ForgetOnInterrupt(m_path);
}

bool CopyFileInto(const std::string& from, int toDescriptor) {
  const int source = open(from.c_str(), O_RDONLY);
  if (source < 0) return false;
  std::vector<char> buffer(1 << 16);
  bool copied = true;
  for (;;) {
    const ssize_t got = read(source, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      copied = got == 0;
      break;
    }
    for (ssize_t done = 0; done < got && copied;) {
      // write may take fewer bytes than it is given; the loop goes on from where it stopped.
      const ssize_t put = write(toDescriptor, buffer.data() + done, size_t(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) copied = false;
      else done += put;
    }
    if (!copied) break;
  }
  // close may change the errno the caller is to report. The target descriptor stays open for the
  // caller to close.
  const int error = errno;
  close(source);
  errno = error;
  return copied;
}
