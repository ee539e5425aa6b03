// Dialog 101 inside the test's own process: the real template (linked
// from the installer's resources) with the real SetupDialogProc, over
// packages opened from memory; and the message loop that gives it its
// keyboard. This shows what is
// invisible from outside: setupState, bitmap ownership, posted messages.
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/test_package.h"
#include "package/dialog_layout.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"
#include "ui/pictures.h"
#include "ui/resource_ids.h"
#include "ui/setup_dialog.h"

namespace {

using nep_test::BoxWatcher;
using nep_test::MakeDib;
using nep_test::MemoryPackage;

int ownerCloses = 0;

LRESULT CALLBACK OwnerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ++ownerCloses;
    return 0;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

// Delivers what is queued for this thread (the WM_CLOSE of FinishSetup).
void Pump() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

bool BitmapAlive(HANDLE bitmap) {
  BITMAP info;
  return bitmap && GetObjectA(bitmap, sizeof info, &info) == sizeof info;
}

SIZE BitmapSize(HANDLE bitmap) {
  BITMAP info = {};
  GetObjectA(bitmap, sizeof info, &info);
  return SIZE{info.bmWidth, info.bmHeight};
}

HBITMAP ControlPicture(HWND dialog, int id) {
  return reinterpret_cast<HBITMAP>(SendDlgItemMessageA(dialog, id, STM_GETIMAGE, IMAGE_BITMAP, 0));
}

std::string Text(HWND dialog, int id) {
  char text[1024] = {};
  GetDlgItemTextA(dialog, id, text, sizeof text);
  return text;
}

// The control's own visibility (the dialog itself is never shown here).
bool Visible(HWND dialog, int id) {
  return (GetWindowLongA(GetDlgItem(dialog, id), GWL_STYLE) & WS_VISIBLE) != 0;
}

// Control 1004's text for the space that GetDiskFreeSpaceExA gives the
// caller at `directory`: whole kilobytes as "%8ukb" (a count beyond 32
// bits shows the largest one).
std::string FreeFigureOf(const char* directory) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(directory, &available, nullptr, nullptr)) return "unknown";
  unsigned long long kb = available.QuadPart / 1024;
  if (kb > 0xFFFFFFFFull) kb = 0xFFFFFFFFull;
  char text[32];
  snprintf(text, sizeof text, "%8lukb", static_cast<unsigned long>(kb));
  return text;
}

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetSetupState();
    setupState.instance = GetModuleHandleA(nullptr);
    RegisterProgressBarClass();
    WNDCLASSA owner = {};
    owner.lpfnWndProc = OwnerProc;
    owner.hInstance = setupState.instance;
    owner.lpszClassName = "NepTestOwner";
    RegisterClassA(&owner);
    owner_ = CreateWindowExA(0, "NepTestOwner", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                             setupState.instance, nullptr);
    ASSERT_TRUE(owner_);
    setupState.mainWindow = owner_;
    ownerCloses = 0;
    folder_ = nep_test::TestFolder();
  }

  void TearDown() override {
    if (dialog_) DestroyWindow(dialog_);
    DestroyWindow(owner_);
    Pump();
    setupState.archive = nullptr;  // owned by package_
  }

  // A package with "AppN" = appName, "SumC" and what `fill` adds.
  void UsePackage(const std::function<bool(PackageWriter&)>& fill, const char* appName = "Tool") {
    package_.reset(new MemoryPackage(folder_ + "\\p.pkg", [&](PackageWriter& w) {
      return fill(w) && w.addString(kTagAppName, appName) && w.addTotal();
    }));
    ASSERT_TRUE(package_->archive) << package_->error;
    setupState.archive = package_->archive;
    CopyText(setupState.appName, appName);
  }

  static void CopyText(char* target, const char* text) { strcpy(target, text); }

  HWND Open() {
    if (!setupState.archive) return nullptr;  // UsePackage failed
    dialog_ = CreateDialogParamA(setupState.instance, MAKEINTRESOURCEA(IDD_SETUP), owner_,
                                 SetupDialogProc, 0);
    EXPECT_TRUE(dialog_) << GetLastError();
    // Not shown: hiding a shown window costs Wine two seconds without a
    // window manager, and nothing here needs it on the screen.
    return dialog_;
  }

  HWND owner_ = nullptr;
  HWND dialog_ = nullptr;
  std::string folder_;
  std::unique_ptr<MemoryPackage> package_;
};

// ---- choice page ----------------------------------------------------------

