// The nep-pack command line: subcommands build, inspect, extract, verify,
// attach.
// RunPackCommand is main() without the process, so tests can drive it.
#ifndef NEP_PACK_CLI_H
#define NEP_PACK_CLI_H

#include <stdio.h>

#include <string>
#include <vector>

enum ExitCode {
  kExitOk = 0,
  kExitFailed = 1,  // the work could not be done: manifest errors, bad input
  kExitUsage = 2,   // the command line itself is wrong
};

struct PackEnvironment {
  FILE* out = stdout;
  FILE* err = stderr;
  bool terminal = false;          // err is a terminal: show the progress bar
  std::string executableDir;      // where nep-pack lies, for the default stub
};

int RunPackCommand(const std::vector<std::string>& args, const PackEnvironment& env);

// The stub used when --stub is not given: nep-stub.exe beside the tool,
// else the one of the build tree the tool was built in. Empty when
// neither exists.
std::string DefaultStubPath(const std::string& executableDir);
// The same for the uninstaller, nep-uninstall.exe (--uninstaller).
std::string DefaultUninstallerPath(const std::string& executableDir);

#endif
