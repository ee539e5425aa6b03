/*
 * Asks the system through POSIX calls and, for the program's own path, Linux's /proc. The four
 * functions share no state and need no order of calls. FileIdentity and CreateNewFile return false
 * on failure, and only the second gives a reason.
 */
#include "pack/host.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

bool ErrorOutputIsTerminal() { return isatty(2) != 0; }

std::string ProgramFolder(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string();
}

bool FileIdentity(const std::string& path, uint64_t* device, uint64_t* inode) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  *device = uint64_t(info.st_dev);
  *inode = uint64_t(info.st_ino);
  return true;
}

bool CreateNewFile(const std::string& path, const std::string& bytes, std::string* error) {
  // O_EXCL makes the check and the creation one step, so a file that appears in between is not
  // overwritten.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = path + (errno == EEXIST ? ": exists already" : ": cannot be created: " +
                                                                std::string(strerror(errno)));
    return false;
  }
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += size_t(n);
  }
  // Kept before close and unlink, which can change errno.
  int writeErrno = errno;
  bool ok = done == bytes.size();
  // A delayed write error can surface only here, so a failed close counts as a failed write.
  if (close(fd) != 0 && ok) {
    ok = false;
    writeErrno = errno;
  }
  if (!ok) {
    unlink(path.c_str());
    *error = path + ": cannot be written: " + strerror(writeErrno);
  }
  return ok;
}
