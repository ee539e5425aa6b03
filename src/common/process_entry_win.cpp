// The process entry of the installer and of nep-uninstall, in place of the
// C runtime's start-up code: neither program uses anything that code
// prepares (no constructors of globals, no thread-local data, no
// arguments, no stdio, no atexit), so the entry only gathers what WinMain
// is given and ends the process with its result. The C runtime's functions
// that they call live in msvcrt.dll, which sets itself up when it is
// loaded. Without the start-up code neither program carries any of the
// C runtime's own code.
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);

// The loader calls the entry with a stack aligned to 4 bytes only.
extern "C" __attribute__((force_align_arg_pointer, noreturn)) void NepEntry() {
  STARTUPINFOA startup;
  startup.cb = sizeof startup;
  GetStartupInfoA(&startup);
  int show = (startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : SW_SHOWDEFAULT;
  ExitProcess(static_cast<UINT>(WinMain(GetModuleHandleA(nullptr), nullptr, GetCommandLineA(), show)));
}
