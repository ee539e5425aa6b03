// nep-stub.exe with a package put into it, started as a user starts it and
// driven from outside through its windows.
#include <windows.h>
#include <shlobj.h>
#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/stub_e2e_support.h"
#include "harness/test_package.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"

namespace {

using namespace nep_test;

uint64_t FreeKilobytesAt(const std::string& folder) {
  ULARGE_INTEGER available = {};
  EXPECT_TRUE(GetDiskFreeSpaceExA(folder.c_str(), &available, nullptr, nullptr)) << folder;
  return available.QuadPart / 1024;
}

// Control 1004 shows the free kilobytes as "%8ukb": right-aligned in eight
// columns, wider only when the number has more digits. The disk is shared,
// so the value must lie within what the test measures before and after,
// give or take a gigabyte written or freed meanwhile.
void ExpectFreeFigure(const std::string& text, uint64_t before, uint64_t after) {
  ASSERT_GE(text.size(), 10u) << text;
  ASSERT_EQ(text.substr(text.size() - 2), "kb") << text;
  std::string field = text.substr(0, text.size() - 2);
  size_t digits = field.find_first_not_of(' ');
  ASSERT_NE(digits, std::string::npos) << text;
  EXPECT_TRUE(field.size() == 8 || digits == 0) << text;
  ASSERT_EQ(field.find_first_not_of("0123456789", digits), std::string::npos) << text;
  uint64_t shown = strtoull(field.c_str() + digits, nullptr, 10);
  const uint64_t slack = 1024 * 1024;
  uint64_t low = before < after ? before : after, high = before < after ? after : before;
  if (low > 0xFFFFFFFFull) low = 0xFFFFFFFFull;
  if (high > 0xFFFFFFFFull) high = 0xFFFFFFFFull;
  EXPECT_GE(shown + slack, low) << text;
  EXPECT_LE(shown, high + slack) << text;
}

TEST(StubEndToEnd, StartsOnTheChoicePageAndCancelEndsIt) {
  std::string dest = TestFolder() + "\\dest";
  std::string exe = BuildInstaller([&](PackageWriter& w) { return DemoPackage(w, dest); });
  // dest does not exist yet: its figure is that of the folder above it.
  uint64_t freeBefore = FreeKilobytesAt(TestFolder());
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), TestFolder()));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog);

  EXPECT_EQ(WindowText(dialog), "Install Demo App");
  EXPECT_EQ(ControlText(dialog, kEdit), dest + "\\Demo App");
  EXPECT_EQ(ControlText(dialog, kNext), "Next");
  EXPECT_EQ(ControlText(dialog, kCancel), "Cancel");
  EXPECT_EQ(ControlText(dialog, kBrowse), "Browse");
  EXPECT_EQ(ControlText(dialog, kNeed), "       0kb");  // six bytes of files
  ExpectFreeFigure(ControlText(dialog, kFree), freeBefore, FreeKilobytesAt(TestFolder()));
  EXPECT_EQ(CheckState(dialog, kDesktop), BST_CHECKED);
  EXPECT_EQ(CheckState(dialog, kRunAfter), BST_CHECKED);
  EXPECT_TRUE(ControlVisible(dialog, kNext));
  EXPECT_FALSE(ControlVisible(dialog, kShortage));
  for (int id : {kProgress, kStatus, kItem}) EXPECT_FALSE(ControlVisible(dialog, id)) << id;
  for (int id : {kTitle, kSide, kLogo}) EXPECT_TRUE(PictureHandle(dialog, id)) << id;

  // The hidden main window: class and title "Nep Installer", no area.
  HWND main = process.findWindow("Nep Installer", false);
  ASSERT_TRUE(main);
  EXPECT_FALSE(IsWindowVisible(main));
  EXPECT_EQ(WindowText(main), "Nep Installer");
  RECT rect;
  GetWindowRect(main, &rect);
  EXPECT_EQ(rect.right - rect.left, 0);
  EXPECT_EQ(rect.bottom - rect.top, 0);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), main);

  CancelAndExpectExitCode0(&process, dialog);
  EXPECT_FALSE(PathExists(dest));  // Cancel prepares nothing
}

TEST(StubEndToEnd, WithoutPicturesTheControlsStayEmpty) {
  std::string exe = BuildInstaller([&](PackageWriter& w) {
    return w.addString(kTagAppName, "Bare") && w.addTotal() && w.addString(kTagDefaultDir, "Z:\\dev");
  });
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), ""));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog);
  for (int id : {kTitle, kSide, kLogo}) EXPECT_FALSE(PictureHandle(dialog, id)) << id;
  CancelAndExpectExitCode0(&process, dialog);
}

