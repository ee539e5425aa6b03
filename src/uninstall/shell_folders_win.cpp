// The shell's folders that nep-uninstall needs, canonical in the system's
// code page: the desktop and the Start menu's programs for the links, and
// every folder of the shell that no directory line may remove.
#include <shlobj.h>

#include "common/system_api.h"
#include "uninstall/uninstall_win.h"

bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

void SpecialFolder(int folder, char* canonical) {
  char path[MAX_PATH];
  canonical[0] = 0;
  LPITEMIDLIST items = nullptr;
  if (SUCCEEDED(SysSHGetSpecialFolderLocation(nullptr, folder, &items)) && items) {
    if (SysSHGetPathFromIDListA(items, path)) {
      CanonicalPath(path, canonical, kPathCapacity, AnsiLeadByte);
    }
    SysFreeItemList(items);
  }
}

namespace {

// The shell's own folders that no line may remove (see RemovalPlaces).
const int kShellFolderIds[] = {
    CSIDL_DESKTOPDIRECTORY, CSIDL_PROGRAMS,      CSIDL_STARTMENU,      CSIDL_STARTUP,
    CSIDL_PERSONAL,         CSIDL_APPDATA,       CSIDL_LOCAL_APPDATA,  CSIDL_ADMINTOOLS,
    CSIDL_FAVORITES,        CSIDL_SENDTO,        CSIDL_RECENT,         CSIDL_TEMPLATES,
    CSIDL_PROFILE,          CSIDL_MYMUSIC,       CSIDL_MYPICTURES,     CSIDL_MYVIDEO,
    CSIDL_WINDOWS,          CSIDL_SYSTEM,        CSIDL_PROGRAM_FILES,  CSIDL_PROGRAM_FILES_COMMON,
    CSIDL_COMMON_PROGRAMS,  CSIDL_COMMON_STARTUP, CSIDL_COMMON_STARTMENU,
    CSIDL_COMMON_DESKTOPDIRECTORY, CSIDL_COMMON_APPDATA, CSIDL_COMMON_DOCUMENTS,
    CSIDL_COMMON_ADMINTOOLS, CSIDL_FONTS,       CSIDL_COOKIES,        CSIDL_HISTORY,
    CSIDL_INTERNET_CACHE,   CSIDL_NETHOOD,       CSIDL_PRINTHOOD};

}  // namespace

static_assert(sizeof kShellFolderIds / sizeof kShellFolderIds[0] == kShellFolderCount,
              "one path for each folder");

void FindShellFolders(ShellFolders* folders) {
  for (int i = 0; i < kShellFolderCount; ++i) {
    SpecialFolder(kShellFolderIds[i], folders->paths[i]);
    folders->list[i] = folders->paths[i];
  }
}