TEST_F(DialogTest, InitialisationFillsTheChoicePage) {
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\dev"); });
  setupState.totalBytes = 5000 * 1024 + 1023;
  HWND dialog = Open();
  ASSERT_TRUE(dialog);

  char caption[100];
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_STREQ(caption, "Install Tool");
  EXPECT_STREQ(setupState.browseTitle, "for install Tool");
  EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_DESKTOP_ICONS, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(SendDlgItemMessageA(dialog, IDC_RUN_AFTER, BM_GETCHECK, 0, 0), BST_CHECKED);
  EXPECT_EQ(setupState.placeOnDesktop, 1);
  EXPECT_EQ(setupState.runAfterInstall, 1);
  EXPECT_STREQ(setupState.installDir, "Z:\\dev\\Tool");
  EXPECT_EQ(Text(dialog, IDC_INSTALL_DIR), "Z:\\dev\\Tool");
  EXPECT_EQ(Text(dialog, IDC_NEED_SPACE), "    5000kb");
  EXPECT_EQ(Text(dialog, IDC_FREE_SPACE), FreeFigureOf("Z:\\dev"));
  EXPECT_TRUE(Visible(dialog, IDC_NEXT));
  EXPECT_FALSE(Visible(dialog, IDC_SHORTAGE));
  EXPECT_FALSE(Visible(dialog, IDC_PROGRESS));
  EXPECT_FALSE(Visible(dialog, IDC_STATUS_LINE));
  EXPECT_FALSE(Visible(dialog, IDC_ITEM_LINE));

  // Centred on the screen, one pixel larger than the template made it.
  RECT rect;
  GetWindowRect(dialog, &rect);
  EXPECT_EQ(rect.left, (GetSystemMetrics(SM_CXSCREEN) - (rect.right - rect.left)) / 2);
  EXPECT_EQ(rect.top, (GetSystemMetrics(SM_CYSCREEN) - (rect.bottom - rect.top)) / 2);
}

struct DestinationCase {
  const char* name;
  std::vector<const char*> before;  // "DelD" records in front of "DirD"
  const char* dirD;
  const char* installDir;
};

class DefaultDestination : public DialogTest,
                           public ::testing::WithParamInterface<DestinationCase> {};

TEST_P(DefaultDestination, ComesFromDirDWithOneBackslashAndTheName) {
  const DestinationCase& c = GetParam();
  UsePackage([&](PackageWriter& w) {
    bool ok = true;
    for (const char* text : c.before) ok = ok && w.addString(kTagDelDir, text);
    return ok && w.addString(kTagDefaultDir, c.dirD) &&
           w.addString(kTagDefaultDir, "Z:\\second DirD is ignored");
  });
  ASSERT_TRUE(setupState.archive);
  ASSERT_EQ(setupState.archive->findTag(kTagDefaultDir, 0, -1),
            static_cast<int32_t>(c.before.size()));
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_STREQ(setupState.installDir, c.installDir);
  EXPECT_EQ(Text(dialog, IDC_INSTALL_DIR), c.installDir);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DefaultDestination,
    ::testing::Values(DestinationCase{"first record", {}, "D:\\Apps", "D:\\Apps\\Tool"},
                      DestinationCase{"third record", {"a", "b"}, "D:\\Apps", "D:\\Apps\\Tool"},
                      DestinationCase{"trailing backslash", {}, "D:\\Apps\\", "D:\\Apps\\Tool"},
                      DestinationCase{"drive root", {"x"}, "C:\\", "C:\\Tool"},
                      DestinationCase{"slash is not a backslash", {}, "D:/Apps/", "D:/Apps/\\Tool"},
                      DestinationCase{"empty", {}, "", "\\Tool"}),
    [](const ::testing::TestParamInfo<DestinationCase>& info) {
      std::string name = info.param.name;
      for (char& ch : name) {
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      }
      return name;
    });

TEST_F(DialogTest, WithoutDirDTheApplicationDataFolderIsTheBase) {
  UsePackage([](PackageWriter&) { return true; });
  char appData[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, appData), S_OK);
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(std::string(setupState.installDir), std::string(appData) + "\\Tool");
}

struct SpaceCase {
  const char* name;
  const char* dirD;
  uint32_t totalBytes;
  const char* freeText;  // null: the figure of GetDiskFreeSpaceExA on `measured`
  const char* measured;
  bool shortage;
};

class SpaceChoice : public DialogTest, public ::testing::WithParamInterface<SpaceCase> {};

TEST_P(SpaceChoice, ShowsNextOrTheShortageLine) {
  const SpaceCase& c = GetParam();
  if (!c.freeText) {
    ULARGE_INTEGER available;
    ASSERT_TRUE(GetDiskFreeSpaceExA(c.measured, &available, nullptr, nullptr));
  }
  UsePackage([&](PackageWriter& w) { return w.addString(kTagDefaultDir, c.dirD); });
  setupState.totalBytes = c.totalBytes;
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Text(dialog, IDC_FREE_SPACE), c.freeText ? std::string(c.freeText) : FreeFigureOf(c.measured));
  EXPECT_EQ(Visible(dialog, IDC_NEXT), !c.shortage);
  EXPECT_EQ(Visible(dialog, IDC_SHORTAGE), c.shortage);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SpaceChoice,
    ::testing::Values(
        // procfs reports no free blocks at all: 0 kb.
        SpaceCase{"equal_whole_kilobytes_show_Next", "Z:\\proc", 1023, "       0kb", nullptr, false},
        SpaceCase{"one_kilobyte_short", "Z:\\proc", 1024, "       0kb", nullptr, true},
        SpaceCase{"largest_need_short", "Z:\\proc", 0xFFFFFFFFu, "       0kb", nullptr, true},
        SpaceCase{"plenty", "Z:\\dev", 1024 * 1024, nullptr, "Z:\\dev", false},
        // A destination still to be created: its nearest existing parent.
        SpaceCase{"missing_levels_measure_the_parent", "Z:\\dev\\no\\such\\dir", 0, nullptr,
                  "Z:\\dev", false},
        SpaceCase{"missing_levels_below_proc", "Z:\\proc\\no\\such", 4096, "       0kb", nullptr, true},
        // No disk at all: no figure, and "Next" stays.
        SpaceCase{"no_such_drive", "1:\\nowhere", 0xFFFFFFFFu, "       ?kb", nullptr, false}),
    [](const ::testing::TestParamInfo<SpaceCase>& info) { return std::string(info.param.name); });

