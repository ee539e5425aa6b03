// The install run through the real stub, driven from outside as a user
// would: the installed tree and the log byte for byte, "Run after
// install" with and without "RunS", and every error with what it leaves.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver.h"
#include "format.h"
#include "install_support.h"
#include "package_writer.h"
#include "test_package.h"

namespace {

using namespace nep_install_test;
using nep_test::InstallerProcess;
using nep_test::MessageBoxInfo;

const char kAppName[] = "Sample Tool";
const char kCompleteText[] = " Install complete!";

typedef std::function<bool(PackageWriter&)> Fill;

// One installer of the test: built, started, its dialog found.
class Installer {
 public:
  bool start(const Fill& fill, const std::function<bool(std::vector<uint8_t>&)>& damage = {}) {
    exe_ = nep_test::WindowsTempPath("setup.exe");
    std::string error;
    if (!BuildInstaller(NEP_STUB_EXE, exe_, fill, damage, &error)) {
      ADD_FAILURE() << error;
      return false;
    }
    if (!process.start(exe_, "\"" + exe_ + "\"", nep_test::TestFolder())) {
      ADD_FAILURE() << "the installer does not start";
      return false;
    }
    dialog = process.waitForDialog();
    if (!dialog) ADD_FAILURE() << "no dialog 101";
    return dialog != nullptr;
  }

  // Types the destination, sets "Run after install", presses "Next".
  void install(const std::string& dest, bool runAfter) {
    nep_test::SetControlText(dialog, 1000, dest);
    DWORD_PTR ignored;
    SendMessageTimeoutA(GetDlgItem(dialog, 1003), BM_SETCHECK,
                        runAfter ? BST_CHECKED : BST_UNCHECKED, 0, SMTO_ABORTIFHUNG, 10000,
                        &ignored);
    nep_test::PressButton(dialog, 1003);
    nep_test::PressButton(dialog, 1006);
  }

  // Waits until the run has ended: the completion view, a message box or
  // the end of the process. Yields which.
  enum Outcome { kCompleted, kMessage, kExited, kTimeout };
  Outcome wait(MessageBoxInfo* box) {
    for (DWORD waited = 0; waited < nep_test::kWaitMs; waited += 50) {
      if (!process.running()) return kExited;
      if (nep_test::ControlText(dialog, 1014) == kCompleteText) return kCompleted;
      if (process.waitForMessageBox(box, 0)) return kMessage;
      Sleep(50);
    }
    return kTimeout;
  }

  // Closes a message box and expects the installer to end with code 0.
  void expectEndAfter(const MessageBoxInfo& box) {
    nep_test::PressOk(box);
    DWORD code = 99;
    ASSERT_TRUE(process.waitForExit(&code));
    EXPECT_EQ(code, 0u);
  }

  InstallerProcess process;
  HWND dialog = nullptr;

 private:
  std::string exe_;
};

std::string ReadLog(const std::string& dest) {
  std::string log;
  EXPECT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  return log;
}

std::string Line(const char* tag, const std::string& text) { return std::string(tag) + " " + text + "\n"; }

struct PackageFile {
  std::string name;
  std::string bytes;
};

bool AddFiles(PackageWriter& w, const std::vector<PackageFile>& files) {
  for (const PackageFile& file : files) {
    if (!w.addFileBytes(file.name, file.bytes.data(), file.bytes.size())) return false;
  }
  return true;
}

// ---- a complete installation ----------------------------------------------

TEST(InstallRun, InstallsTheTreeAndWritesTheLogByteForByte) {
  const std::vector<PackageFile> files = {
      {"app.exe", SampleText(3000, 1, false)},
      {"docs\\guide.txt", SampleText(kChunkSize + 5000, 2, true)},
      {"docs\\api\\deep\\ref.txt", SampleText(700, 3, true)},
      {"empty.dat", ""},
  };
  std::string dest = nep_test::WindowsTempPath("Sample Tool");
  // An older, longer file and its folder from an earlier installation.
  ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(dest + "\\app.exe", SampleText(9000, 9, true)));
  ASSERT_TRUE(WriteFileBytes(dest + "\\UnInstall.log", "old log line\r\n"));

  Installer run;
  ASSERT_TRUE(run.start([&](PackageWriter& w) {
    return w.addString(kTagAppName, kAppName) && w.addTotal() && AddFiles(w, files) &&
           w.addString(kTagDelDir, "docs") && w.addString(kTagDelFile, "settings.ini") &&
           w.addString(kTagDelDir, "docs\\api") && w.addString(kTagDelFile, "app.exe") &&
           w.addString(kTagRun, "app.exe");
  }));
  run.install(dest, false);
  MessageBoxInfo box;
  ASSERT_EQ(run.wait(&box), Installer::kCompleted) << box.text;

  for (const PackageFile& file : files) {
    std::string bytes;
    ASSERT_TRUE(ReadFileBytes(dest + "\\" + file.name, &bytes)) << file.name;
    EXPECT_TRUE(bytes == file.bytes) << file.name << ": " << bytes.size() << " bytes";
  }
  EXPECT_TRUE(nep_test::IsDirectory(dest + "\\docs\\api\\deep"));
  EXPECT_EQ(ReadLog(dest), Line("Name", "Remove Sample Tool") + Line("Work", dest) +
                               Line("DelF", dest + "\\app.exe") +
                               Line("DelF", dest + "\\docs\\guide.txt") +
                               Line("DelF", dest + "\\docs\\api\\deep\\ref.txt") +
                               Line("DelF", dest + "\\empty.dat") +
                               Line("DelD", dest + "\\docs") + Line("DelD", dest + "\\docs\\api") +
                               Line("DelF", dest + "\\settings.ini") +
                               Line("DelF", dest + "\\app.exe"));

  // The completion view, and "Ok" ends the installer.
  EXPECT_FALSE(nep_test::ControlVisible(run.dialog, 1012));
  EXPECT_FALSE(nep_test::ControlVisible(run.dialog, 1013));
  EXPECT_TRUE(nep_test::ControlVisible(run.dialog, 1014));
  EXPECT_TRUE(nep_test::ControlVisible(run.dialog, 1007));
  EXPECT_EQ(nep_test::ControlText(run.dialog, 1007), "Ok");
  for (int id : {1000, 1001, 1002, 1003, 1004, 1005, 1006, 1009, 1020, 1021, 1022, 1023}) {
    EXPECT_FALSE(nep_test::ControlVisible(run.dialog, id)) << id;
  }
  EXPECT_FALSE(nep_test::PathExists(dest + "\\marker.out"));
  nep_test::PressButton(run.dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(run.process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
