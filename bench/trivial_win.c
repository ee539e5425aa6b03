/* The trivial process of the benchmarks: Wine's own cost of starting and
   ending a Windows program, with nothing in between. */
#include <windows.h>

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show) {
  (void)instance;
  (void)previous;
  (void)commandLine;
  (void)show;
  return 0;
}
