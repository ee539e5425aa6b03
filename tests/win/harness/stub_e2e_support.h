// Shared pieces of the end-to-end tests of nep-stub.exe: a demo package,
// an installer built from it in the test's folder, and the usual ending.
#ifndef NEP_TESTS_WIN_STUB_E2E_SUPPORT_H
#define NEP_TESTS_WIN_STUB_E2E_SUPPORT_H

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "package/package_writer.h"

namespace nep_test {

inline const std::string& StubExe() {
  static const std::string path = WindowsPath(NEP_STUB_EXE);
  return path;
}

enum { kNext = 1006, kCancel = 1007, kEdit = 1000, kBrowse = 1001, kDesktop = 1002,
       kRunAfter = 1003, kFree = 1004, kNeed = 1005, kTitle = 1008, kSide = 1009,
       kLogo = 1010, kShortage = 1011, kProgress = 1012, kStatus = 1013, kItem = 1014 };

inline bool DemoPackage(PackageWriter& w, const std::string& dirD) {
  std::vector<uint8_t> title = MakeDib(40, -12, 8, 0, 256);
  std::vector<uint8_t> side = MakeDib(30, 30, 8, 16, 16);
  std::vector<uint8_t> logo = MakeDib(20, 20, 24, 0, 0);
  return w.addString(kTagAppName, "Demo App") && w.addTotal() &&
         w.addString(kTagDefaultDir, dirD) && w.addPicture("title", title.data(), title.size()) &&
         w.addPicture("pic", side.data(), side.size()) &&
         w.addPicture("nep", logo.data(), logo.size()) &&
         w.addFileBytes("readme.txt", "hello\n", 6);
}

// An installer in <test folder>\inst\setup.exe.
inline std::string BuildInstaller(const std::function<bool(PackageWriter&)>& fill) {
  std::string dir = TestFolder() + "\\inst";
  CreateDirectoryA(dir.c_str(), nullptr);
  std::string exe = dir + "\\setup.exe";
  std::string error;
  EXPECT_TRUE(MakeInstaller(StubExe(), exe, fill, &error)) << error;
  return exe;
}

inline std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

inline void CancelAndExpectExitCode0(InstallerProcess* process, HWND dialog) {
  PressButton(dialog, kCancel);
  DWORD code = 1234;
  ASSERT_TRUE(process->waitForExit(&code)) << "the installer did not end after Cancel";
  EXPECT_EQ(code, 0u);
}

// The installer's start-up ends with one error box, "Error" and OK only,
// shown before any window of its own; after OK it ends with code 0.
inline void ExpectErrorBoxThenExitCode0(InstallerProcess* process, const std::string& text) {
  MessageBoxInfo box;
  ASSERT_TRUE(process->waitForMessageBox(&box));
  EXPECT_EQ(box.caption, "Error");
  EXPECT_TRUE(box.okOnly);
  EXPECT_EQ(box.text, text);
  EXPECT_FALSE(process->findWindow("Nep Installer", false));
  EXPECT_FALSE(process->waitForDialog(0));
  PressOk(box);
  DWORD code = 1234;
  ASSERT_TRUE(process->waitForExit(&code));
  EXPECT_EQ(code, 0u);
}

}  // namespace nep_test

#endif
