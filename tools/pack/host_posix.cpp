#include "pack/host.h"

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