// What control 1004 receives while a new free figure is put in: hidden,
// given its text, shown again (so that the new text is drawn afresh).
std::vector<std::string> freeFigureEvents;
WNDPROC freeFigureProcedure = nullptr;

LRESULT CALLBACK RecordFreeFigure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOWWINDOW && lParam == 0) {
    freeFigureEvents.push_back(wParam ? "show" : "hide");
  } else if (message == WM_SETTEXT) {
    freeFigureEvents.push_back(std::string("text ") + reinterpret_cast<const char*>(lParam));
  }
  return CallWindowProcA(freeFigureProcedure, window, message, wParam, lParam);
}

// What "Browse" does with the folder the browser returns (the browser of
// Wine selects by path only drive roots, so the end-to-end test cannot
// choose a folder below one): the folder is measured itself, not its
// drive. procfs below Z:\ has no free blocks, though Z:\ has.
TEST_F(DialogTest, ChosenFolderBelowADriveIsMeasuredItself) {
  UsePackage([&](PackageWriter& w) { return w.addString(kTagDefaultDir, folder_); });
  setupState.totalBytes = 2048;
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(Visible(dialog, IDC_NEXT));
  strcpy(setupState.installDir, "Z:\\proc");  // as OnBrowse copies the choice
  HWND figure = GetDlgItem(dialog, IDC_FREE_SPACE);
  freeFigureEvents.clear();
  freeFigureProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(figure, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordFreeFigure)));
  RefreshSpaceInfo(dialog);
  SetWindowLongPtrA(figure, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(freeFigureProcedure));
  EXPECT_STREQ(setupState.installDir, "Z:\\proc\\Tool");
  EXPECT_EQ(Text(dialog, IDC_FREE_SPACE), "       0kb");
  EXPECT_EQ(freeFigureEvents, (std::vector<std::string>{"hide", "text        0kb", "show"}));
  EXPECT_FALSE(Visible(dialog, IDC_NEXT));
  EXPECT_TRUE(Visible(dialog, IDC_SHORTAGE));
}

TEST_F(DialogTest, TypingChangesOnlyInstallDir) {
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\proc"); });
  setupState.totalBytes = 1 << 20;
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(Visible(dialog, IDC_SHORTAGE));
  std::string freeText = Text(dialog, IDC_FREE_SPACE);
  SetDlgItemTextA(dialog, IDC_INSTALL_DIR, "Z:\\dev\\typed");
  EXPECT_STREQ(setupState.installDir, "Z:\\dev\\typed");  // no name appended
  EXPECT_EQ(Text(dialog, IDC_FREE_SPACE), freeText);
  EXPECT_TRUE(Visible(dialog, IDC_SHORTAGE));
  EXPECT_FALSE(Visible(dialog, IDC_NEXT));
}

TEST_F(DialogTest, OptionsFollowTheCheckBoxes) {
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\dev"); });
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  SendDlgItemMessageA(dialog, IDC_DESKTOP_ICONS, BM_CLICK, 0, 0);
  EXPECT_EQ(setupState.placeOnDesktop, 0);
  EXPECT_EQ(setupState.runAfterInstall, 1);
  SendDlgItemMessageA(dialog, IDC_RUN_AFTER, BM_CLICK, 0, 0);
  EXPECT_EQ(setupState.runAfterInstall, 0);
  SendDlgItemMessageA(dialog, IDC_DESKTOP_ICONS, BM_CLICK, 0, 0);
  EXPECT_EQ(setupState.placeOnDesktop, 1);
}

TEST_F(DialogTest, LongNamesAreCutInDisplayTextsOnly) {
  std::string name(79, 'n');
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\dev"); },
             name.c_str());
  setupState.totalBytes = 0x12345678;
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  char caption[200];
  GetWindowTextA(dialog, caption, sizeof caption);
  EXPECT_EQ(std::string(caption), "Install " + name.substr(0, 71));
  EXPECT_EQ(std::string(setupState.browseTitle), "for install " + name.substr(0, 67));
  EXPECT_EQ(setupState.totalBytes, 0x12345678u);  // the field after browseTitle
  EXPECT_EQ(std::string(setupState.installDir), "Z:\\dev\\" + name);  // the path is whole
}

