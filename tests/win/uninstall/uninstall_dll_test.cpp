// The uninstaller and its copy in the temporary folder load no library
// planted beside them under a system library's name: the copy runs where
// anyone may have left files. As for the installer, these tests run with
// WINEDLLOVERRIDES asking Wine for native (planted) copies of the names
// below (uninstall.cmake), and a control shows that a planted library
// does load where nothing restricts the search.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "uninstall_support.h"

namespace {

// Libraries that the uninstaller or the system libraries it uses load by
// name (version.dll: see stub_dll_test.cpp, Wine's user32 imports it).
const char* const kPlanted[] = {"comctl32.dll", "shell32.dll", "ole32.dll", "uxtheme.dll",
                                "shlwapi.dll", "oleaut32.dll", "setupapi.dll", "userenv.dll",
                                "propsys.dll", "dwmapi.dll"};

std::vector<std::string> Plant(const std::string& dir) {
  std::vector<std::string> markers;
  for (const char* name : kPlanted) {
    EXPECT_TRUE(nep_test::CopyFileTo(nep_test::WindowsPath(NEP_DLL_MARKER), dir + "\\" + name));
    markers.push_back(dir + "\\" + name + ".loaded");
  }
  return markers;
}

TEST(UninstallLibrarySearch, PlantedLibraryIsLoadedWithoutTheRestriction) {
  std::string dir = nep_test::TestFolder();
  std::string probe = dir + "\\probe.exe";
  ASSERT_TRUE(nep_test::CopyFileTo(nep_test::WindowsPath(NEP_DLL_PROBE), probe));
  ASSERT_TRUE(nep_test::CopyFileTo(nep_test::WindowsPath(NEP_DLL_MARKER),
                                   dir + "\\version.dll"));
  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(probe, "\"" + probe + "\"", ""));
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_TRUE(nep_test::PathExists(dir + "\\version.dll.loaded"));
}

TEST(UninstallLibrarySearch, NeitherTheUninstallerNorItsCopyLoadsAPlantedLibrary) {
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  std::string app = nep_test::FreshFolder(folder, "app");
  std::string appName = "Nep Uninstall planted";
  std::string exe = nep_uninstall_test::PlaceUninstaller(app);
  ASSERT_TRUE(nep_test::WriteFileBytes(app + "\\app.exe", "program"));
  ASSERT_TRUE(nep_uninstall_test::WriteLog(
      app + "\\UnInstall.log",
      {"Name Remove " + appName, "Work " + app, "DelF " + app + "\\app.exe"}));
  std::vector<std::string> markers = Plant(temp);
  std::string besideApp = folder + "\\beside";
  CreateDirectoryA(besideApp.c_str(), nullptr);

  nep_uninstall_test::Conversation talk = nep_uninstall_test::Uninstall(exe, appName, IDYES);
  ASSERT_TRUE(talk.finished);
  for (const std::string& marker : markers) EXPECT_FALSE(nep_test::PathExists(marker)) << marker;
  EXPECT_FALSE(nep_test::PathExists(app + "\\app.exe"));
  // Only the planted libraries are left in the temporary folder.
  EXPECT_EQ(nep_uninstall_test::TreeSnapshot(temp).size(), std::size(kPlanted));
}

}  // namespace
