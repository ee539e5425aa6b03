// The shell's folders that nep-uninstall needs: the desktop and the Start
// menu's programs for the links, and every folder of the shell that no
// directory line may remove, known by their file ids, so that no other
// spelling of one (a short name, another case, a path through a link)
// slips past.
#include <shlobj.h>

#include "common/system_api.h"
#include "uninstall/uninstall_win.h"

namespace {

// The shell's own folders that no line may remove, nor a folder holding
// one (an application named "Startup" has the Startup folder for its
// group, and that folder stays).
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

typedef HRESULT(WINAPI* FolderPathFn)(HWND, int, HANDLE, DWORD, LPWSTR);

bool Listed(const ShellIdentities& shell, ULONGLONG index) {
  for (int i = 0; i < shell.count; ++i) {
    if (shell.list[i] == index) return true;
  }
  return false;
}

// The folder of `path` and every folder above it, up to the drive's root
// (or up to one listed already, whose own are listed with it).
void AddFolderAndParents(ShellIdentities* shell, wchar_t* path) {
  size_t length = PathLength(path);
  for (;;) {
    ULONGLONG index = 0;
    if (FileIndexOfPath(path, &index)) {
      if (Listed(*shell, index) || shell->count == kMaxShellIdentities) return;
      shell->list[shell->count++] = index;
    }
    // Cut the last level; a drive root keeps its backslash ("X:\").
    size_t cut = LastLevelStart(path, length);
    if (cut <= 3) return;
    length = cut - 1;
    path[length] = 0;
  }
}

}  // namespace

bool ShellFolderPath(int folder, wchar_t* path) {
  // Asked whether the folder exists or not: one that is missing now still
  // has the folders above it, which must stay.
  FolderPathFn folderPath = reinterpret_cast<FolderPathFn>(
      reinterpret_cast<void*>(SystemProc(kShell32, "SHGetFolderPathW")));
  wchar_t found[MAX_PATH] = L"";
  bool known = false;
  if (folderPath && folderPath(nullptr, folder | CSIDL_FLAG_DONT_VERIFY, nullptr, 0, found) == S_OK &&
      found[0]) {
    DWORD length = GetFullPathNameW(found, kLineCapacity, path, nullptr);
    known = length > 0 && length < kLineCapacity && IsResolvedDrivePath(path, length);
  }
  if (!known) path[0] = 0;
  return known;
}

void FindShellIdentities(ShellIdentities* shell) {
  shell->count = 0;
  for (int folder : kShellFolderIds) {
    wchar_t path[kLineCapacity];
    if (ShellFolderPath(folder, path)) AddFolderAndParents(shell, path);
  }
}

bool IsShellFolder(const ShellIdentities& shell, HANDLE folder) {
  ULONGLONG index = 0;
  // A folder whose id cannot be told counts as one of them: it stays.
  return !FileIndexOf(folder, &index) || Listed(shell, index);
}
