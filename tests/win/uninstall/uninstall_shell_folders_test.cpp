// The shell's folders that no directory line of a log may remove, found
// in the test's own process: each of them, and each folder holding one,
// by its identity, whatever spelling names it.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "harness/test_package.h"
#include "uninstall/uninstall_win.h"

namespace {

// The folders a user or the system keeps things in: the desktop, the
// Start menu with Programs and Startup, documents, pictures, music and
// videos, application data, the profile, favourites, Send To, recent
// files, templates, the system's folders and Program Files, each for the
// user and for all users.
const int kKeptFolders[] = {
    CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS,        CSIDL_STARTMENU,        CSIDL_STARTUP,
    CSIDL_PERSONAL,         CSIDL_APPDATA,         CSIDL_LOCAL_APPDATA,    CSIDL_ADMINTOOLS,
    CSIDL_FAVORITES,        CSIDL_SENDTO,          CSIDL_RECENT,           CSIDL_TEMPLATES,
    CSIDL_PROFILE,          CSIDL_MYMUSIC,         CSIDL_MYPICTURES,       CSIDL_MYVIDEO,
    CSIDL_WINDOWS,          CSIDL_SYSTEM,          CSIDL_PROGRAM_FILES,    CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_COMMON_PROGRAMS,  CSIDL_COMMON_STARTUP,  CSIDL_COMMON_STARTMENU, CSIDL_COMMON_DESKTOPDIRECTORY,
    CSIDL_COMMON_APPDATA,   CSIDL_COMMON_DOCUMENTS, CSIDL_COMMON_ADMINTOOLS, CSIDL_FONTS,
    CSIDL_COOKIES,          CSIDL_HISTORY,         CSIDL_INTERNET_CACHE,   CSIDL_NETHOOD,
    CSIDL_PRINTHOOD};

bool Listed(const ShellIdentities& shell, const wchar_t* path) {
  HANDLE folder = CreateFileW(path, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (folder == INVALID_HANDLE_VALUE) return false;
  bool listed = IsShellFolder(shell, folder);
  CloseHandle(folder);
  return listed;
}

TEST(ShellFolders, EveryKeptFolderAndWhatHoldsItAreAmongThem) {
  ASSERT_TRUE(LoadNtFiles());
  static ShellIdentities shell;
  FindShellIdentities(&shell);
  int found = 0;
  for (int id : kKeptFolders) {
    wchar_t path[MAX_PATH] = L"";
    if (!SHGetSpecialFolderPathW(nullptr, path, id, FALSE) || !path[0]) continue;  // none here
    ++found;
    EXPECT_TRUE(Listed(shell, path)) << "folder " << id;
    // Its short name and another case are the same folder.
    wchar_t shortPath[MAX_PATH] = L"";
    if (GetShortPathNameW(path, shortPath, MAX_PATH)) {
      EXPECT_TRUE(Listed(shell, shortPath)) << "folder " << id;
    }
    CharUpperW(path);
    EXPECT_TRUE(Listed(shell, path)) << "folder " << id;
    // The folder that holds it.
    wchar_t* last = wcsrchr(path, L'\\');
    if (last && last - path > 2) {
      *last = 0;
      EXPECT_TRUE(Listed(shell, path)) << "parent of folder " << id;
    }
  }
  EXPECT_GT(found, 20) << "the shell names few of its folders here";
  // A folder of the test's own is none of them.
  std::string own = nep_test::FreshFolder(nep_test::TestFolder(), "own");
  std::wstring wide(own.begin(), own.end());
  EXPECT_FALSE(Listed(shell, wide.c_str()));
  // A folder the shell does not have gives no path.
  wchar_t none[kLineCapacity];
  EXPECT_FALSE(ShellFolderPath(0x7E, none));
  EXPECT_EQ(none[0], L'\0');
}

}  // namespace