// ---- the package's code page ------------------------------------------------

// A package made for UTF-8 ("CodP" 65001) in a stub that does not ask
// Windows for UTF-8 runs as on a Windows too old for it: GetACP is the
// system's 1252. The installer says so before its dialog, through the wide
// functions, and ends as after a damaged package; a package of another
// code page is never checked.
TEST(StubCodePage, AUtf8PackageWhereTheCodePageIsNotUtf8EndsBeforeTheDialog) {
  ASSERT_NE(GetACP(), 65001u);
  std::string dir = TestFolder() + "\\inst";
  std::string exe = BuildInstaller([](PackageWriter& w) {
    return w.addString(kTagAppName, "Wide") && w.addTotal() && w.addString(kTagCodePage, "65001") &&
           w.addString(kTagDefaultDir, "Z:\\nowhere") && w.addFileBytes("a.txt", "a", 1);
  });
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), dir));
  ExpectErrorBoxThenExitCode0(&process, "This installer needs Windows 10 version 1903 or later.");
  EXPECT_FALSE(PathExists("Z:\\nowhere"));

  std::string other = BuildInstaller([](PackageWriter& w) {
    return w.addString(kTagAppName, "Cyr") && w.addTotal() && w.addString(kTagCodePage, "1251");
  });
  InstallerProcess shown;
  ASSERT_TRUE(shown.start(other, Quoted(other), dir));
  HWND dialog = shown.waitForDialog();
  ASSERT_NE(dialog, nullptr) << "a package of another code page is not checked";
  CancelAndExpectExitCode0(&shown, dialog);
}

// ---- damaged packages ------------------------------------------------------

struct CorruptCase {
  const char* name;
  std::function<bool(PackageWriter&)> fill;  // null: no package at all
  bool damageDirectory;
};

class CorruptSetup : public ::testing::TestWithParam<CorruptCase> {};

TEST_P(CorruptSetup, ShowsSetupCorruptedAndEndsWithExitCode0) {
  const CorruptCase& c = GetParam();
  std::string dir = TestFolder() + "\\inst";
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string exe = dir + "\\setup.exe";
  if (!c.fill) {
    ASSERT_TRUE(CopyFileTo(StubExe(), exe));
  } else {
    std::string package = exe + ".pkg";
    PackageWriter writer;
    ASSERT_TRUE(writer.create(package) && c.fill(writer) && writer.finish()) << writer.error();
    if (c.damageDirectory) {
      std::vector<uint8_t> bytes;
      ASSERT_TRUE(ReadFileBytes(package, &bytes));
      bytes[bytes.size() - 2] ^= 0xFF;  // inside the directory stream's checksum
      ASSERT_TRUE(WriteFileBytes(package, bytes));
    }
    std::string error;
    ASSERT_TRUE(InjectPackageFile(StubExe(), package, exe, &error)) << error;
  }
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), dir));
  ExpectErrorBoxThenExitCode0(&process, "Setup corrupted");
}

INSTANTIATE_TEST_SUITE_P(
    Table, CorruptSetup,
    ::testing::Values(
        CorruptCase{"no_package", nullptr, false},
        CorruptCase{"damaged_directory",
                    [](PackageWriter& w) { return w.addString(kTagAppName, "A") && w.addTotal(); },
                    true},
        CorruptCase{"no_AppN", [](PackageWriter& w) { return w.addTotal(); }, false},
        CorruptCase{"no_SumC", [](PackageWriter& w) { return w.addString(kTagAppName, "A"); },
                    false},
        // 80 characters do not fit in appName; a cut name would change the
        // destination silently.
        CorruptCase{"AppN_too_long",
                    [](PackageWriter& w) {
                      return w.addString(kTagAppName, std::string(80, 'n')) && w.addTotal();
                    },
                    false},
        CorruptCase{"AppN_without_terminator",
                    [](PackageWriter& w) {
                      const char text[] = {4, 'a', 'b', 'c'};
                      return w.addRecord(kTagAppName, "Application", text, sizeof text) &&
                             w.addTotal();
                    },
                    false}),
    [](const ::testing::TestParamInfo<CorruptCase>& info) { return std::string(info.param.name); });

// ---- setupDir from the command line -----------------------------------------

struct CommandLineCase {
  const char* name;
  std::string commandLine;  // <exe>, <inst> and <other> are replaced
  const char* workDir;      // "inst", "other" or "deep" (a folder of 250 characters)
  std::string created;      // where "Sub" must appear
};

