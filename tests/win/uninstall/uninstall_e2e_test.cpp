// Install followed by uninstall leaves the machine as it was: the example
// product (its program, its documents, its shortcuts, its registry key and
// values, its removal line) with the uninstaller and its Start-menu
// shortcut, installed through the real stub's dialog and removed through
// that shortcut's target. The install directory's folder, the Start-menu
// Programs and desktop folders and the registry are compared with their
// state before the installation. Two installers: one whose package the
// test writes, and (when the native tree is there) the example packed by
// nep-pack with the uninstaller switch. These tests run alone
// (RUN_SERIAL): other tests change the same folders and keys.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "package/format.h"
#include "package/package_writer.h"
#include "uninstall_support.h"

namespace {

using nep_uninstall_test::RegistrySnapshot;
using nep_uninstall_test::ShellFolder;
using nep_uninstall_test::TreeSnapshot;

// Everything the test compares, taken at one moment.
struct MachineState {
  std::map<std::string, std::string> folder, programs, desktop, userKeys, machineKeys;
};

MachineState TakeState(const std::string& folder) {
  MachineState state;
  state.folder = TreeSnapshot(folder);
  state.programs = TreeSnapshot(ShellFolder(CSIDL_PROGRAMS));
  state.desktop = TreeSnapshot(ShellFolder(CSIDL_DESKTOPDIRECTORY));
  state.userKeys = RegistrySnapshot(HKEY_CURRENT_USER, "Software");
  state.machineKeys = RegistrySnapshot(HKEY_LOCAL_MACHINE, "Software\\nep example");
  return state;
}

// The shortcut's target and working directory, read back through the
// shell-link object.
bool ReadLink(const std::string& link, std::string* target, std::string* workDir) {
  IShellLinkA* shellLink = nullptr;
  bool read = false;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&shellLink)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shellLink->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t wide[MAX_PATH];
      MultiByteToWideChar(CP_ACP, 0, link.c_str(), -1, wide, MAX_PATH);
      char path[MAX_PATH] = "", dir[MAX_PATH] = "";
      if (SUCCEEDED(file->Load(wide, STGM_READ)) &&
          SUCCEEDED(shellLink->GetPath(path, MAX_PATH, nullptr, 0)) &&
          SUCCEEDED(shellLink->GetWorkingDirectory(dir, MAX_PATH))) {
        *target = path;
        *workDir = dir;
        read = true;
      }
      file->Release();
    }
    shellLink->Release();
  }
  return read;
}

// One installer of the table: its application name and registry key, and
// how it is made in the test's folder.
struct Product {
  const char* name;
  const char* appName;
  const char* key;
  bool (*make)(const std::string& setup, std::string* error);
};

void PrintTo(const Product& product, std::ostream* out) { *out << product.name; }

// The example's package (examples/hello/nep.toml) under a name of its own,
// with what the uninstaller switch adds: the uninstaller as a file and a
// Start-menu shortcut to it.
const char kWrittenName[] = "Hello Uninstall";

bool FillExample(PackageWriter& w) {
  std::string docs = nep_test::WindowsPath(NEP_HELLO_DOCS);
  return w.addString(kTagAppName, kWrittenName) && w.addTotal() &&
         w.addFile("hello.exe", nep_test::WindowsPath(NEP_HELLO_EXE)) &&
         w.addFile("docs\\license.txt", docs + "\\license.txt") &&
         w.addFile("docs\\readme.txt", docs + "\\readme.txt") &&
         w.addFile("nep-uninstall.exe", nep_test::WindowsPath(NEP_UNINSTALL_EXE)) &&
         w.addShortcut(kTagGroupLink, kWrittenName, "hello.exe") &&
         w.addShortcut(kTagDeskLink, kWrittenName, "hello.exe") &&
         w.addShortcut(kTagGroupLink, "Read me", "docs\\readme.txt") &&
         w.addShortcut(kTagGroupLink, std::string("Uninstall ") + kWrittenName,
                       "nep-uninstall.exe") &&
         w.addKey("HCU", "Software\\nep example\\Hello Uninstall") &&
         w.addValue("InstallDir", "REG_SZ", "DESTDIR") &&
         w.addValue("Program", "REG_SZ", "DESTDIR\\hello.exe") &&
         w.addValue("Installed", "REG_SZ", "DATEINSTALL") &&
         w.addString(kTagDelFile, "hello.ini");
}

