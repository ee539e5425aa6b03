// The installer's start-up in the test's own process: the setup folder
// from the command line, the entries it needs before dialog 101, the main
// window's class and its Escape, and the end of the installer.
#include <windows.h>
#include <string.h>

#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#include "harness/test_package.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"

namespace {

using nep_test::MemoryPackage;

struct SetupDirCase {
  const char* name;
  std::string commandLine;  // "<dir>" stands for the test folder
  std::string setupDir;
};

std::string Expand(std::string text, const std::string& folder) {
  for (size_t at; (at = text.find("<dir>")) != std::string::npos;) text.replace(at, 5, folder);
  return text;
}

std::string ModuleDir() {
  char path[MAX_PATH];
  GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir = path;
  return dir.substr(0, dir.rfind('\\') + 1);
}

class SetupDirRule : public ::testing::TestWithParam<SetupDirCase> {};

TEST_P(SetupDirRule, FromTheCommandLine) {
  std::string folder = nep_test::TestFolder();
  ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
  char setupDir[kSetupPathSize];
  EXPECT_TRUE(FindSetupDir(Expand(GetParam().commandLine, folder).c_str(), setupDir));
  std::string expected = GetParam().setupDir == "<module>" ? ModuleDir()
                                                           : Expand(GetParam().setupDir, folder);
  EXPECT_EQ(std::string(setupDir), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupDirRule,
    ::testing::Values(
        SetupDirCase{"plain", "<dir>\\setup.exe", "<dir>\\"},
        SetupDirCase{"quoted", "\"<dir>\\setup.exe\"", "<dir>\\"},
        SetupDirCase{"quotes_inside", "<dir>\\\"set\"up.exe", "<dir>\\"},
        SetupDirCase{"arguments_without_backslash", "\"<dir>\\setup.exe\" -S x", "<dir>\\"},
        // The full path turns a slash into a backslash, which moves the cut.
        SetupDirCase{"argument_with_slash", "\"<dir>\\setup.exe\" /S", "<dir>\\setup.exe \\"},
        SetupDirCase{"argument_with_backslash", "\"<dir>\\setup.exe\" a\\b", "<dir>\\setup.exe a\\"},
        SetupDirCase{"relative", "setup.exe", "<dir>\\"},
        SetupDirCase{"relative_with_level", "sub\\setup.exe", "<dir>\\sub\\"},
        SetupDirCase{"drive_root", "C:\\setup.exe", "C:\\"},
        // Longer than 259 characters without quotes: the module's own
        // directory, never a cut one.
        SetupDirCase{"too_long", "\"<dir>\\setup.exe\" " + std::string(300, 'x'), "<module>"},
        SetupDirCase{"too_long_argument_with_backslash",
                     "<dir>\\setup.exe " + std::string(300, 'x') + "\\y", "<module>"}),
    [](const ::testing::TestParamInfo<SetupDirCase>& info) { return std::string(info.param.name); });

TEST(ShellTest, ShutDownClosesThePackageAndQuits) {
  ResetSetupState();
  MemoryPackage package(nep_test::WindowsTempPath("p.pkg"),
                        [](PackageWriter& w) { return w.addString(kTagAppName, "x") && w.addTotal(); });
  ASSERT_TRUE(package.archive);
  setupState.archive = package.release();
  ShutDown();
  EXPECT_EQ(setupState.archive, nullptr);
  MSG message;
  ASSERT_TRUE(PeekMessageA(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
  EXPECT_EQ(message.wParam, 0u);
}

TEST(ShellTest, EscapeOnTheMainWindowClosesTheInstaller) {
  ResetSetupState();
  setupState.instance = GetModuleHandleA(nullptr);
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = setupState.instance;
  windowClass.lpszClassName = "NepTestMain";
  RegisterClassExA(&windowClass);
  HWND main = CreateWindowExA(0, "NepTestMain", "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                              setupState.instance, nullptr);
  ASSERT_TRUE(main);
  setupState.mainWindow = main;
  // Another key, or Escape's code in another message, does nothing.
  SendMessageA(main, WM_KEYDOWN, VK_RETURN, 0);
  SendMessageA(main, WM_KEYUP, VK_ESCAPE, 0);
  MSG early;
  EXPECT_FALSE(PeekMessageA(&early, main, WM_CLOSE, WM_CLOSE, PM_NOREMOVE));
  SendMessageA(main, WM_KEYDOWN, VK_ESCAPE, 0);
  EXPECT_TRUE(IsWindow(main));  // only posted so far
  MSG message;
  bool quit = false;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      quit = true;
      continue;
    }
    DispatchMessageA(&message);
  }
  EXPECT_TRUE(quit);
  EXPECT_FALSE(IsWindow(main));  // destroyed by the default processing of WM_CLOSE
}

TEST(ShellTest, MainWindowClassHasIcon200TheArrowAndTheWhiteBrush) {
  ResetSetupState();
  setupState.instance = GetModuleHandleA(nullptr);
  RegisterMainWindowClass();
  WNDCLASSEXA found = {};
  found.cbSize = sizeof found;
  ASSERT_TRUE(GetClassInfoExA(setupState.instance, "Nep Installer", &found));
  EXPECT_EQ(found.style, 0u);
  EXPECT_EQ(found.cbClsExtra, 0);
  EXPECT_EQ(found.cbWndExtra, 0);
  EXPECT_EQ(found.hIcon, LoadIconA(setupState.instance, MAKEINTRESOURCEA(200)));
  EXPECT_TRUE(found.hIcon);
  EXPECT_EQ(found.hCursor, LoadCursorA(nullptr, IDC_ARROW));
  EXPECT_EQ(found.hbrBackground, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_EQ(found.lpszMenuName, nullptr);
  // The class's procedure is MainWindowProc: Escape on a window of it
  // posts WM_CLOSE to the main window.
  HWND main = CreateWindowExA(0, "Nep Installer", "Nep Installer", WS_POPUP, 0, 0, 0, 0, nullptr,
                              nullptr, setupState.instance, nullptr);
  ASSERT_TRUE(main);
  setupState.mainWindow = main;
  SendMessageA(main, WM_KEYDOWN, VK_ESCAPE, 0);
  MSG message;
  EXPECT_TRUE(PeekMessageA(&message, main, WM_CLOSE, WM_CLOSE, PM_REMOVE));
  DestroyWindow(main);
  UnregisterClassA("Nep Installer", setupState.instance);
}

// appName from the first "AppN", totalBytes from the unpackedSize of the
// first "SumC" record, whatever its packedSize says.
struct RequiredCase {
  const char* name;
  std::vector<std::string> appNames;       // "AppN" records, in order
  std::vector<uint32_t> totals;             // "SumC" records: unpackedSize
  uint32_t packedSizeOfFirstTotal;          // written into the first "SumC"
  bool read;
  const char* appName;
  uint32_t totalBytes;
  bool totalsFirst = false;                 // "SumC" records before "AppN"
};

void PrintTo(const RequiredCase& c, std::ostream* out) { *out << c.name; }

class RequiredEntries : public ::testing::TestWithParam<RequiredCase> {};

TEST_P(RequiredEntries, AreTheFirstAppNAndTheFirstSumC) {
  const RequiredCase& c = GetParam();
  std::string path = nep_test::WindowsTempPath("p.pkg");
  PackageWriter writer;
  bool ok = writer.create(path, "test");
  auto addTotals = [&] {
    for (uint32_t total : c.totals) ok = ok && writer.addRecord(kTagSum, "Copy", nullptr, total, true);
  };
  if (c.totalsFirst) addTotals();
  for (const std::string& name : c.appNames) ok = ok && writer.addString(kTagAppName, name);
  if (!c.totalsFirst) addTotals();
  ok = ok && writer.finish();
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ok && nep_test::ReadFileBytes(path, &bytes)) << writer.error();
  if (!c.totals.empty()) {
    // The directory is the zlib stream at the package's end; its offset
    // and size are the header's words at 36 and 48.
    uint32_t offset, size;
    memcpy(&offset, &bytes[36], 4);
    memcpy(&size, &bytes[48], 4);
    uint32_t count;
    memcpy(&count, &bytes[44], 4);
    std::vector<DirectoryRecord> records(count);
    uLongf length = uLongf(count * sizeof(DirectoryRecord));
    ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(records.data()), &length, &bytes[offset], size),
              Z_OK);
    for (DirectoryRecord& record : records) {
      if (record.tag == kTagSum) {
        record.packedSize = c.packedSizeOfFirstTotal;
        break;
      }
    }
    std::vector<uint8_t> packed;
    ASSERT_TRUE(PackBytes(records.data(), records.size() * sizeof(DirectoryRecord), &packed));
    bytes.resize(offset);
    bytes.insert(bytes.end(), packed.begin(), packed.end());
    uint32_t packedSize = uint32_t(packed.size());
    memcpy(&bytes[48], &packedSize, 4);
  }
  PackageArchive* archive = PackageArchive::openMemory(bytes.data(), uint32_t(bytes.size()));
  ASSERT_TRUE(archive);
  ResetSetupState();
  EXPECT_EQ(ReadRequiredEntries(archive), c.read);
  if (c.read) {
    EXPECT_STREQ(setupState.appName, c.appName);
    EXPECT_EQ(setupState.totalBytes, c.totalBytes);
  }
  PackageArchive::Destroy(archive);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RequiredEntries,
    ::testing::Values(
        RequiredCase{"one_each", {"Tool"}, {5000}, 5000, true, "Tool", 5000},
        RequiredCase{"unpacked_size_not_packed_size", {"Tool"}, {5000}, 77, true, "Tool", 5000},
        RequiredCase{"two_AppN", {"First", "Second"}, {5000}, 5000, true, "First", 5000},
        RequiredCase{"two_SumC", {"Tool"}, {5000, 123456}, 5000, true, "Tool", 5000},
        RequiredCase{"no_SumC", {"Tool"}, {}, 0, false, "", 0},
        RequiredCase{"no_AppN", {}, {5000}, 5000, false, "", 0},
        // Wherever they stand, the very first record too.
        RequiredCase{"SumC_first", {"Tool"}, {5000}, 5000, true, "Tool", 5000, true}),
    [](const ::testing::TestParamInfo<RequiredCase>& info) { return std::string(info.param.name); });

}  // namespace
