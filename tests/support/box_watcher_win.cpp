/*
 * Answers the dialog boxes of one thread from a second thread. The worker looks through that
 * thread's windows, pausing 20 ms between rounds, records each new box that has an OK button,
 * calls the callback and then posts a click on OK. The destructor stops the loop and joins the
 * worker, so no callback runs after it.
 */
#include "support/box_watcher_win.h"

#include <string.h>

#include <algorithm>

namespace nep_test {

namespace {

// Dialog 101's "Next" button (ui/resource_ids.h): the one window of
// class "#32770" with an OK button that is no message box.
const int kNextButton = 1006;

std::string TextOf(HWND window) {
  char text[1024] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

}  // namespace

bool IsOkOnlyBox(void* box) {
  HWND window = static_cast<HWND>(box);
  // A box with an owner window fails here, whatever its buttons.
  if (GetWindow(window, GW_OWNER)) return false;
  for (int id : {IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO}) {
    HWND button = GetDlgItem(window, id);
    if (button && (GetWindowLongA(button, GWL_STYLE) & WS_VISIBLE)) return false;
  }
  HWND ok = GetDlgItem(window, IDOK);
  return ok && (GetWindowLongA(ok, GWL_STYLE) & WS_VISIBLE);
}

BoxWatcher::BoxWatcher(std::function<void(const Box&)> onBox, DWORD thread)
    : thread_(thread), onBox_(std::move(onBox)), worker_([this] { run(); }) {}

BoxWatcher::~BoxWatcher() {
  stop_ = true;
  worker_.join();
}

std::vector<BoxWatcher::Box> BoxWatcher::boxes() {
  std::lock_guard<std::mutex> lock(mutex_);
  return boxes_;
}

BOOL CALLBACK BoxWatcher::Visit(HWND window, LPARAM context) {
  BoxWatcher* self = reinterpret_cast<BoxWatcher*>(context);
  char name[32] = {};
  GetClassNameA(window, name, sizeof name);
  if (strcmp(name, "#32770") != 0 || !IsWindowVisible(window) ||
      GetDlgItem(window, kNextButton) || !GetDlgItem(window, IDOK)) {
    return TRUE;
  }
  std::vector<HWND>& answered = self->answered_;
  // A box can still be open at the next round; remembering its handle keeps it from being recorded
  // and answered twice.
  if (std::find(answered.begin(), answered.end(), window) != answered.end()) return TRUE;
  answered.push_back(window);
  Box box;
  box.caption = TextOf(window);
  HWND label = GetDlgItem(window, 0xFFFF);
  if (!label) label = GetDlgItem(window, 100);
  if (label) box.text = TextOf(label);
  box.okOnly = IsOkOnlyBox(window);
  {
    // The callback runs on the worker thread with the mutex held, so calling boxes() from it would
    // deadlock.
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->boxes_.push_back(box);
    if (self->onBox_) self->onBox_(box);
  }
  // Posted, not sent, so the worker doesn't wait for the box's thread to handle the click.
  PostMessageA(window, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(window, IDOK)));
  return TRUE;
}

void BoxWatcher::run() {
  while (!stop_) {
    EnumThreadWindows(thread_, Visit, reinterpret_cast<LPARAM>(this));
    Sleep(20);
  }
}

}  // namespace nep_test
