// A full disk under the real stub: a write that falls short stops the run
// with the message of a file that cannot be created, instead of reporting
// " Install complete!" over a truncated file. The disk is a small tmpfs
// that the test fixture mounts (as root) and sees through drive Z:.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "install_support.h"
#include "package/format.h"
#include "package/package_writer.h"

namespace {

using namespace nep_install_test;

const char kAppName[] = "Disk Tool";

TEST(InstallFullDisk, ShortWriteStopsTheRunAsAFileThatCannotBeCreated) {
  std::string disk = nep_test::WindowsPath(NEP_FULL_DISK_DIR);
  if (!nep_test::PathExists(disk + "\\tmpfs-ready")) {
    GTEST_SKIP() << "no small tmpfs at " << NEP_FULL_DISK_DIR << " (mounting needs root)";
  }
  std::string dest = disk + "\\dest";
  std::string exe = nep_test::WindowsTempPath("setup.exe");
  std::string big = SampleText(kChunkSize + 300000, 7, false);  // larger than the disk
  std::string error;
  ASSERT_TRUE(BuildInstaller(
      NEP_STUB_EXE, exe,
      [&](PackageWriter& w) {
        return w.addString(kTagAppName, kAppName) && w.addTotal() &&
               w.addFileBytes("small.txt", "small", 5) &&
               w.addFileBytes("big.bin", big.data(), big.size()) &&
               w.addFileBytes("after.txt", "after", 5);
      },
      {}, &error))
      << error;

  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(exe, "\"" + exe + "\"", nep_test::TestFolder()));
  HWND dialog = process.waitForDialog();
  ASSERT_NE(dialog, nullptr);
  nep_test::SetControlText(dialog, 1000, dest);
  nep_test::PressButton(dialog, 1006);
  nep_test::MessageBoxInfo box;
  ASSERT_TRUE(process.waitForMessageBox(&box));
  EXPECT_EQ(box.caption, kAppName);
  EXPECT_EQ(box.text, "Error create file\n in " + dest);
  EXPECT_NE(nep_test::ControlText(dialog, 1014), " Install complete!");
  nep_test::PressOk(box);
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);

  std::string log;
  ASSERT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  EXPECT_EQ(log, "Name Remove " + std::string(kAppName) + "\nWork " + dest + "\nDelF " + dest +
                     "\\small.txt\nDelF " + dest + "\\big.bin\n");
  std::string written;
  ASSERT_TRUE(ReadFileBytes(dest + "\\big.bin", &written));
  EXPECT_LT(written.size(), big.size());
  EXPECT_FALSE(nep_test::PathExists(dest + "\\after.txt"));
}

}  // namespace
