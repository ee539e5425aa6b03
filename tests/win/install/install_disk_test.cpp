// A full disk under the real stub: a write that falls short stops the run
// with the message of a file that cannot be created, instead of reporting
// " Install complete!" over a truncated file or a log cut in the middle of
// a line. The disk is a small tmpfs that the test fixture mounts (as root)
// and sees through drive Z:; the tests take turns on it.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "install_links.h"
#include "install_support.h"
#include "package/format.h"
#include "package/package_writer.h"

namespace {

using namespace nep_install_test;

const char kAppName[] = "Disk Tool";
const char kFiller[] = "filler.bin";

// The disk's folder, emptied of what an earlier test left; "" when there
// is no small disk.
std::string EmptyDisk() {
  std::string disk = nep_test::WindowsPath(NEP_FULL_DISK_DIR);
  if (!nep_test::PathExists(disk + "\\tmpfs-ready")) return "";
  nep_test::FreshFolder(disk, "dest");
  DeleteFileA((disk + "\\" + kFiller).c_str());
  return disk;
}

// The empty "dest" folder of the small disk, filled but for `room` bytes;
// "" when there is no small disk, or it could not be filled so.
std::string FilledDisk(uint64_t room) {
  std::string disk = EmptyDisk();
  if (disk.empty()) return "";
  std::string dest = disk + "\\dest";
  ULARGE_INTEGER freeBytes;
  if (!GetDiskFreeSpaceExA(dest.c_str(), &freeBytes, nullptr, nullptr) ||
      freeBytes.QuadPart < room ||
      !WriteFileBytes(disk + "\\" + kFiller,
                      std::string(static_cast<size_t>(freeBytes.QuadPart - room), 'f')) ||
      !GetDiskFreeSpaceExA(dest.c_str(), &freeBytes, nullptr, nullptr) ||
      freeBytes.QuadPart != room) {
    ADD_FAILURE() << "the small disk could not be filled but for " << room << " bytes";
    return "";
  }
  return dest;
}

// Installs into dest through the dialog and expects the run to stop with
// the error of a file that cannot be created, never the completion view;
// Ok ends the installer with exit code 0.
void RunUntilTheFileErrorIsAcknowledged(const std::string& exe, const std::string& dest) {
  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(exe, "\"" + exe + "\"", nep_test::TestFolder()));
  HWND dialog = process.waitForDialog();
  ASSERT_NE(dialog, nullptr);
  nep_test::SetControlText(dialog, 1000, dest);
  nep_test::PressButton(dialog, 1006);
  nep_test::MessageBoxInfo box;
  ASSERT_TRUE(process.waitForMessageBox(&box));
  EXPECT_EQ(box.caption, kAppName);
  EXPECT_TRUE(box.okOnly);
  EXPECT_EQ(box.text, "Error create file\n in " + dest);
  EXPECT_NE(nep_test::ControlText(dialog, 1014), nep_test::kCompleteText);
  nep_test::PressOk(box);
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
}

TEST(InstallFullDisk, ShortWriteStopsTheRunAsAFileThatCannotBeCreated) {
  std::string disk = EmptyDisk();
  if (disk.empty()) {
    GTEST_SKIP() << "no small tmpfs at " << NEP_FULL_DISK_DIR << " (mounting needs root)";
  }
  std::string dest = disk + "\\dest";
  std::string exe = nep_test::WindowsTempPath("setup.exe");
  std::string big = SampleText(kChunkSize + 300000, 7, false);  // larger than the disk
  std::string error;
  ASSERT_TRUE(MakeInstaller(
      NEP_STUB_EXE, exe,
      [&](PackageWriter& w) {
        return w.addString(kTagAppName, kAppName) && w.addTotal() &&
               w.addFileBytes("small.txt", "small", 5) &&
               w.addFileBytes("big.bin", big.data(), big.size()) &&
               w.addFileBytes("after.txt", "after", 5);
      },
      &error))
      << error;

  RunUntilTheFileErrorIsAcknowledged(exe, dest);
  if (HasFatalFailure()) return;

  std::string log;
  ASSERT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  EXPECT_EQ(log, "Name Remove " + std::string(kAppName) + "\nWork " + dest + "\nDelF " + dest +
                     "\\small.txt\nDelF " + dest + "\\big.bin\n");
  std::string written;
  ASSERT_TRUE(ReadFileBytes(dest + "\\big.bin", &written));
  EXPECT_LT(written.size(), big.size());
  EXPECT_FALSE(nep_test::PathExists(dest + "\\after.txt"));
}

