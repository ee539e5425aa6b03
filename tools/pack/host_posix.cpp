#include "pack/host.h"

#include <unistd.h>

#include <filesystem>

bool ErrorOutputIsTerminal() { return isatty(2) != 0; }

std::string ProgramFolder(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string();
}
