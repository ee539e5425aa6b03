/*
 * Maps one regular file read-only and keeps its descriptor open beside the mapping. A successful
 * open sets the state that drop and identity rely on; close undoes it, also when open fails
 * halfway or is called again. An empty file has a descriptor but no mapping.
 */
#include "pack/mapped_file.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

bool MappedFile::open(const std::string& path, std::string* error) {
  close();
  // Not blocking: a FIFO or a device opens at once and is refused below,
  // where a plain open would wait for a writer forever.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    *error = path + ": cannot be read (" + strerror(errno) + ")";
    return false;
  }
  handle_ = fd;
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    *error = path + ": not a regular file";
    close();
    return false;
  }
  size_ = uint64_t(info.st_size);
  // mmap refuses a length of zero, so an empty file succeeds here with data_ null.
  if (size_ == 0) return true;
  void* view = mmap(nullptr, size_t(size_), PROT_READ, MAP_PRIVATE, fd, 0);
  if (view == MAP_FAILED) {
    *error = path + ": cannot be mapped (" + strerror(errno) + ")";
    close();
    return false;
  }
  data_ = static_cast<const uint8_t*>(view);
  return true;
}

void MappedFile::close() {
  if (data_) munmap(const_cast<uint8_t*>(data_), size_t(size_));
  data_ = nullptr;
  size_ = 0;
  if (handle_ != -1) ::close(int(handle_));
  handle_ = -1;
}

void MappedFile::drop(const uint8_t* from, uint64_t n) const {
  if (!data_ || from < data_ || n == 0) return;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  // madvise needs a page-aligned start: with 4096-byte pages, 100 bytes at address 5000 give start
  // 4096 and end 5100. Neighbouring bytes go too, which costs only a reload.
  uintptr_t start = uintptr_t(from) & ~(page - 1);
  uintptr_t end = uintptr_t(from) + uintptr_t(n);
  uintptr_t limit = uintptr_t(data_) + uintptr_t(size_);
  if (end > limit) end = limit;
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_DONTNEED);
}

bool MappedFile::identity(uint64_t* device, uint64_t* inode) const {
  struct stat info;
  if (handle_ == -1 || fstat(int(handle_), &info) != 0) return false;
  *device = uint64_t(info.st_dev);
  *inode = uint64_t(info.st_ino);
  return true;
}