TEST_F(DialogTest, DestinationTooLongForInstallDirIsShownButRefused) {
  std::string base = "Z:\\" + std::string(240, 'b');
  UsePackage([&](PackageWriter& w) { return w.addString(kTagDefaultDir, base); },
             "A name of thirty characters..");
  strcpy(setupState.setupDir, (folder_ + "\\").c_str());
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(Text(dialog, IDC_INSTALL_DIR), base + "\\A name of thirty characters..");
  EXPECT_EQ(std::string(setupState.installDir), base);  // not a cut text
  BoxWatcher watcher;
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_NEXT, BN_CLICKED), 0);
  std::vector<BoxWatcher::Box> boxes = watcher.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Directory");
  EXPECT_TRUE(boxes[0].okOnly);
  EXPECT_EQ(boxes[0].text, "Destination directory name too long");
  Pump();
  EXPECT_EQ(ownerCloses, 0);
  // Typing a shorter destination makes it usable again.
  std::string typed = folder_ + "\\short";
  SetDlgItemTextA(dialog, IDC_INSTALL_DIR, typed.c_str());
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_NEXT, BN_CLICKED), 0);
  EXPECT_EQ(watcher.boxes().size(), 1u);
  EXPECT_TRUE(nep_test::IsDirectory(typed));
}

// ---- damaged default destination ----------------------------------------

TEST_F(DialogTest, UnreadableDirDIsADamagedPackage) {
  std::string longText = "C:\\" + std::string(200, 'a');
  UsePackage([&](PackageWriter& w) {
    return w.addString(kTagDefaultDir, longText) &&
           w.addPicture("title", MakeDib(4, 4, 24, 0, 0).data(), MakeDib(4, 4, 24, 0, 0).size());
  });
  ASSERT_TRUE(setupState.archive);
  const DirectoryRecord& record = setupState.archive->records[0];
  ASSERT_NE(record.packedSize, record.unpackedSize) << "the text must be stored packed";
  package_->damageEntry(0);

  BoxWatcher watcher;
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  std::vector<BoxWatcher::Box> boxes = watcher.boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].caption, "Error");
  EXPECT_TRUE(boxes[0].okOnly);
  EXPECT_EQ(boxes[0].text, "Setup corrupted");
  // Ended through FinishSetup: pictures cleared and WM_CLOSE posted (the
  // picture was placed before the destination was chosen).
  EXPECT_EQ(ControlPicture(dialog, IDC_TITLE_PICTURE), nullptr);
  Pump();
  EXPECT_EQ(ownerCloses, 1);
}

TEST_F(DialogTest, DirDLongerThanAPathIsADamagedPackage) {
  // A string entry of 300 characters, more than the writer makes.
  std::string payload = std::string(1, '\x2d') + "C:\\" + std::string(297, 'a');
  payload.push_back(0);
  UsePackage([&](PackageWriter& w) {
    return w.addRecord(kTagDefaultDir, "x", payload.data(), payload.size());
  });
  BoxWatcher watcher;
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  ASSERT_EQ(watcher.boxes().size(), 1u);
  EXPECT_EQ(watcher.boxes()[0].text, "Setup corrupted");
  Pump();
  EXPECT_EQ(ownerCloses, 1);
}

// ---- commands ------------------------------------------------------------

TEST_F(DialogTest, EscapeAndEnterCommandsOfTheDialogManager) {
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\dev"); });
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
  Pump();
  EXPECT_EQ(ownerCloses, 0);
  // Enter goes to the default push button, "Next".
  EXPECT_EQ(LOWORD(SendMessageA(dialog, DM_GETDEFID, 0, 0)), IDC_NEXT);
}

TEST_F(DialogTest, NextPreparesTheDestinationBelowSetupDir) {
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\dev"); });
  strcpy(setupState.setupDir, (folder_ + "\\").c_str());
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  BoxWatcher watcher;
  SetDlgItemTextA(dialog, IDC_INSTALL_DIR, "Sub \\Tool  ");
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_NEXT, BN_CLICKED), 0);
  EXPECT_TRUE(watcher.boxes().empty());
  EXPECT_TRUE(nep_test::IsDirectory(folder_ + "\\Sub\\Tool"));
  EXPECT_EQ(std::string(setupState.installDir), folder_ + "\\Sub\\Tool");
  EXPECT_EQ(Text(dialog, IDC_INSTALL_DIR), "Sub \\Tool  ");  // what the user typed
  Pump();
  EXPECT_EQ(ownerCloses, 0);
}

TEST_F(DialogTest, LevelThatCannotBeCreatedIsReportedAndTheDialogStays) {
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\dev"); });
  strcpy(setupState.setupDir, (folder_ + "\\").c_str());
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  BoxWatcher watcher;
  SetDlgItemTextA(dialog, IDC_INSTALL_DIR, "made\\blocker \\x");
  std::string joined = folder_ + "\\made\\blocker \\x";
  // A file where a level should be: it counts as present, and the level
  // below it cannot be created.
  ASSERT_TRUE(CreateDirectoryA((folder_ + "\\made").c_str(), nullptr));
  HANDLE file = CreateFileA((folder_ + "\\made\\blocker").c_str(), GENERIC_WRITE, 0, nullptr,
                     CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_NEXT, BN_CLICKED), 0);
  // Pressed again without editing: the joined text holds a colon now and
  // is not joined a second time.
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_NEXT, BN_CLICKED), 0);
  std::vector<BoxWatcher::Box> boxes = watcher.boxes();
  ASSERT_EQ(boxes.size(), 2u);
  for (const BoxWatcher::Box& box : boxes) {
    EXPECT_EQ(box.caption, "Directory");
    EXPECT_TRUE(box.okOnly);
    EXPECT_EQ(box.text, folder_ + "\\made\\blocker\\x - Error Create");
  }
  EXPECT_EQ(std::string(setupState.installDir), joined);  // joined, not tidied
  Pump();
  EXPECT_EQ(ownerCloses, 0);
}

