// The uninstaller's progress window in the test's own process: its
// caption, place and colour, its status line and its bar of one step per
// item (painted at once for the first, and for the last at the end), and
// that it goes away when closed.
#include <windows.h>
#include <commctrl.h>

#include <string>

#include <gtest/gtest.h>

#include "uninstall/uninstall_win.h"

namespace {

std::string Text(HWND window) {
  char text[512] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

TEST(UninstallProgress, ShowsEachItemAndOneStepForIt) {
  HWND progress = OpenProgress(GetModuleHandleA(nullptr), "Nep Progress", 4);
  ASSERT_TRUE(progress);
  char className[64] = "";
  GetClassNameA(progress, className, sizeof className);
  EXPECT_STREQ(className, "Nep Uninstaller");
  EXPECT_EQ(Text(progress), "Nep Progress");
  EXPECT_TRUE(IsWindowVisible(progress));
  // A pop-up window with a caption and nothing to close it with.
  LONG style = GetWindowLongA(progress, GWL_STYLE);
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU), WS_POPUP | WS_CAPTION);
  // The pointer over it is the ordinary arrow, as over the installer's
  // windows: the user may still move and look at it while it works.
  EXPECT_EQ(reinterpret_cast<HCURSOR>(GetClassLongPtrA(progress, GCLP_HCURSOR)),
            LoadCursor(nullptr, IDC_ARROW));
  // Centred on the screen, on the face colour of dialogs, as the
  // installer's dialog is.
  RECT rect;
  GetWindowRect(progress, &rect);
  EXPECT_NEAR(rect.left, (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2, 1);
  EXPECT_NEAR(rect.top, (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2, 1);
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HBITMAP canvas = CreateCompatibleBitmap(screen, 4, 4);
  HGDIOBJ previous = SelectObject(memory, canvas);
  SendMessageA(progress, WM_ERASEBKGND, reinterpret_cast<WPARAM>(memory), 0);
  EXPECT_EQ(GetPixel(memory, 1, 1), GetSysColor(COLOR_BTNFACE));
  SelectObject(memory, previous);
  DeleteObject(canvas);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  HWND status = GetDlgItem(progress, 100);
  HWND bar = GetDlgItem(progress, 101);
  ASSERT_TRUE(status);
  ASSERT_TRUE(bar);
  // The status line above the bar, both inside the window from one left
  // margin; the line in the shell's font, not the system's.
  RECT client, line, room;
  GetClientRect(progress, &client);
  GetWindowRect(status, &line);
  GetWindowRect(bar, &room);
  MapWindowPoints(nullptr, progress, reinterpret_cast<POINT*>(&line), 2);
  MapWindowPoints(nullptr, progress, reinterpret_cast<POINT*>(&room), 2);
  EXPECT_GT(line.left, 0);
  EXPECT_EQ(line.left, room.left);
  EXPECT_GT(line.top, 0);
  EXPECT_LE(line.bottom, room.top);
  EXPECT_LE(line.right, client.right);
  EXPECT_LE(room.right, client.right);
  EXPECT_LE(room.bottom, client.bottom);
  EXPECT_EQ(reinterpret_cast<HGDIOBJ>(SendMessageA(status, WM_GETFONT, 0, 0)),
            GetStockObject(DEFAULT_GUI_FONT));
  EXPECT_EQ(SendMessageA(bar, PBM_GETRANGE, FALSE, 0), 4);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 0);

  // The first item shows at once, painted before the work goes on; the
  // steps after it are counted, and the last of them shows at the end.
  const char* const items[] = {"C:\\App\\one.txt", "C:\\App\\two.txt", "HCU Software\\App"};
  StepProgress(progress, items[0]);
  EXPECT_EQ(Text(status), items[0]);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 1);
  EXPECT_FALSE(GetUpdateRect(status, nullptr, FALSE));
  StepProgress(progress, items[1]);
  StepProgress(progress, items[2]);
  EndProgress(progress);
  EXPECT_EQ(Text(status), items[2]);
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 3);
  EXPECT_FALSE(GetUpdateRect(status, nullptr, FALSE));
  // An item shown long after the last paint shows at once.
  Sleep(200);
  StepProgress(progress, "C:\\App\\later.txt");
  EXPECT_EQ(Text(status), "C:\\App\\later.txt");
  EXPECT_EQ(SendMessageA(bar, PBM_GETPOS, 0, 0), 4);
  // The user cannot close it half-way.
  SendMessageA(progress, WM_CLOSE, 0, 0);
  EXPECT_TRUE(IsWindow(progress));
  CloseProgress(progress);
  EXPECT_FALSE(IsWindow(progress));
}

// A log of no items still has a bar of one step, never an empty range.
TEST(UninstallProgress, NoItemsGiveOneStep) {
  HWND progress = OpenProgress(GetModuleHandleA(nullptr), "Nep Progress", 0);
  ASSERT_TRUE(progress);
  EXPECT_EQ(SendDlgItemMessageA(progress, 101, PBM_GETRANGE, FALSE, 0), 1);
  CloseProgress(progress);
}

}  // namespace
