// The installer's process entry.
#include <windows.h>

#include "common/ansi_names.h"
#include "common/system_api.h"
#include "package/names.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  ResetSetupState();
  // Before anything can load a library by name.
  RestrictLibrarySearch();
  setupState.instance = instance;
  // Names reach the file system through the ANSI functions, in the
  // system's code page.
  SetNameLeadBytes(SystemLeadByte);
  if (!FindSetupDir(GetCommandLineA(), setupState.setupDir)) return 0;
  if (!InitInstaller()) return 0;
  return RunMessageLoop();
}
