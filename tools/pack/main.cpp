// nep-pack: the vendor's tool that makes nep installers.
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "cli.h"

namespace {

// The folder of the running program, for the stub shipped beside it.
std::string ExecutableDir(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0, ec);
  return self.parent_path().string();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  PackEnvironment env;
  env.terminal = isatty(2) != 0;
  env.executableDir = ExecutableDir(argv[0]);
  return RunPackCommand(args, env);
}
