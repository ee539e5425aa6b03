// System libraries of the installer. Only libraries that Windows maps from
// its own directory whatever the search order (kernel32, user32, gdi32,
// advapi32, msvcrt: known libraries) are imported; shell32, ole32,
// comctl32 and uxtheme are loaded on demand by their full path in the system
// directory, after RestrictLibrarySearch. A library planted beside the
// installer is therefore never mapped in place of a system one, neither
// for the installer's own calls nor for what system libraries load later
// by name.
#ifndef NEP_COMMON_SYSTEM_API_H
#define NEP_COMMON_SYSTEM_API_H

#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

// Limits the search of libraries loaded by name, for the whole process, to
// the system directory (SetDefaultDllDirectories where the system has it),
// drops the current directory from the search, and maps from the system
// directory the libraries that system code is known to load by a bare
// name (some through paths that ignore the restriction, such as delayed
// imports), so that a later load by name finds them already there: those
// of windows and theming here, those of the shell and COM right before
// SystemProc first loads shell32 or ole32. First call of WinMain.
void RestrictLibrarySearch();

enum SystemLibrary { kShell32, kOle32, kComctl32, kUxtheme, kSystemLibraryCount };

// The address of `name` in the system library, loaded from the system
// directory on first use and kept until the process ends; nothing when the
// library or the function is missing. The first use of shell32 or ole32
// also initialises COM for the calling thread (the installer's one).
FARPROC SystemProc(SystemLibrary library, const char* name);

// The calls the installer makes into those libraries. Each returns its
// failure value (E_NOTIMPL, FALSE or nothing) when the function cannot be had.
BOOL SysInitCommonControlsEx(const INITCOMMONCONTROLSEX* controls);
// SetWindowTheme; E_NOTIMPL where the system has no visual styles.
HRESULT SysSetWindowTheme(HWND window, LPCWSTR appName, LPCWSTR idList);
HRESULT SysSHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* items);
BOOL SysSHGetPathFromIDListA(LPCITEMIDLIST items, LPSTR path);
LPITEMIDLIST SysSHBrowseForFolderA(LPBROWSEINFOA info);
// Frees an item list through the shell's allocator (SHGetMalloc, Free,
// Release). Accepts nothing.
void SysFreeItemList(LPITEMIDLIST items);

// The path of the shell's special folder `folder` (a CSIDL) in `path`
// (MAX_PATH bytes), through its item list. False when the shell gives no
// list for it, or no path or an empty one.
bool SpecialFolderPath(int folder, char* path);

// Text `id` of the program's own string table, in the ANSI code page (the
// system's, or UTF-8 where the program's manifest asks for it): loaded
// into slots[id - 1] (`slotSize` bytes each, `count` slots) on first use
// and kept there. Empty for an id outside the slots or not in the table.
const char* OwnText(char* slots, size_t slotSize, int count, int id);

#endif
