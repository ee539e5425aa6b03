// The progress window: caption, one status line, one progress bar. It
// exists only while the removal runs, on the one thread, and is pumped
// between items; it has no buttons (nothing can be stopped half-way).
// Items follow each other faster than anyone reads them, and every paint
// is a round trip to the display (under Wine, to the X server): a new
// item shows at once when the last paint is some time ago, the others
// are counted, and the last state is always shown at the end.
#include "common/system_api.h"
#include "uninstall/uninstall_win.h"

namespace {

const char kClassName[] = "Nep Uninstaller";
enum { kStatusId = 100, kBarId = 101, kWidth = 420, kHeight = 110, kPaintMs = 50,
       kItemCapacity = 1100 };

// What the window should show: the steps done and the last item.
struct Shown {
  int steps;
  bool painted;  // the state below is on the screen
  DWORD lastPaint;
  char item[kItemCapacity];
};
Shown shown;

LRESULT CALLBACK ProgressProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Closing is the removal's job, not the user's.
  if (message == WM_CLOSE) return 0;
  return DefWindowProcA(window, message, wParam, lParam);
}

bool RegisterProgressClass(HINSTANCE instance) {
  WNDCLASSA windowClass = {};
  windowClass.lpfnWndProc = ProgressProc;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursor(nullptr, IDC_ARROW);
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  return RegisterClassA(&windowClass) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
}

void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void Paint(HWND progress) {
  SetDlgItemTextA(progress, kStatusId, shown.item);
  SendDlgItemMessageA(progress, kBarId, PBM_SETPOS, static_cast<WPARAM>(shown.steps), 0);
  PumpMessages();
  shown.painted = true;
  shown.lastPaint = GetTickCount();
}

}  // namespace

bool PrepareProgress(HINSTANCE instance) {
  INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  return SysInitCommonControlsEx(&controls) && RegisterProgressClass(instance);
}

HWND OpenProgress(HINSTANCE instance, const char* title, int steps) {
  if (!PrepareProgress(instance)) return nullptr;
  shown.steps = 0;
  shown.painted = false;
  shown.item[0] = 0;
  int x = (GetSystemMetrics(SM_CXSCREEN) - kWidth) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - kHeight) / 2;
  HWND window = CreateWindowExA(0, kClassName, title, WS_POPUP | WS_CAPTION | WS_VISIBLE, x, y,
                                kWidth, kHeight, nullptr, nullptr, instance, nullptr);
  if (!window) return nullptr;
  HFONT font = static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
  HWND status = CreateWindowExA(0, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_LEFTNOWORDWRAP |
                                SS_PATHELLIPSIS, 12, 12, kWidth - 30, 18, window,
                                reinterpret_cast<HMENU>(kStatusId), instance, nullptr);
  HWND bar = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 12, 40, kWidth - 30,
                             18, window, reinterpret_cast<HMENU>(kBarId), instance, nullptr);
  if (status) SendMessageA(status, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
  if (bar) {
    SendMessageA(bar, PBM_SETRANGE32, 0, steps > 0 ? steps : 1);
    SendMessageA(bar, PBM_SETSTEP, 1, 0);
  }
  PumpMessages();
  return window;
}

void StepProgress(HWND progress, const char* item) {
  if (!progress) return;
  ++shown.steps;
  size_t length = 0;
  while (item[length] && length + 1 < kItemCapacity) {
    shown.item[length] = item[length];
    ++length;
  }
  shown.item[length] = 0;
  shown.painted = false;
  // The first item at once; then one at most every kPaintMs.
  if (shown.steps == 1 || GetTickCount() - shown.lastPaint >= kPaintMs) Paint(progress);
}

void KeepResponding(HWND progress) {
  if (!progress || GetTickCount() - shown.lastPaint < kPaintMs) return;
  if (shown.painted) {
    PumpMessages();
    shown.lastPaint = GetTickCount();
  } else {
    Paint(progress);
  }
}

void EndProgress(HWND progress) {
  if (progress && !shown.painted) Paint(progress);
}

void CloseProgress(HWND progress) {
  if (progress) DestroyWindow(progress);
  PumpMessages();
}