TEST_F(DialogTest, CancelEndsThroughFinishSetup) {
  UsePackage([](PackageWriter& w) {
    std::vector<uint8_t> dib = MakeDib(3, 3, 24, 0, 0);
    return w.addString(kTagDefaultDir, "Z:\\dev") && w.addPicture("title", dib.data(), dib.size()) &&
           w.addPicture("pic", dib.data(), dib.size()) && w.addPicture("nep", dib.data(), dib.size()) &&
           w.addPicture("pic1", dib.data(), dib.size()) && w.addPicture("pic2", dib.data(), dib.size());
  });
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  HBITMAP shown[] = {ControlPicture(dialog, IDC_TITLE_PICTURE), ControlPicture(dialog, IDC_SIDE_PICTURE),
                     ControlPicture(dialog, IDC_LOGO_PICTURE)};
  for (HBITMAP bitmap : shown) ASSERT_TRUE(BitmapAlive(bitmap));
  SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);
  for (HBITMAP bitmap : shown) EXPECT_FALSE(BitmapAlive(bitmap));
  EXPECT_EQ(ControlPicture(dialog, IDC_TITLE_PICTURE), nullptr);
  EXPECT_EQ(ControlPicture(dialog, IDC_SIDE_PICTURE), nullptr);
  EXPECT_EQ(ControlPicture(dialog, IDC_LOGO_PICTURE), nullptr);
  // Never placed, so not the clean-up's to delete.
  EXPECT_TRUE(BitmapAlive(setupState.progressPicture));
  EXPECT_TRUE(BitmapAlive(setupState.donePicture));
  Pump();
  EXPECT_EQ(ownerCloses, 1);
  DeleteObject(setupState.progressPicture);
  DeleteObject(setupState.donePicture);
}

// ---- the dialog table ------------------------------------------------------

TEST_F(DialogTest, DialogThatCannotBeCreatedStillEndsTheInstaller) {
  // A module without dialog 101: DialogBoxParamA fails at once, and only
  // the posted WM_CLOSE lets the message loop end.
  setupState.instance = GetModuleHandleA("kernel32.dll");
  EXPECT_EQ(ShowDialogFromTable(owner_, 0, true), nullptr);
  Pump();
  EXPECT_EQ(ownerCloses, 1);
}

TEST_F(DialogTest, ModelessRowIsCreatedAndShown) {
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\dev"); });
  dialog_ = ShowDialogFromTable(owner_, 0, false);
  ASSERT_TRUE(dialog_);
  EXPECT_TRUE(IsWindowVisible(dialog_));
  EXPECT_EQ(GetWindow(dialog_, GW_OWNER), owner_);
  EXPECT_STREQ(setupState.installDir, "Z:\\dev\\Tool");
}

// ---- pictures ------------------------------------------------------------

COLORREF TableColour(uint32_t i) { return RGB(i, 255 - i, 7 * i); }

COLORREF PixelOf(HBITMAP bitmap, int x, int y) {
  HDC screen = GetDC(nullptr);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, bitmap);
  COLORREF colour = GetPixel(memory, x, y);
  SelectObject(memory, old);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return colour;
}

