// The example installer that nep-pack makes from examples/hello, installed
// under Wine through its real dialog as a user would: every file arrives
// byte for byte, the shortcuts and the registry values are made, and the
// uninstall log names all of it and the removal line.
#include <windows.h>
#include <shlobj.h>

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"

namespace {

std::string Folder(int csidl) {
  char path[MAX_PATH] = "";
  EXPECT_EQ(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path), S_OK) << csidl;
  return path;
}

std::string RegistryText(const char* name) {
  char data[512] = "";
  DWORD size = sizeof(data), type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\nep example\\Hello", 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    ADD_FAILURE() << "no registry key";
    return "";
  }
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  EXPECT_EQ(status, ERROR_SUCCESS) << name;
  EXPECT_EQ(type, DWORD(REG_SZ)) << name;
  return data;
}

// The process manifest (RT_MANIFEST 1) of an executable, as the Windows
// loader finds it.
std::string ProcessManifest(const std::string& path) {
  HMODULE module = LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) {
    ADD_FAILURE() << path << " cannot be loaded";
    return "";
  }
  std::string text;
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(1), MAKEINTRESOURCEA(24));
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const char* bytes = loaded ? static_cast<const char*>(LockResource(loaded)) : nullptr;
  if (bytes) text.assign(bytes, SizeofResource(module, found));
  FreeLibrary(module);
  EXPECT_FALSE(text.empty()) << path << " has no process manifest";
  return text;
}

// The example asks for no elevation, as the stub; elevation = "admin" makes
// the stub's manifest ask for an administrator and changes nothing else.
TEST(PackHelloInstaller, ManifestAsksForTheElevationItWasBuiltWith) {
  std::string stub = ProcessManifest(nep_test::WindowsPath(NEP_STUB_EXE));
  const std::string asInvoker = "level=\"asInvoker\"";
  size_t at = stub.find(asInvoker);
  ASSERT_NE(at, std::string::npos) << stub;
  EXPECT_EQ(ProcessManifest(nep_test::WindowsPath(NEP_HELLO_SETUP)), stub);
  std::string admin = stub;
  admin.replace(at, asInvoker.size(), "level=\"requireAdministrator\"");
  EXPECT_EQ(ProcessManifest(nep_test::WindowsPath(NEP_HELLO_ADMIN_SETUP)), admin);
}

TEST(PackHelloInstaller, InstallsThroughTheDialog) {
  std::string setup = nep_test::WindowsPath(NEP_HELLO_SETUP);
  std::string stage = nep_test::WindowsPath(NEP_HELLO_STAGE);
  std::string dest = nep_test::WindowsTempPath("Hello");

  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(setup, "\"" + setup + "\"", nep_test::TestFolder()));
  HWND dialog = process.waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog 101";
  EXPECT_EQ(nep_test::WindowText(dialog), "Install Hello");
  // The example proposes no destination: the user's application-data folder.
  EXPECT_EQ(nep_test::ControlText(dialog, 1000), Folder(CSIDL_APPDATA) + "\\Hello");
  EXPECT_NE(nep_test::PictureHandle(dialog, 1008), nullptr) << "title picture";
  EXPECT_NE(nep_test::PictureHandle(dialog, 1009), nullptr) << "side picture";
  EXPECT_NE(nep_test::PictureHandle(dialog, 1010), nullptr) << "logo picture";

  // Into the test's folder, without starting hello.exe afterwards.
  ASSERT_TRUE(nep_test::SetControlText(dialog, 1000, dest));
  DWORD_PTR ignored;
  SendMessageTimeoutA(GetDlgItem(dialog, 1003), BM_SETCHECK, BST_UNCHECKED, 0, SMTO_ABORTIFHUNG,
                      10000, &ignored);
  nep_test::PressButton(dialog, 1003);
  nep_test::PressButton(dialog, 1006);

  nep_test::MessageBoxInfo box;
  ASSERT_EQ(process.waitForRunEnd(dialog, &box), nep_test::kRunCompleted)
      << "no completion view; message: " << box.caption << ": " << box.text;

  const char* files[] = {"nep-uninstall.exe", "hello.exe", "docs\\license.txt",
                         "docs\\readme.txt"};
  const std::string sources[] = {nep_test::WindowsPath(NEP_UNINSTALLER), stage + "\\build\\hello.exe",
                                 stage + "\\docs\\license.txt", stage + "\\docs\\readme.txt"};
  std::string lines = "Name Remove Hello\nWork " + dest + "\n";
  for (int i = 0; i < 4; ++i) {
    std::string installed = nep_test::FileText(dest + "\\" + files[i]);
    EXPECT_FALSE(installed.empty()) << files[i];
    EXPECT_TRUE(installed == nep_test::FileText(sources[i])) << files[i];
    lines += "DelF " + dest + "\\" + files[i] + "\n";
  }
  // Shortcuts: both Start-menu links in the application's folder, the
  // desktop link (the box stayed ticked).
  std::string group = Folder(CSIDL_PROGRAMS) + "\\Hello";
  std::string desktopLink = Folder(CSIDL_DESKTOPDIRECTORY) + "\\Hello.lnk";
  EXPECT_TRUE(nep_test::PathExists(group + "\\Hello.lnk"));
  EXPECT_TRUE(nep_test::PathExists(group + "\\Read me.lnk"));
  EXPECT_TRUE(nep_test::PathExists(group + "\\Uninstall Hello.lnk"));
  EXPECT_TRUE(nep_test::PathExists(desktopLink));

  // Registry values with their keywords replaced.
  EXPECT_EQ(RegistryText("InstallDir"), dest);
  EXPECT_EQ(RegistryText("Program"), dest + "\\hello.exe");
  std::string date = RegistryText("Installed");
  EXPECT_EQ(date.size(), 19u) << date;
  EXPECT_EQ(date.substr(2, 1) + date.substr(5, 1) + date.substr(10, 1), ".. ") << date;

  lines += "DelD " + group + "\n" + "DelF " + desktopLink + "\n" +
           "DelK HCU Software\\nep example\\Hello\n" + "DelF " + dest + "\\hello.ini\n";
  EXPECT_EQ(nep_test::FileText(dest + "\\UnInstall.log"), lines);

  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
