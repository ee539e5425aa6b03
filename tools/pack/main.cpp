// nep-pack: the vendor's tool that makes nep installers.
#include <string>
#include <vector>

#include "pack/cli.h"
#include "pack/host.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  PackEnvironment env;
  env.terminal = ErrorOutputIsTerminal();
  env.executableDir = ProgramFolder(argv[0]);
  return RunPackCommand(args, env);
}
