// The shell's folders that no directory line of a log may remove, found
// in the test's own process: each of them by its own path.
#include <windows.h>
#include <shlobj.h>
#include <string.h>

#include <gtest/gtest.h>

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

TEST(ShellFolders, EveryKeptFolderIsAmongThemByItsOwnPath) {
  static ShellFolders folders;
  FindShellFolders(&folders);
  int found = 0;
  for (int id : kKeptFolders) {
    char path[kPathCapacity];
    SpecialFolder(id, path);
    if (!path[0]) continue;  // none on this system
    ++found;
    bool listed = false;
    for (int i = 0; i < kShellFolderCount; ++i) listed = listed || strcmp(folders.list[i], path) == 0;
    EXPECT_TRUE(listed) << "folder " << id << ": " << path;
  }
  EXPECT_GT(found, 20) << "the shell names few of its folders here";
  // A folder the shell does not have gives the empty text.
  char none[kPathCapacity];
  memset(none, 'x', sizeof none);
  SpecialFolder(0x7E, none);
  EXPECT_STREQ(none, "");
}

}  // namespace