std::string Replace(std::string text, const std::string& key, const std::string& value) {
  for (size_t at; (at = text.find(key)) != std::string::npos;) text.replace(at, key.size(), value);
  return text;
}

class StubCommandLine : public ::testing::TestWithParam<CommandLineCase> {};

TEST_P(StubCommandLine, DecidesWhereARelativeDestinationGoes) {
  const CommandLineCase& c = GetParam();
  std::string exe = BuildInstaller([](PackageWriter& w) { return DemoPackage(w, "Z:\\dev"); });
  std::string inst = TestFolder() + "\\inst";
  std::string other = TestFolder() + "\\other";
  CreateDirectoryA(other.c_str(), nullptr);
  auto expand = [&](std::string text) {
    return Replace(Replace(Replace(text, "<exe>", exe), "<inst>", inst), "<other>", other);
  };
  std::string workDir = std::string(c.workDir) == "inst" ? inst : other;
  if (std::string(c.workDir) == "deep") {
    ASSERT_LT(TestFolder().size(), 200u) << "the build tree lies too deep for this row";
    workDir = TestFolder() + "\\" + std::string(249 - TestFolder().size(), 'd');
    ASSERT_TRUE(CreateDirectoryA(workDir.c_str(), nullptr));
  }
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, expand(c.commandLine), workDir));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(SetControlText(dialog, kEdit, "Sub"));
  ASSERT_TRUE(SendCommand(dialog, kNext));  // returns once "Next" has run
  EXPECT_TRUE(IsDirectory(expand(c.created))) << expand(c.created);
  EXPECT_TRUE(process.waitForDialog(0)) << "the dialog stays on its choice page";
  CancelAndExpectExitCode0(&process, dialog);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StubCommandLine,
    ::testing::Values(
        CommandLineCase{"quoted", "\"<exe>\"", "other", "<inst>\\Sub"},
        CommandLineCase{"unquoted_with_arguments", "<exe> -x y", "other", "<inst>\\Sub"},
        CommandLineCase{"quote_in_the_middle", "<inst>\\\"setup.exe\" x", "other", "<inst>\\Sub"},
        // Only the command line counts, not where the program really is.
        CommandLineCase{"relative_to_the_working_directory", "setup.exe", "other", "<other>\\Sub"},
        CommandLineCase{"argument_with_backslash", "\"<exe>\" a\\b", "other",
                        "<inst>\\setup.exe a\\Sub"},
        // Too long for 259 characters: the program's own directory.
        CommandLineCase{"too_long", "\"<exe>\" " + std::string(300, 'x'), "other", "<inst>\\Sub"},
        // Short, but its full path from a deep working directory is not.
        CommandLineCase{"full_path_too_long", "setup.exe", "deep", "<inst>\\Sub"}),
    [](const ::testing::TestParamInfo<CommandLineCase>& info) { return std::string(info.param.name); });

// ---- destination preparation ---------------------------------------------

TEST(StubEndToEnd, LevelThatCannotBeCreatedKeepsTheDialogOpen) {
  std::string exe = BuildInstaller([](PackageWriter& w) { return DemoPackage(w, "Z:\\dev"); });
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), ""));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog);
  std::string good = TestFolder() + "\\made\\deeper";
  // "1:" is no drive: its first level cannot be created.
  ASSERT_TRUE(SetControlText(dialog, kEdit, "1:\\x \\y"));
  PressButton(dialog, kNext);
  MessageBoxInfo box;
  ASSERT_TRUE(process.waitForMessageBox(&box));
  EXPECT_EQ(box.caption, "Directory");
  EXPECT_TRUE(box.okOnly);
  EXPECT_EQ(box.text, "1:\\x - Error Create");
  PressOk(box);
  // Still on the choice page: a good destination works now.
  ASSERT_TRUE(SetControlText(dialog, kEdit, good));
  ASSERT_TRUE(SendCommand(dialog, kNext));
  EXPECT_TRUE(IsDirectory(good));
  EXPECT_TRUE(process.running());
  CancelAndExpectExitCode0(&process, dialog);
}

// ---- folder browser -----------------------------------------------------------

// Presses "Browse" and returns the folder browser, checking its title line.
bool OpenBrowser(const InstallerProcess& process, HWND dialog, MessageBoxInfo* browser) {
  PressButton(dialog, kBrowse);
  if (!process.waitForMessageBox(browser)) return false;
  std::vector<std::string> texts = ChildTexts(browser->window);
  bool titled = false;
  for (const std::string& text : texts) titled = titled || text == "for install Demo App";
  EXPECT_TRUE(titled) << "no title line \"for install Demo App\"";
  return true;
}

