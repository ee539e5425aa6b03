/*
 * Creates files below one opened folder by walking descriptors instead of whole paths. open keeps
 * the folder's descriptor; create walks from a copy of it to the file's parent and hands the new
 * file and that parent to the caller in a File. The caller sends bytes through write and ends with
 * close, or with discard, which removes the partial file by its name in the held parent.
 */
#include "pack/output_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <filesystem>

namespace {

std::string Reason(int error) { return strerror(error); }

}  // namespace

OutputFolder::~OutputFolder() {
  if (fd_ != -1) ::close(fd_);
  fd_ = -1;
}

bool OutputFolder::open(const std::string& dir, std::string* error) {
  std::error_code ec;
  // The error code is not looked at: the open that follows decides, and its errno goes into the
  // message.
  std::filesystem::create_directories(dir, ec);
  fd_ = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) {
    *error = dir + ": cannot be opened as a folder (" + Reason(errno) + ")";
    return false;
  }
  return true;
}

bool OutputFolder::freeBytes(uint64_t* bytes) const {
  struct statvfs info;
  if (fd_ < 0 || fstatvfs(fd_, &info) != 0) return false;
  *bytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
  return true;
}

bool OutputFolder::create(const std::vector<std::string>& levels, File* file,
                          std::string* error) {
  *file = File();
  if (fd_ < 0 || levels.empty()) {
    *error = "no output folder";
    return false;
  }
  // A copy, because the loop closes each level's descriptor after opening the next, and fd_ must
  // stay usable for later files.
  int dir = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  std::string where;
  // For the levels a, b and c.txt this creates and enters a and b; the last level is the file's
  // own name.
  for (size_t i = 0; dir >= 0 && i + 1 < levels.size(); ++i) {
    const std::string& level = levels[i];
    where += level + "/";
    // EEXIST says only that something has this name; the openat below decides whether it is a real
    // folder.
    if (mkdirat(dir, level.c_str(), 0755) != 0 && errno != EEXIST) {
      *error = "the folder " + where + " cannot be created (" + Reason(errno) + ")";
      ::close(dir);
      return false;
    }
    int next = openat(dir, level.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // Saved before ::close, which may overwrite errno.
    int failure = errno;
    ::close(dir);
    dir = next;
    if (dir < 0) {
      *error = failure == ELOOP || failure == ENOTDIR
                   ? where + " is a link or not a folder; not followed"
                   : "the folder " + where + " cannot be opened (" + Reason(failure) + ")";
      return false;
    }
  }
  if (dir < 0) {
    *error = "the output folder cannot be used (" + Reason(errno) + ")";
    return false;
  }
  const std::string& leaf = levels.back();
  struct stat info;
  if (fstatat(dir, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
    // Compared by device and inode, so the kept file is recognised under another hard link too,
    // and before the unlink could remove it.
    if (keeps_ && uint64_t(info.st_dev) == keptDevice_ && uint64_t(info.st_ino) == keptInode_) {
      *error = where + leaf + " is the file being read; not replaced";
      ::close(dir);
      return false;
    }
    bool ours = S_ISREG(info.st_mode) && info.st_uid == geteuid();
    if (!ours || unlinkat(dir, leaf.c_str(), 0) != 0) {
      *error = where + leaf +
               (S_ISLNK(info.st_mode)  ? " is a link; not replaced"
                : S_ISDIR(info.st_mode) ? " is a folder; not replaced"
                : !S_ISREG(info.st_mode) ? " is not a regular file; not replaced"
                : !ours                  ? " belongs to another user; not replaced"
                                         : " cannot be removed (" + Reason(errno) + ")");
      ::close(dir);
      return false;
    }
  }
  // O_EXCL makes this fail if something took the name after the check above.
  int fd = openat(dir, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) {
    *error = where + leaf + " cannot be created (" + Reason(errno) + ")";
    ::close(dir);
    return false;
  }
  file->fd = fd;
  file->parent = dir;
  file->leaf = leaf;
  return true;
}

bool OutputFolder::write(File* file, const void* bytes, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(bytes);
  while (size > 0) {
    // A partial write is continued: if 100 of 300 bytes go out, the next call starts 100 bytes
    // further with 200 left.
    ssize_t n = ::write(file->fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= size_t(n);
  }
  return true;
}

bool OutputFolder::close(File* file) {
  bool ok = true;
  if (file->fd != -1) ok = ::close(file->fd) == 0;
  file->fd = -1;
  if (file->parent != -1) ::close(file->parent);
  file->parent = -1;
  return ok;
}

void OutputFolder::discard(File* file) {
  if (file->fd != -1) ::close(file->fd);
  file->fd = -1;
  if (file->parent != -1) {
    unlinkat(file->parent, file->leaf.c_str(), 0);
    ::close(file->parent);
  }
  file->parent = -1;
}
