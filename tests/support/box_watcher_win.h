// Message boxes opened by one thread of the test's own process, answered
// as they show: each is read, then its OK is pressed, so that a run that
// shows one goes on instead of hanging. Win32 only.
#ifndef NEP_TESTS_SUPPORT_BOX_WATCHER_WIN_H
#define NEP_TESTS_SUPPORT_BOX_WATCHER_WIN_H

#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace nep_test {

// A message box as the installer and the uninstaller show their failures:
// no owner window, and of the buttons only OK.
bool IsOkOnlyBox(void* box);

// A box is a visible window of class "#32770" with an OK button and no
// control 1006 (which dialog 101 has). A second thread looks for one
// every 20 ms while the watcher lives.
class BoxWatcher {
 public:
  struct Box {
    std::string caption;
    std::string text;  // its label: control 0xFFFF, else 100
    bool okOnly = false;  // IsOkOnlyBox
  };

  // Watches the windows of `thread` (by default the calling one);
  // `onBox`, when given, is called on the watcher's thread for each box
  // before its OK is pressed.
  explicit BoxWatcher(std::function<void(const Box&)> onBox = nullptr,
                      DWORD thread = GetCurrentThreadId());
  ~BoxWatcher();
  BoxWatcher(const BoxWatcher&) = delete;
  BoxWatcher& operator=(const BoxWatcher&) = delete;

  // Every box seen so far, in the order they showed.
  std::vector<Box> boxes();

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM context);
  void run();

  DWORD thread_;
  std::function<void(const Box&)> onBox_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<Box> boxes_;
  std::vector<HWND> answered_;
  std::thread worker_;
};

}  // namespace nep_test

#endif
