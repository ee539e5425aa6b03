// The folder that `extract` writes into, opened once; every file below it
// is reached level by level without following a link, so that nothing a
// package names (and nothing already in the folder) can send a write
// outside it.
//
// Each level below the folder is created when missing and opened with
// O_NOFOLLOW | O_DIRECTORY: a link, or anything but a folder, at a level
// refuses the file. A file is created with O_CREAT | O_EXCL | O_NOFOLLOW,
// after removing what stands at its name only when that is a regular file
// owned by the user running nep-pack (a file of an earlier extract);
// a link, a folder, a FIFO, a device or another user's file is left alone
// and the file is refused, and so is the one file it is told to keep (the
// input being read), whoever owns it. The folder itself is the user's own argument:
// it is created when missing, and a link given as that argument is used.
#ifndef NEP_PACK_OUTPUT_FOLDER_H
#define NEP_PACK_OUTPUT_FOLDER_H

#include <stdint.h>

#include <string>
#include <vector>

class OutputFolder {
 public:
  OutputFolder() = default;
  ~OutputFolder();
  OutputFolder(const OutputFolder&) = delete;
  OutputFolder& operator=(const OutputFolder&) = delete;

  // Opens (creating it and its parents when missing) the folder `dir`.
  bool open(const std::string& dir, std::string* error);
  // Bytes that may still be written on the folder's file system.
  bool freeBytes(uint64_t* bytes) const;
  // The file (device and file number) that `create` never replaces.
  void keep(uint64_t device, uint64_t inode) {
    keptDevice_ = device;
    keptInode_ = inode;
    keeps_ = true;
  }

  // One file being written: its descriptor and the folder that holds it.
  struct File {
    int fd = -1;
    int parent = -1;
    std::string leaf;
  };
  // Creates the file whose levels (host names, UTF-8) are `levels`, the
  // last one the file's own. False with the reason in `*error`.
  bool create(const std::vector<std::string>& levels, File* file, std::string* error);
  // Writes all of `size` bytes; a short write is a failure.
  static bool write(File* file, const void* bytes, size_t size);
  // Closes the file; false when the close reports a failed write.
  static bool close(File* file);
  // Closes the file if open and removes it (a partial file).
  static void discard(File* file);

 private:
  int fd_ = -1;
  bool keeps_ = false;
  uint64_t keptDevice_ = 0, keptInode_ = 0;
};

#endif