TEST_F(DialogTest, PicturesGoToTheirControls) {
  std::vector<uint8_t> title = MakeDib(5, -3, 8, 0, 256);  // top-down, full table
  std::vector<uint8_t> side = MakeDib(6, 4, 8, 16, 16);    // bottom-up, 16 colours
  std::vector<uint8_t> logo = MakeDib(7, 5, 24, 0, 0);
  std::vector<uint8_t> progress = MakeDib(9, 2, 8, 0, 256);
  std::vector<uint8_t> done = MakeDib(2, 9, 32, 0, 0);
  // The title picture is the package's very first record.
  UsePackage([&](PackageWriter& w) {
    return w.addPicture("title", title.data(), title.size()) &&
           w.addPicture("pic", side.data(), side.size()) && w.addPicture("nep", logo.data(), logo.size()) &&
           w.addPicture("pic1", progress.data(), progress.size()) &&
           w.addPicture("pic2", done.data(), done.size()) && w.addString(kTagDefaultDir, "Z:\\dev");
  });
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  HBITMAP titleBitmap = ControlPicture(dialog, IDC_TITLE_PICTURE);
  HBITMAP sideBitmap = ControlPicture(dialog, IDC_SIDE_PICTURE);
  HBITMAP logoBitmap = ControlPicture(dialog, IDC_LOGO_PICTURE);
  ASSERT_TRUE(BitmapAlive(titleBitmap));
  ASSERT_TRUE(BitmapAlive(sideBitmap));
  ASSERT_TRUE(BitmapAlive(logoBitmap));
  EXPECT_EQ(BitmapSize(titleBitmap).cx, 5);
  EXPECT_EQ(BitmapSize(titleBitmap).cy, 3);
  EXPECT_EQ(BitmapSize(sideBitmap).cx, 6);
  EXPECT_EQ(BitmapSize(logoBitmap).cx, 7);
  EXPECT_EQ(BitmapSize(setupState.progressPicture).cx, 9);
  EXPECT_EQ(BitmapSize(setupState.donePicture).cx, 2);
  // Pixel values are x + 3 * row-in-memory: a top-down picture has memory
  // row 0 at the top, a bottom-up one at the bottom.
  EXPECT_EQ(PixelOf(titleBitmap, 1, 0), TableColour(1));
  EXPECT_EQ(PixelOf(titleBitmap, 2, 2), TableColour(2 + 6));
  EXPECT_EQ(PixelOf(sideBitmap, 0, 0), TableColour(9));   // memory row 3
  EXPECT_EQ(PixelOf(sideBitmap, 1, 3), TableColour(1));   // memory row 0
  // Each entry was released once its bitmap existed.
  for (uint32_t i = 0; i < setupState.archive->recordCount; ++i) {
    EXPECT_EQ(setupState.archive->slots[i].count, 0) << i;
  }

  // First title switch: the progress picture replaces the title, which is
  // deleted; a null one changes nothing.
  SwitchTitlePicture(dialog, setupState.progressPicture);
  EXPECT_EQ(ControlPicture(dialog, IDC_TITLE_PICTURE), setupState.progressPicture);
  EXPECT_FALSE(BitmapAlive(titleBitmap));
  SwitchTitlePicture(dialog, nullptr);
  EXPECT_EQ(ControlPicture(dialog, IDC_TITLE_PICTURE), setupState.progressPicture);
  SwitchTitlePicture(dialog, setupState.donePicture);
  EXPECT_FALSE(BitmapAlive(setupState.progressPicture));

  // The clean-up deletes what the controls hold at the end.
  FinishSetup(dialog);
  EXPECT_FALSE(BitmapAlive(setupState.donePicture));
  EXPECT_FALSE(BitmapAlive(sideBitmap));
  EXPECT_FALSE(BitmapAlive(logoBitmap));
}

// The colour that pixel (x, y), counted from the top left as shown, has in
// a packed DIB of 8 or 24 bits per pixel: read from the DIB's own bytes.
COLORREF SourceColour(const std::vector<uint8_t>& dib, int x, int y) {
  int32_t width, height;
  uint16_t depth;
  uint32_t clrUsed;
  memcpy(&width, &dib[4], 4);
  memcpy(&height, &dib[8], 4);
  memcpy(&depth, &dib[14], 2);
  memcpy(&clrUsed, &dib[32], 4);
  int rows = height < 0 ? -height : height;
  int row = height < 0 ? y : rows - 1 - y;
  size_t stride = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
  size_t table = depth == 8 ? 4 * (clrUsed ? clrUsed : 256) : 0;
  const uint8_t* p = &dib[40 + table + stride * row + x * (depth / 8)];
  if (depth == 8) p = &dib[40 + 4 * p[0]];
  return RGB(p[2], p[1], p[0]);
}

struct ShownPicture {
  int width = 0, height = 0;      // the control's client area
  std::vector<COLORREF> pixels;   // rows from the top
};

// What the control shows: it paints its client area into a 24-bit DIB
// section (PrintWindow), whose bits are then read pixel by pixel.
ShownPicture ReadBackControl(HWND dialog, int id) {
  ShownPicture shown;
  HWND control = GetDlgItem(dialog, id);
  RECT client;
  if (!GetClientRect(control, &client)) return shown;
  shown.width = client.right;
  shown.height = client.bottom;
  if (shown.width <= 0 || shown.height <= 0) return shown;
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = shown.width;
  info.bmiHeader.biHeight = -shown.height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 24;
  HDC screen = GetDC(nullptr);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, section);
  EXPECT_TRUE(PrintWindow(control, memory, PW_CLIENTONLY));
  GdiFlush();
  size_t stride = (static_cast<size_t>(shown.width) * 3 + 3) & ~size_t(3);
  const uint8_t* row = static_cast<const uint8_t*>(bits);
  for (int y = 0; y < shown.height; ++y, row += stride) {
    for (int x = 0; x < shown.width; ++x) {
      shown.pixels.push_back(RGB(row[3 * x + 2], row[3 * x + 1], row[3 * x]));
    }
  }
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(section);
  ReleaseDC(nullptr, screen);
  return shown;
}

// The control shows the picture one to one: its client area has the
// picture's size and every pixel its colour (24 bits: the pixel's own;
// 8 bits: its palette entry's). Yields the number of wrong pixels.
int CompareShown(const ShownPicture& shown, const std::vector<uint8_t>& dib, int width,
                 int height) {
  EXPECT_EQ(shown.width, width);
  EXPECT_EQ(shown.height, height);
  if (shown.width != width || shown.height != height) return -1;
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      COLORREF want = SourceColour(dib, x, y);
      COLORREF got = shown.pixels[static_cast<size_t>(y) * width + x];
      if (got != want && wrong++ < 3) {
        ADD_FAILURE() << "pixel " << x << "," << y << ": shown " << std::hex << got
                      << ", picture " << want;
      }
    }
  }
  return wrong;
}

