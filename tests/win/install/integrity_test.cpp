// A package that carries its checksum is never installed in part: one
// byte changed anywhere in the stored bytes of its last file (the first,
// a middle and the last byte of that file's last chunk) gives "Setup
// corrupted" at "Next", before anything is made: no destination folder,
// no file, no log, no Start-menu group, no desktop link, no registry key.
// The same damage in a package without the checksum (as the design's
// packers write it) is met only when the file step reaches that chunk,
// after the files before it: the fault the checksum guards against.
#include <windows.h>
#include <shlobj.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "package/package_writer.h"

namespace {

using nep_test::InstallerProcess;
using nep_test::MessageBoxInfo;

enum { kEdit = 1000, kRunAfter = 1003, kNext = 1006 };

std::string Folder(int csidl) {
  char path[MAX_PATH] = "";
  EXPECT_EQ(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path), S_OK) << csidl;
  return path;
}

// Where in the last file's last chunk the byte is changed.
enum Position { kFirstByte, kMiddleByte, kLastByte };

struct Case {
  const char* name;
  Position position;
  bool checksum;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// Flips one byte of the stored bytes of the last chunk of the last "Copy"
// entry.
bool ChangeLastFile(std::vector<uint8_t>& package, Position position) {
  std::vector<nep_test::PackagedFile> files = nep_test::PackagedFiles(package);
  if (files.empty() || files.back().chunks.empty()) return false;
  const ChunkRecord& chunk = files.back().chunks.back();
  package[chunk.dataOffset + (position == kFirstByte    ? 0
                              : position == kMiddleByte ? chunk.packedSize / 2
                                                        : chunk.packedSize - 1)] ^= 0x10;
  return true;
}

class ChangedByte : public ::testing::TestWithParam<Case> {};

TEST_P(ChangedByte, NeverLeavesAPartialInstallation) {
  const Case& c = GetParam();
  const std::string appName = std::string("Nep Integrity ") + c.name;
  const std::string key = "Software\\nep tests\\" + appName;
  std::string folder = nep_test::TestFolder();
  std::string setup = folder + "\\setup.exe";
  std::string error;
  std::string first = nep_test::SampleText(30000, 1, true);
  std::string last = nep_test::SampleText(700000, 2, false);  // two chunks, the last one short
  ASSERT_TRUE(nep_test::MakeInstaller(
      NEP_STUB_EXE, setup,
      [&](PackageWriter& w) {
        w.setChecksum(c.checksum);
        return w.addString(kTagAppName, appName) && w.addTotal() &&
               w.addFileBytes("app.txt", first.data(), first.size()) &&
               w.addFileBytes("lib\\big.dll", last.data(), last.size()) &&
               w.addShortcut(kTagGroupLink, "App", "app.txt") &&
               w.addShortcut(kTagDeskLink, appName, "app.txt") && w.addKey("HCU", key) &&
               w.addValue("Path", "REG_SZ", "DESTDIR");
      },
      &error, [&](std::vector<uint8_t>& bytes) { return ChangeLastFile(bytes, c.position); }))
      << error;
  std::string parent = folder + "\\dest";
  std::string dest = parent + "\\" + appName;
  std::string group = Folder(CSIDL_PROGRAMS) + "\\" + appName;
  std::string desktopLink = Folder(CSIDL_DESKTOPDIRECTORY) + "\\" + appName + ".lnk";

  InstallerProcess installer;
  ASSERT_TRUE(installer.start(setup, "\"" + setup + "\"", folder));
  HWND dialog = installer.waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog 101";
  ASSERT_TRUE(nep_test::SetControlText(dialog, kEdit, dest));
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, kRunAfter), BM_SETCHECK, BST_UNCHECKED, 0,
                      SMTO_ABORTIFHUNG, 10000, &ignored);
  nep_test::PressButton(dialog, kRunAfter);
  nep_test::PressButton(dialog, kNext);
  MessageBoxInfo box;
  ASSERT_TRUE(installer.waitForMessageBox(&box));
  EXPECT_EQ(box.caption, "Error");
  EXPECT_EQ(box.text, "Setup corrupted");
  EXPECT_TRUE(box.okOnly);
  nep_test::PressOk(box);
  DWORD code = 99;
  ASSERT_TRUE(installer.waitForExit(&code));
  EXPECT_EQ(code, 0u);

  if (c.checksum) {
    EXPECT_FALSE(nep_test::PathExists(parent)) << "the destination was made";
  } else {
    // Without the checksum: the first file, what the last got before its
    // changed chunk, and the log up to that file.
    std::string made;
    EXPECT_TRUE(nep_test::ReadFileBytes(dest + "\\app.txt", &made));
    EXPECT_TRUE(made == first);
    EXPECT_TRUE(nep_test::PathExists(dest + "\\lib\\big.dll"));
    std::string log;
    EXPECT_TRUE(nep_test::ReadFileBytes(dest + "\\UnInstall.log", &log));
    EXPECT_EQ(log, "Name Remove " + appName + "\nWork " + dest + "\nDelF " + dest +
                       "\\app.txt\nDelF " + dest + "\\lib\\big.dll\n");
  }
  // In no case a link or a key: the run never got that far.
  EXPECT_FALSE(nep_test::PathExists(group));
  EXPECT_FALSE(nep_test::PathExists(desktopLink));
  EXPECT_FALSE(nep_test::UserKeyExists(key));
}

const Case kCases[] = {
    {"first_byte", kFirstByte, true},
    {"middle_byte", kMiddleByte, true},
    {"last_byte", kLastByte, true},
    {"without_checksum", kMiddleByte, false},
};

INSTANTIATE_TEST_SUITE_P(LastFile, ChangedByte, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
