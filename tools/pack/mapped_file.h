// A file mapped read-only into memory, so that inspect and extract read an
// installer of any size without holding it in the heap: the pages come
// from the file as they are touched and can be dropped again. One owner;
// unmapped and closed when it goes away.
#ifndef NEP_PACK_MAPPED_FILE_H
#define NEP_PACK_MAPPED_FILE_H

#include <stdint.h>

#include <string>

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile() { close(); }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file at `path`; false with the reason in `*error`. An empty
  // file maps to no bytes.
  bool open(const std::string& path, std::string* error);
  const uint8_t* data() const { return data_; }
  // A hint that the `n` bytes at `from` (inside the mapping) are done
  // with: their pages may go, and come back from the file if touched.
  void drop(const uint8_t* from, uint64_t n) const;
  uint64_t size() const { return size_; }
  // The device and file number of the open file, as FileIdentity (host.h)
  // gives them for a path; false when nothing is open.
  bool identity(uint64_t* device, uint64_t* inode) const;

 private:
  void close();
  const uint8_t* data_ = nullptr;
  uint64_t size_ = 0;
  intptr_t handle_ = -1;  // the platform's file handle, -1 when none
};

#endif