// The disk filled but for one page, which the log takes with its first
// line; the package's files are empty, so only the log needs room. The
// log's write that falls short (in the middle of a "DelF" line) stops the
// run as a file that cannot be created; the files after it are not made.
TEST(InstallFullDisk, LogWriteThatFallsShortStopsTheRun) {
  const DWORD kPage = 4096;
  std::string dest = FilledDisk(kPage);
  if (dest.empty()) {
    GTEST_SKIP() << "no small tmpfs at " << NEP_FULL_DISK_DIR << " (mounting needs root)";
  }

  const int kFiles = 120;  // about three pages of "DelF" lines
  std::vector<std::string> names;
  for (int i = 0; i < kFiles; ++i) {
    names.push_back("an empty file with a long name number " + std::to_string(1000 + i) + ".txt");
  }
  std::string exe = nep_test::WindowsTempPath("setup.exe");
  std::string error;
  ASSERT_TRUE(MakeInstaller(
      NEP_STUB_EXE, exe,
      [&](PackageWriter& w) {
        bool ok = w.addString(kTagAppName, kAppName) && w.addTotal();
        for (const std::string& name : names) ok = ok && w.addFileBytes(name, "", 0);
        return ok;
      },
      &error))
      << error;

  RunUntilTheFileErrorIsAcknowledged(exe, dest);
  if (HasFatalFailure()) return;

  std::string log;
  ASSERT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  EXPECT_LE(log.size(), kPage);
  std::string head = "Name Remove " + std::string(kAppName) + "\nWork " + dest + "\n";
  ASSERT_EQ(log.compare(0, head.size(), head), 0);
  // Every file the run made has its whole line; the one whose line was cut
  // and all after it were not made.
  int whole = 0;
  std::string expected = head;
  while (whole < kFiles) {
    std::string line = "DelF " + dest + "\\" + names[whole] + "\n";
    if (expected.size() + line.size() > log.size()) break;
    expected += line;
    ++whole;
  }
  ASSERT_LT(whole, kFiles);
  EXPECT_EQ(log.compare(0, expected.size(), expected), 0);
  EXPECT_NE(log.back(), '\n');  // cut in the middle of a line
  for (int i = 0; i < kFiles; ++i) {
    EXPECT_EQ(nep_test::PathExists(dest + "\\" + names[i]), i < whole) << names[i];
  }
  EmptyDisk();
}

// The disk filled whole: the log is made (it needs no data yet) but its
// first line cannot be written, so the run stops there. The package holds
// no file, only a shortcut, whose Start-menu group (on another disk) a run
// gone on would make before it logs it.
TEST(InstallFullDisk, FirstLogLineThatCannotBeWrittenStopsTheRun) {
  std::string dest = FilledDisk(0);
  if (dest.empty()) {
    GTEST_SKIP() << "no small tmpfs at " << NEP_FULL_DISK_DIR << " (mounting needs root)";
  }
  std::string exe = nep_test::WindowsTempPath("setup.exe");
  std::string error;
  ASSERT_TRUE(MakeInstaller(
      NEP_STUB_EXE, exe,
      [&](PackageWriter& w) {
        return w.addString(kTagAppName, kAppName) && w.addTotal() &&
               w.addShortcut(kTagGroupLink, "Disk Tool Help", "help.txt");
      },
      &error))
      << error;

  std::string group = ProgramsFolder() + "\\" + kAppName;
  ASSERT_FALSE(nep_test::PathExists(group));
  RunUntilTheFileErrorIsAcknowledged(exe, dest);
  bool grouped = nep_test::PathExists(group);
  RemoveDirectoryA(group.c_str());
  if (HasFatalFailure()) return;
  std::string log;
  ASSERT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  EXPECT_EQ(log, "");
  EXPECT_FALSE(grouped);
  EmptyDisk();
}

}  // namespace
