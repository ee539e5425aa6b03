// The example installation of the uninstall log's description, end to end
// through the real stub: Sample Tool with two files, one Start-menu and
// one desktop shortcut, a key under HCU, one DelD and one DelF entry. The
// nine-line log byte for byte, the links and the key read back. The two
// links are copied to NEP_LINK_COPY_DIR with the fields they must carry,
// for the check with an independent reader on the Linux side.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "install_links.h"
#include "install_support.h"
#include "package/format.h"
#include "package/package_writer.h"

namespace {

using namespace nep_install_test;

const char kAppName[] = "Sample Tool";
const char kSubkey[] = "Software\\Sample Tool";

std::string Line(const char* tag, const std::string& text) {
  return std::string(tag) + " " + text + "\n";
}

TEST(InstallExample, NineLineLogLinksAndKey) {
  std::string programs = ProgramsFolder() + "\\" + kAppName;
  std::string desktopLink = DesktopFolder() + "\\" + kAppName + ".lnk";
  ASSERT_NE(ProgramsFolder(), "");
  RemoveFolder(programs);
  DeleteFileA(desktopLink.c_str());
  DeleteKey(HKEY_CURRENT_USER, kSubkey);
  std::string copies = nep_test::WindowsPath(NEP_LINK_COPY_DIR);
  for (const char* name : {"group.lnk", "desktop.lnk", "expected.txt"}) {
    DeleteFileA((copies + "\\" + name).c_str());  // nothing stale for the reader
  }

  std::string exe = nep_test::WindowsTempPath("setup.exe");
  std::string error;
  ASSERT_TRUE(MakeInstaller(
      NEP_STUB_EXE, exe,
      [](PackageWriter& w) {
        std::string app = SampleText(4000, 11, false), guide = SampleText(900, 12, true);
        return w.addString(kTagAppName, kAppName) && w.addTotal() &&
               w.addFileBytes("app.exe", app.data(), app.size()) &&
               w.addFileBytes("docs\\guide.txt", guide.data(), guide.size()) &&
               w.addShortcut(kTagGroupLink, kAppName, "app.exe") &&
               w.addShortcut(kTagDeskLink, kAppName, "app.exe") && w.addKey("HCU", kSubkey) &&
               w.addString(kTagDelDir, "docs") && w.addString(kTagDelFile, "settings.ini");
      },
      &error))
      << error;
  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(exe, "\"" + exe + "\"", nep_test::TestFolder()));
  HWND dialog = process.waitForDialog();
  ASSERT_NE(dialog, nullptr);
  std::string dest = nep_test::WindowsTempPath(kAppName);
  nep_test::SetControlText(dialog, 1000, dest);
  ASSERT_EQ(nep_test::CheckState(dialog, 1002), BST_CHECKED);
  nep_test::PressButton(dialog, 1006);
  nep_test::MessageBoxInfo box;
  ASSERT_EQ(process.waitForRunEnd(dialog, &box), nep_test::kRunCompleted)
      << box.caption << ": " << box.text;
  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);

  std::string log;
  ASSERT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  EXPECT_EQ(log, Line("Name", "Remove Sample Tool") + Line("Work", dest) +
                     Line("DelF", dest + "\\app.exe") + Line("DelF", dest + "\\docs\\guide.txt") +
                     Line("DelD", programs) + Line("DelF", desktopLink) +
                     Line("DelK", "HCU Software\\Sample Tool") + Line("DelD", dest + "\\docs") +
                     Line("DelF", dest + "\\settings.ini"));

  std::string groupLink = programs + "\\" + kAppName + ".lnk";
  for (const std::string& link : {groupLink, desktopLink}) {
    LinkFields fields = ReadLink(link);
    EXPECT_TRUE(fields.loaded) << link;
    EXPECT_EQ(fields.path, dest + "\\app.exe") << link;
    EXPECT_EQ(fields.workingDirectory, dest) << link;
    EXPECT_EQ(fields.description, "app.exe") << link;
  }
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, kSubkey));

  // For the Linux-side reader: the links and what they must say.
  CreateDirectoryA(copies.c_str(), nullptr);
  EXPECT_TRUE(nep_test::CopyFileTo(groupLink, copies + "\\group.lnk"));
  EXPECT_TRUE(nep_test::CopyFileTo(desktopLink, copies + "\\desktop.lnk"));
  EXPECT_TRUE(WriteFileBytes(copies + "\\expected.txt",
                             dest + "\\app.exe\n" + dest + "\napp.exe\n"));

  RemoveFolder(programs);
  DeleteFileA(desktopLink.c_str());
  DeleteKey(HKEY_CURRENT_USER, kSubkey);
}

}  // namespace
