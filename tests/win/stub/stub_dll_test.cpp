// A library planted beside the installer under a system library's name is
// never loaded in its place. Wine prefers its built-in libraries, so these
// tests run with WINEDLLOVERRIDES asking for native (planted) copies of
// the names below (set for the whole test process by stub.cmake: Wine
// reads it from the Unix environment only). The control test shows that
// the planted copy does load where nothing restricts the search.
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/stub_e2e_support.h"

namespace {

using namespace nep_test;

// ---- library search ----------------------------------------------------------

// Plants the marker library under `names` in `dir`; yields the marker files
// that a load would leave.
std::vector<std::string> Plant(const std::string& dir, const std::vector<std::string>& names) {
  std::vector<std::string> markers;
  for (const std::string& name : names) {
    EXPECT_TRUE(CopyFileTo(WindowsPath(NEP_DLL_MARKER), dir + "\\" + name));
    markers.push_back(dir + "\\" + name + ".loaded");
  }
  return markers;
}

DWORD RunProbe(const std::string& probe, const char* argument) {
  InstallerProcess process;
  EXPECT_TRUE(process.start(probe, Quoted(probe) + " " + argument, ""));
  DWORD code = 1234;
  EXPECT_TRUE(process.waitForExit(&code));
  return code;
}

TEST(LibrarySearch, PlantedLibraryIsLoadedWithoutTheRestriction) {
  // The control: proves that the planted library and the override work.
  std::string dir = TestFolder();
  std::string probe = dir + "\\probe.exe";
  ASSERT_TRUE(CopyFileTo(WindowsPath(NEP_DLL_PROBE), probe));
  std::vector<std::string> markers = Plant(dir, {"version.dll"});
  EXPECT_EQ(RunProbe(probe, "open"), 0u);
  EXPECT_TRUE(PathExists(markers[0])) << "the planted version.dll was not loaded";
}

TEST(LibrarySearch, RestrictionKeepsThePlantedLibraryOut) {
  std::string dir = TestFolder();
  std::string probe = dir + "\\probe.exe";
  ASSERT_TRUE(CopyFileTo(WindowsPath(NEP_DLL_PROBE), probe));
  std::vector<std::string> markers = Plant(dir, {"version.dll"});
  EXPECT_EQ(RunProbe(probe, "restricted"), 0u);  // the system's version.dll
  EXPECT_FALSE(PathExists(markers[0]));
}

// Every library the installer or the system libraries it uses load by
// name. version.dll is not among them here: Wine's own user32 imports it,
// so Wine resolves it beside any program that imports user32 before the
// program runs (on Windows user32 is a known library and imports no
// version.dll); the restriction itself is shown for version.dll by the
// probe tests above.
TEST(LibrarySearch, InstallerLoadsNoPlantedLibrary) {
  std::string exe = BuildInstaller([](PackageWriter& w) { return DemoPackage(w, "Z:\\dev"); });
  std::string inst = TestFolder() + "\\inst";
  std::vector<std::string> markers =
      Plant(inst, {"comctl32.dll", "shell32.dll", "ole32.dll", "uxtheme.dll", "shlwapi.dll",
                   "oleaut32.dll", "setupapi.dll", "userenv.dll", "propsys.dll", "dwmapi.dll"});
  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, Quoted(exe), inst));
  HWND dialog = process.waitForDialog();
  ASSERT_TRUE(dialog) << "the installer did not reach its dialog";
  EXPECT_TRUE(PathExists(TestFolder() + "\\inst\\setup.exe"));
  for (const std::string& marker : markers) EXPECT_FALSE(PathExists(marker)) << marker;
  CancelAndExpectExitCode0(&process, dialog);
  for (const std::string& marker : markers) EXPECT_FALSE(PathExists(marker)) << marker;
}

}  // namespace