bool NeedsTwoKilobytes(PackageWriter& w) {
  std::string bytes(2048, 'x');
  return w.addString(kTagAppName, "Demo App") && w.addTotal() &&
         w.addString(kTagDefaultDir, "Z:\\proc") && w.addFileBytes("data.bin", bytes.data(), bytes.size());
}

// Start-up makes the installer's own folder the current one: a relative
// "DirD" is measured there, not in the folder the installer was started
// from (procfs, with no free blocks, where the shortage line would show).
TEST(StubEndToEnd, RelativeDestinationIsTakenFromTheInstallersFolder) {
  std::string exe = BuildInstaller([](PackageWriter& w) {
    std::string bytes(2048, 'x');
    return w.addString(kTagAppName, "Demo App") && w.addTotal() &&
           w.addString(kTagDefaultDir, ".") && w.addFileBytes("data.bin", bytes.data(), bytes.size());
  });
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), "Z:\\proc"));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(ControlText(dialog, kEdit), ".\\Demo App");
  EXPECT_NE(ControlText(dialog, kFree), "       0kb");
  EXPECT_TRUE(ControlVisible(dialog, kNext));
  EXPECT_FALSE(ControlVisible(dialog, kShortage));
  CancelAndExpectExitCode0(&process, dialog);
}

TEST(StubBrowse, CancelledBrowserChangesNothing) {
  std::string exe = BuildInstaller(NeedsTwoKilobytes);
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), ""));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog);
  std::string before = ControlText(dialog, kEdit);
  std::string freeBefore = ControlText(dialog, kFree);
  MessageBoxInfo browser;
  ASSERT_TRUE(OpenBrowser(process, dialog, &browser));
  // Flags 6: BIF_STATUSTEXT shows the browser's status line (its control
  // 0x3743); without BIF_EDITBOX its folder-name box (0x3744) is hidden.
  EXPECT_TRUE(ControlVisible(browser.window, 0x3743));
  EXPECT_FALSE(ControlVisible(browser.window, 0x3744));
  PressCancel(browser);
  for (int i = 0; i < 100 && IsWindow(browser.window); ++i) Sleep(50);
  EXPECT_FALSE(IsWindow(browser.window));
  EXPECT_EQ(ControlText(dialog, kEdit), before);
  EXPECT_EQ(ControlText(dialog, kFree), freeBefore);
  EXPECT_TRUE(ControlVisible(dialog, kShortage));
  CancelAndExpectExitCode0(&process, dialog);
}

// The destination starts on procfs, which has no free blocks, so the
// shortage line shows; a chosen folder on a real disk brings "Next" back.
struct BrowseCase {
  const char* name;
  std::string chosen;
  std::string installDir;
};

class StubBrowseChoice : public ::testing::TestWithParam<BrowseCase> {};

TEST_P(StubBrowseChoice, ChosenFolderGetsTheNameAndItsOwnFigures) {
  const BrowseCase& c = GetParam();
  std::string exe = BuildInstaller(NeedsTwoKilobytes);
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), ""));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(ControlVisible(dialog, kShortage));
  ASSERT_FALSE(ControlVisible(dialog, kNext));
  const std::string& chosen = c.chosen;
  const std::string& expected = c.installDir;
  MessageBoxInfo browser;
  ASSERT_TRUE(OpenBrowser(process, dialog, &browser));
  ASSERT_TRUE(SendTextMessage(process, browser.window, BFFM_SETSELECTIONA, TRUE, chosen, nullptr));
  PressOk(browser);
  std::string text;
  for (int i = 0; i < 200 && (text = ControlText(dialog, kEdit)) != expected; ++i) Sleep(50);
  EXPECT_EQ(text, expected);
  EXPECT_FALSE(ControlVisible(dialog, kShortage));
  EXPECT_TRUE(ControlVisible(dialog, kNext));
  CancelAndExpectExitCode0(&process, dialog);
}

INSTANTIATE_TEST_SUITE_P(
    Table, StubBrowseChoice,
    ::testing::Values(
        // Wine's browser selects by path only what its tree already shows:
        // the drives, whose paths end with a backslash already.
        BrowseCase{"drive_C", "C:\\", "C:\\Demo App"},
        BrowseCase{"drive_Z", "Z:\\", "Z:\\Demo App"}),
    [](const ::testing::TestParamInfo<BrowseCase>& info) { return std::string(info.param.name); });

}  // namespace