bool MakeWritten(const std::string& setup, std::string* error) {
  return nep_test::MakeInstaller(NEP_STUB_EXE, setup, FillExample, error);
}

#ifdef NEP_PACKED_EXAMPLE_SETUP
// examples/hello/nep.toml (which asks for the uninstaller) under the name
// "Hello Packed", built by nep-pack at build time (uninstall.cmake).
bool CopyPacked(const std::string& setup, std::string* error) {
  if (nep_test::CopyFileTo(nep_test::WindowsPath(NEP_PACKED_EXAMPLE_SETUP), setup)) return true;
  *error = "no packed example at " NEP_PACKED_EXAMPLE_SETUP;
  return false;
}
#endif

const Product kProducts[] = {
    {"written", kWrittenName, "Software\\nep example\\Hello Uninstall", MakeWritten},
#ifdef NEP_PACKED_EXAMPLE_SETUP
    {"packed_example", "Hello Packed", "Software\\nep example\\Hello Packed", CopyPacked},
#endif
};

void Install(const std::string& setup, const std::string& dest) {
  nep_test::InstallerProcess installer;
  ASSERT_TRUE(installer.start(setup, "\"" + setup + "\"", nep_test::TestFolder()));
  HWND dialog = installer.waitForDialog();
  ASSERT_TRUE(dialog);
  ASSERT_TRUE(nep_test::SetControlText(dialog, 1000, dest));
  ASSERT_EQ(nep_test::CheckState(dialog, 1002), BST_CHECKED);
  // "Run after install" off: the box unchecked, then its click handled.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutA(GetDlgItem(dialog, 1003), BM_SETCHECK, BST_UNCHECKED, 0, SMTO_ABORTIFHUNG,
                      10000, &ignored);
  nep_test::PressButton(dialog, 1003);
  nep_test::PressButton(dialog, 1006);
  nep_test::MessageBoxInfo box;
  ASSERT_EQ(installer.waitForRunEnd(dialog, &box), nep_test::kRunCompleted) << box.text;
  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(installer.waitForExit(&code));
}

class UninstallEndToEnd : public ::testing::TestWithParam<Product> {};

TEST_P(UninstallEndToEnd, InstallThenUninstallLeavesTheMachineAsItWas) {
  const Product& product = GetParam();
  const std::string appName = product.appName;
  ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr)));
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  std::string setup = folder + "\\setup.exe";
  std::string error;
  ASSERT_TRUE(product.make(setup, &error)) << error;
  std::string dest = folder + "\\" + appName;
  std::string group = ShellFolder(CSIDL_PROGRAMS) + "\\" + appName;
  std::string desktopLink = ShellFolder(CSIDL_DESKTOPDIRECTORY) + "\\" + appName + ".lnk";
  ASSERT_FALSE(nep_test::PathExists(group)) << "left by an earlier run";
  MachineState before = TakeState(folder);

  Install(setup, dest);
  ASSERT_TRUE(nep_test::PathExists(dest + "\\hello.exe"));
  ASSERT_TRUE(nep_test::PathExists(desktopLink));
  ASSERT_TRUE(nep_uninstall_test::KeyExists(HKEY_CURRENT_USER, product.key));
  std::string target, workDir;
  ASSERT_TRUE(ReadLink(group + "\\Uninstall " + appName + ".lnk", &target, &workDir));
  EXPECT_EQ(target, dest + "\\nep-uninstall.exe");
  EXPECT_EQ(workDir, dest);

  nep_uninstall_test::Conversation talk = nep_uninstall_test::Uninstall(target, appName, IDYES);
  ASSERT_TRUE(talk.asked);
  EXPECT_EQ(talk.question, "Remove " + appName);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, appName + " has been removed.");

  MachineState after = TakeState(folder);
  EXPECT_EQ(after.folder, before.folder);
  EXPECT_EQ(after.programs, before.programs);
  EXPECT_EQ(after.desktop, before.desktop);
  EXPECT_EQ(after.userKeys, before.userKeys);
  EXPECT_EQ(after.machineKeys, before.machineKeys);
  EXPECT_TRUE(TreeSnapshot(temp).empty());
  CoUninitialize();
}

INSTANTIATE_TEST_SUITE_P(Products, UninstallEndToEnd, ::testing::ValuesIn(kProducts),
                         [](const ::testing::TestParamInfo<Product>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
