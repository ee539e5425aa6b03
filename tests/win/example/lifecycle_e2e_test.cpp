// A product's life, as nep-pack packs it (tests/win/example/CMakeLists.txt):
// version 1.0 installs app.txt, tools\clock.exe and docs\readme.txt; 2.0
// drops the clock and adds docs\changes.txt. Each installer carries the
// uninstaller and the product's Add/Remove Programs entry.
// - Wine's own list of installed programs (uninstaller --list) names the
//   product once it is installed, with version 1.0 and then 2.0, and no
//   longer once nep-uninstall has removed it; the entry's values are the
//   strings Windows reads, its UninstallString quoted.
// - 2.0 built with `previous` (1.0's installer) over 1.0, then uninstalled:
//   nothing of either version is left.
// - 2.0 built without it: exactly what only 1.0 installed is left.
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "uninstall/uninstall_support.h"

namespace {

using nep_uninstall_test::TreeSnapshot;

const char kAppName[] = "Nep Lifecycle";
const char kEntryKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Nep Lifecycle";

std::string SetupPath(const char* name) {
  return nep_test::WindowsPath(NEP_LIFE_DIR) + "\\" + name;
}

// What Wine's own uninstaller lists: one "key|||display name" line for
// each installed program. Its output goes to a new file each time, read
// once it has ended: a process that Wine starts on the way (its desktop
// process, the first time one is needed) inherits the handle and keeps it
// open, so a pipe would never end and the same file could not be made
// again.
std::string InstalledPrograms() {
  static int calls = 0;
  std::string path = nep_test::WindowsTempPath("programs-" + std::to_string(++calls) + ".txt");
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE out = CreateFileA(path.c_str(), GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                           CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == INVALID_HANDLE_VALUE) return "no file for the list";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = out;
  startup.hStdError = out;
  PROCESS_INFORMATION process = {};
  char command[] = "uninstaller.exe --list";
  BOOL started = CreateProcessA(nullptr, command, nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                                nullptr, nullptr, &startup, &process);
  CloseHandle(out);
  if (!started) return "uninstaller.exe did not start";
  DWORD waited = WaitForSingleObject(process.hProcess, nep_test::kWaitMs);
  if (waited != WAIT_OBJECT_0) TerminateProcess(process.hProcess, 1);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  std::string list;
  if (waited != WAIT_OBJECT_0 || !nep_test::ReadFileBytes(path, &list)) {
    return "uninstaller.exe --list did not end";
  }
  return list;
}

bool Listed(const std::string& programs) {
  return programs.find(std::string("|||") + kAppName + "\r\n") != std::string::npos ||
         programs.find(std::string("|||") + kAppName + "\n") != std::string::npos;
}

std::string EntryValue(const char* name) {
  char data[1024] = "";
  DWORD size = sizeof data, type = 0;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, kEntryKey, 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "(no entry)";
  }
  LONG status = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS) return "(no value)";
  EXPECT_EQ(type, DWORD(REG_SZ)) << name;
  return data;
}

nep_uninstall_test::Conversation Uninstall(const std::string& dest) {
  return nep_uninstall_test::Uninstall(dest + "\\nep-uninstall.exe", kAppName, IDYES);
}

TEST(Lifecycle, AnUpgradeWithPreviousLeavesNothingAndTheListForgetsTheProduct) {
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  std::string products = folder + "\\products";
  ASSERT_TRUE(CreateDirectoryA(products.c_str(), nullptr));
  std::string dest = products + "\\Nep Lifecycle";
  ASSERT_FALSE(Listed(InstalledPrograms())) << "left by an earlier run";

  nep_uninstall_test::InstallToCompletion(SetupPath("setup-1.0.exe"), dest);
  ASSERT_TRUE(nep_test::PathExists(dest + "\\tools\\clock.exe"));
  std::string programs = InstalledPrograms();
  EXPECT_TRUE(Listed(programs)) << programs;
  EXPECT_EQ(EntryValue("DisplayName"), kAppName);
  EXPECT_EQ(EntryValue("DisplayVersion"), "1.0");
  EXPECT_EQ(EntryValue("Publisher"), "nep tests");
  EXPECT_EQ(EntryValue("URLInfoAbout"), "https://example.com/lifecycle");
  EXPECT_EQ(EntryValue("UninstallString"), "\"" + dest + "\\nep-uninstall.exe\"");
  EXPECT_EQ(EntryValue("DisplayIcon"), dest + "\\nep-uninstall.exe");
  EXPECT_EQ(EntryValue("InstallLocation"), dest);

  // 2.0 over it: the clock stays until 2.0 is uninstalled; the entry
  // says 2.0.
  nep_uninstall_test::InstallToCompletion(SetupPath("setup-2.0.exe"), dest);
  EXPECT_TRUE(nep_test::PathExists(dest + "\\tools\\clock.exe"));
  EXPECT_TRUE(nep_test::PathExists(dest + "\\docs\\changes.txt"));
  EXPECT_EQ(EntryValue("DisplayVersion"), "2.0");
  EXPECT_TRUE(Listed(InstalledPrograms()));

  nep_uninstall_test::Conversation talk = Uninstall(dest);
  ASSERT_TRUE(talk.asked) << talk.message;
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, std::string(kAppName) + " has been removed.");
  EXPECT_FALSE(nep_test::PathExists(dest));
  EXPECT_TRUE(TreeSnapshot(products).empty());
  programs = InstalledPrograms();
  EXPECT_FALSE(Listed(programs)) << programs;
  EXPECT_EQ(EntryValue("DisplayName"), "(no entry)");
  EXPECT_TRUE(TreeSnapshot(temp).empty());
}

TEST(Lifecycle, AnUpgradeWithoutPreviousLeavesWhatOnlyTheFirstVersionInstalled) {
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  std::string dest = folder + "\\Nep Lifecycle";
  nep_uninstall_test::InstallToCompletion(SetupPath("setup-1.0.exe"), dest);
  nep_uninstall_test::InstallToCompletion(SetupPath("setup-2.0-plain.exe"), dest);
  nep_uninstall_test::Conversation talk = Uninstall(dest);
  ASSERT_TRUE(talk.asked) << talk.message;
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Could not remove:\n" + dest + " (not empty: left in place)\n  tools\n");
  std::map<std::string, std::string> left = TreeSnapshot(dest);
  ASSERT_EQ(left.size(), 2u) << ::testing::PrintToString(left);
  EXPECT_EQ(left.count("tools\\"), 1u);
  EXPECT_EQ(left.count("tools\\clock.exe"), 1u);
  // The entry goes all the same: it names this install folder.
  EXPECT_FALSE(Listed(InstalledPrograms()));
  EXPECT_TRUE(TreeSnapshot(temp).empty());
}

}  // namespace