// Pictures of the sizes that fill their places, read back from the real
// dialog's controls, before and after the title switches.
TEST_F(DialogTest, ControlsShowTheirPicturesPixelForPixel) {
  std::vector<uint8_t> title = MakeDib(256, -42, 24, 0, 0);
  std::vector<uint8_t> side = MakeDib(180, 84, 8, 0, 256);    // bottom-up
  std::vector<uint8_t> logo = MakeDib(34, -34, 8, 0, 256);
  std::vector<uint8_t> progress = MakeDib(200, -30, 8, 0, 256);
  std::vector<uint8_t> done = MakeDib(120, 40, 24, 0, 0);
  UsePackage([&](PackageWriter& w) {
    return w.addString(kTagDefaultDir, "Z:\\dev") &&
           w.addPicture("title", title.data(), title.size()) &&
           w.addPicture("pic", side.data(), side.size()) &&
           w.addPicture("nep", logo.data(), logo.size()) &&
           w.addPicture("pic1", progress.data(), progress.size()) &&
           w.addPicture("pic2", done.data(), done.size());
  });
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(CompareShown(ReadBackControl(dialog, IDC_TITLE_PICTURE), title, 256, 42), 0);
  EXPECT_EQ(CompareShown(ReadBackControl(dialog, IDC_SIDE_PICTURE), side, 180, 84), 0);
  EXPECT_EQ(CompareShown(ReadBackControl(dialog, IDC_LOGO_PICTURE), logo, 34, 34), 0);
  // The switches place pictures of other sizes in the same control.
  SwitchTitlePicture(dialog, setupState.progressPicture);
  EXPECT_EQ(CompareShown(ReadBackControl(dialog, IDC_TITLE_PICTURE), progress, 200, 30), 0);
  SwitchTitlePicture(dialog, setupState.donePicture);
  EXPECT_EQ(CompareShown(ReadBackControl(dialog, IDC_TITLE_PICTURE), done, 120, 40), 0);
  FinishSetup(dialog);
}

// The control's window in the dialog's client coordinates.
RECT ControlRect(HWND dialog, int id) {
  RECT rect = {};
  GetWindowRect(GetDlgItem(dialog, id), &rect);
  MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

struct Overlap {
  HWND dialog;
  int picture;
  bool visibleOnly;  // only the controls shown with the choice page
  RECT rect;
  std::vector<int> hit;
};

BOOL CALLBACK CollectOverlap(HWND child, LPARAM context) {
  Overlap* o = reinterpret_cast<Overlap*>(context);
  int id = GetDlgCtrlID(child);
  if (id == o->picture) return TRUE;
  if (o->visibleOnly && !(GetWindowLongA(child, GWL_STYLE) & WS_VISIBLE)) return TRUE;
  RECT other = ControlRect(o->dialog, id), common;
  if (IntersectRect(&common, &o->rect, &other)) o->hit.push_back(id);
  return TRUE;
}

// Pictures of the largest size nep-pack lets into each place (the shared
// layout's rooms) cover no other control: title and logo none at all (they
// stay in the progress view), the side picture none of the choice page's.
TEST_F(DialogTest, PicturesAsLargeAsTheirPlacesCoverNoOtherControl) {
  PictureRoom title = PictureRoomOf(kTitlePlace);
  PictureRoom side = PictureRoomOf(kSidePlace);
  PictureRoom logo = PictureRoomOf(kLogoPlace);
  // The sizes docs/manifest.md gives.
  EXPECT_EQ(title.width, 260);
  EXPECT_EQ(title.height, 39);
  EXPECT_EQ(side.width, 228);
  EXPECT_EQ(side.height, 86);
  EXPECT_EQ(logo.width, 204);
  EXPECT_EQ(logo.height, 31);
  std::vector<uint8_t> titleDib = MakeDib(title.width, title.height, 24, 0, 0);
  std::vector<uint8_t> sideDib = MakeDib(side.width, side.height, 24, 0, 0);
  std::vector<uint8_t> logoDib = MakeDib(logo.width, logo.height, 24, 0, 0);
  UsePackage([&](PackageWriter& w) {
    return w.addString(kTagDefaultDir, "Z:\\dev") &&
           w.addPicture("title", titleDib.data(), titleDib.size()) &&
           w.addPicture("pic", sideDib.data(), sideDib.size()) &&
           w.addPicture("nep", logoDib.data(), logoDib.size());
  });
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  RECT client;
  GetClientRect(dialog, &client);
  const struct {
    int id;
    PictureRoom room;
    bool visibleOnly;
  } pictures[] = {{IDC_TITLE_PICTURE, title, false},
                  {IDC_SIDE_PICTURE, side, true},
                  {IDC_LOGO_PICTURE, logo, false}};
  for (const auto& p : pictures) {
    Overlap o = {dialog, p.id, p.visibleOnly, ControlRect(dialog, p.id), {}};
    EXPECT_EQ(o.rect.right - o.rect.left, p.room.width + 2 * kPictureFrame) << p.id;
    EXPECT_EQ(o.rect.bottom - o.rect.top, p.room.height + 2 * kPictureFrame) << p.id;
    EXPECT_LE(o.rect.right, client.right) << p.id;
    EXPECT_LE(o.rect.bottom, client.bottom) << p.id;
    EnumChildWindows(dialog, CollectOverlap, reinterpret_cast<LPARAM>(&o));
    EXPECT_EQ(o.hit, std::vector<int>()) << "picture control " << p.id << " covers them";
  }
  FinishSetup(dialog);
}

TEST_F(DialogTest, MissingOrDamagedPicturesLeaveTheirControlsEmpty) {
  std::vector<uint8_t> good = MakeDib(4, 4, 24, 0, 0);
  std::vector<uint8_t> shortRows = MakeDib(4, -4, 8, 0, 256);
  shortRows.resize(shortRows.size() - 1);
  std::vector<uint8_t> shortTable = MakeDib(4, 4, 8, 200, 200);
  shortTable.resize(40 + 100);
  UsePackage([&](PackageWriter& w) {
    return w.addString(kTagDefaultDir, "Z:\\dev") &&
           w.addPicture("Title", good.data(), good.size()) &&  // names are exact
           w.addPicture("pic", shortRows.data(), shortRows.size()) &&
           w.addPicture("pic1", shortTable.data(), shortTable.size());
  });
  HWND dialog = Open();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ControlPicture(dialog, IDC_TITLE_PICTURE), nullptr);
  EXPECT_EQ(ControlPicture(dialog, IDC_SIDE_PICTURE), nullptr);
  EXPECT_EQ(ControlPicture(dialog, IDC_LOGO_PICTURE), nullptr);
  EXPECT_EQ(setupState.progressPicture, nullptr);
  EXPECT_EQ(setupState.donePicture, nullptr);
  for (uint32_t i = 0; i < setupState.archive->recordCount; ++i) {
    EXPECT_EQ(setupState.archive->slots[i].count, 0) << i;
  }
  // With no title, the first switch places the progress picture and
  // deletes nothing.
  HDC dc = GetDC(dialog);
  HBITMAP progress = CreateCompatibleBitmap(dc, 3, 3);
  ReleaseDC(dialog, dc);
  SwitchTitlePicture(dialog, progress);
  EXPECT_EQ(ControlPicture(dialog, IDC_TITLE_PICTURE), progress);
  FinishSetup(dialog);
  EXPECT_FALSE(BitmapAlive(progress));
}

