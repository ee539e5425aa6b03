// The nep-pack command line: subcommands init, build, inspect, extract,
// verify, attach.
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
  std::string executableDir;      // where nep-pack lies, for its companions (companions.h)
};

int RunPackCommand(const std::vector<std::string>& args, const PackEnvironment& env);

#endif
