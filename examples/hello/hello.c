/* The product that the example installer installs: one message box. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  MessageBoxA(NULL, "Hello from an installer made with nep!", "Hello", MB_OK | MB_ICONINFORMATION);
  return 0;
}
