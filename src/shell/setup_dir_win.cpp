// setupDir: where the installer believes it lives, from its command line.
#include <windows.h>

#include "shell/app_shell.h"
#include "shell/command_line.h"
#include "shell/setup_state.h"

namespace {

// The quote-free command line made a full path and cut after its last
// backslash; false when any step does not fit in kSetupPathSize bytes.
bool SetupDirFromCommandLine(const char* commandLine, char* setupDir) {
  char copy[kSetupPathSize];
  if (!CopyWithoutQuotes(commandLine, copy, sizeof copy)) return false;
  DWORD length = GetFullPathNameA(copy, kSetupPathSize, setupDir, nullptr);
  if (length == 0 || length >= kSetupPathSize) return false;
  return CutAfterLastBackslash(setupDir);
}

bool SetupDirFromModule(char* setupDir) {
  DWORD length = GetModuleFileNameA(nullptr, setupDir, kSetupPathSize);
  // A path that does not fit comes back cut, with the room as its length.
  if (length == 0 || length == kSetupPathSize) return false;
  return CutAfterLastBackslash(setupDir);
}

}  // namespace

bool FindSetupDir(const char* commandLine, char* setupDir) {
  if (SetupDirFromCommandLine(commandLine, setupDir)) return true;
  if (SetupDirFromModule(setupDir)) return true;
  setupDir[0] = 0;
  return false;
}