// ---- the message loop with the dialog ------------------------------------

// Tab keys that reach the destination box itself, counted by a window
// procedure put in front of the box's own.
int tabsReachingTheBox = 0;
WNDPROC boxProcedure = nullptr;
LRESULT CALLBACK CountTabs(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN && wParam == VK_TAB) ++tabsReachingTheBox;
  return CallWindowProcA(boxProcedure, window, message, wParam, lParam);
}

// One round of the message loop with the dialog made active or inactive
// first and a Tab posted to the destination box; the Tabs that reached
// the box, or -1 when the system changed the dialog's activation during
// the round (other tests' windows share the display), which leaves the
// round saying nothing.
int TabsReachingTheBoxInOneRound(HWND dialog, HWND edit, bool active, int quitCode) {
  tabsReachingTheBox = 0;
  SendMessageA(dialog, WM_ACTIVATE, MAKEWPARAM(active ? WA_ACTIVE : WA_INACTIVE, 0), 0);
  HWND expected = active ? dialog : nullptr;
  if (setupState.activeDialog != expected) return -2;
  PostMessageA(edit, WM_KEYDOWN, VK_TAB, 0);
  PostQuitMessage(quitCode);
  if (RunMessageLoop() != quitCode) return -3;
  return setupState.activeDialog == expected ? tabsReachingTheBox : -1;
}

// The message loop hands a dialog's keyboard messages to IsDialogMessageA
// while the dialog is active (WM_ACTIVATE sets activeDialog): a Tab for
// the destination box is then the dialog manager's (it moves the focus)
// and never reaches the box; while the dialog is inactive, the loop
// dispatches it to the box. The loop ends with WM_QUIT's wParam.
TEST_F(DialogTest, MessageLoopGivesTheActiveDialogItsKeyboard) {
  UsePackage([](PackageWriter& w) { return w.addString(kTagDefaultDir, "Z:\\dev"); });
  dialog_ = ShowDialogFromTable(owner_, 0, false);
  ASSERT_TRUE(dialog_);
  HWND edit = GetDlgItem(dialog_, IDC_INSTALL_DIR);
  boxProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(CountTabs)));

  for (bool active : {true, false}) {
    int tabs = -1;
    for (int round = 0; round < 10 && tabs == -1; ++round)
      tabs = TabsReachingTheBoxInOneRound(dialog_, edit, active, active ? 7 : 0);
    EXPECT_EQ(tabs, active ? 0 : 1) << (active ? "active" : "inactive")
                                     << " (-1: activation changed in every round, -2: WM_ACTIVATE"
                                        " did not set activeDialog, -3: wrong exit code)";
  }
  SetWindowLongPtrA(edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(boxProcedure));
}

}  // namespace
