// Starts the Wine session of this build tree's prefix (its server, system
// processes and desktop) before the install tests run, from a ctest step
// whose output goes nowhere: the system processes outlive the program
// that starts them and keep its output open, so a test that started them
// would be held until the whole run ends.
#include <windows.h>

int main() {
  HWND window = CreateWindowExA(0, "STATIC", "", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window) DestroyWindow(window);
  return 0;
}
