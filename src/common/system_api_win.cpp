#include "common/system_api.h"

#include "common/bounded_text.h"

namespace {

// LOAD_LIBRARY_SEARCH_SYSTEM32, named here for headers that predate it.
const DWORD kSearchSystem32 = 0x00000800;

typedef BOOL(WINAPI* SetDefaultDllDirectoriesFn)(DWORD flags);
typedef BOOL(WINAPI* SetDllDirectoryAFn)(LPCSTR path);

// Loaded by name by system libraries, mapped from the system directory
// before the code that loads them runs; missing ones are skipped. Those
// that windows and their theming load, at once; those that the shell and
// COM load, right before the shell or COM is first used (the default
// folder, the folder browser, the shortcuts), so that a start that needs
// neither does not pay for them. Arrays of characters, not of pointers:
// the installer then needs no relocation for each name.
const char kWindowPreloads[][12] = {"uxtheme.dll", "version.dll", "dwmapi.dll", "oleacc.dll"};
const char kShellPreloads[][14] = {"userenv.dll", "setupapi.dll", "apphelp.dll", "propsys.dll",
                                   "cryptbase.dll", "profapi.dll", "comres.dll", "clbcatq.dll"};
bool shellReady = false;

const char kLibraryNames[kSystemLibraryCount][13] = {
    "shell32.dll", "ole32.dll", "comctl32.dll", "uxtheme.dll"};
HMODULE libraries[kSystemLibraryCount];

HMODULE LoadFromSystemDirectory(const char* name) {
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return nullptr;
  if (!AppendText(path, sizeof path, "\\") || !AppendText(path, sizeof path, name)) {
    return nullptr;
  }
  return LoadLibraryA(path);
}

}  // namespace

void RestrictLibrarySearch() {
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (!kernel) return;
  // Both exist only on newer systems (or with their updates): looked up,
  // not imported, so that the installer still starts without them.
  SetDllDirectoryAFn setDllDirectory = reinterpret_cast<SetDllDirectoryAFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDllDirectoryA")));
  if (setDllDirectory) setDllDirectory("");
  SetDefaultDllDirectoriesFn setDefault = reinterpret_cast<SetDefaultDllDirectoriesFn>(
      reinterpret_cast<void*>(GetProcAddress(kernel, "SetDefaultDllDirectories")));
  if (setDefault) setDefault(kSearchSystem32);
  for (const char* name : kWindowPreloads) LoadFromSystemDirectory(name);
}

namespace {

// Before the first use of shell32 or ole32: the libraries they load by
// name, then COM for this thread (the folder browser and the shell links
// need it).
void PrepareShellAndCom() {
  shellReady = true;
  for (const char* name : kShellPreloads) LoadFromSystemDirectory(name);
  libraries[kOle32] = LoadFromSystemDirectory(kLibraryNames[kOle32]);
  typedef HRESULT(WINAPI * CoInitializeFn)(LPVOID);
  CoInitializeFn coInitialize = libraries[kOle32]
      ? reinterpret_cast<CoInitializeFn>(
            reinterpret_cast<void*>(GetProcAddress(libraries[kOle32], "CoInitialize")))
      : nullptr;
  if (coInitialize) coInitialize(nullptr);
}

}  // namespace

FARPROC SystemProc(SystemLibrary library, const char* name) {
  if (library < 0 || library >= kSystemLibraryCount) return nullptr;
  if ((library == kShell32 || library == kOle32) && !shellReady) PrepareShellAndCom();
  if (!libraries[library]) libraries[library] = LoadFromSystemDirectory(kLibraryNames[library]);
  if (!libraries[library]) return nullptr;
  return GetProcAddress(libraries[library], name);
}

namespace {

template <typename Fn>
Fn Lookup(SystemLibrary library, const char* name) {
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(SystemProc(library, name)));
}

}  // namespace

BOOL SysInitCommonControlsEx(const INITCOMMONCONTROLSEX* controls) {
  typedef BOOL(WINAPI * Fn)(const INITCOMMONCONTROLSEX*);
  Fn fn = Lookup<Fn>(kComctl32, "InitCommonControlsEx");
  return fn ? fn(controls) : FALSE;
}

HRESULT SysSetWindowTheme(HWND window, LPCWSTR appName, LPCWSTR idList) {
  typedef HRESULT(WINAPI * Fn)(HWND, LPCWSTR, LPCWSTR);
  Fn fn = Lookup<Fn>(kUxtheme, "SetWindowTheme");
  return fn ? fn(window, appName, idList) : E_NOTIMPL;
}

HRESULT SysSHGetSpecialFolderLocation(HWND owner, int folder, LPITEMIDLIST* items) {
  typedef HRESULT(WINAPI * Fn)(HWND, int, LPITEMIDLIST*);
  Fn fn = Lookup<Fn>(kShell32, "SHGetSpecialFolderLocation");
  if (!fn) {
    *items = nullptr;
    return E_NOTIMPL;
  }
  return fn(owner, folder, items);
}

BOOL SysSHGetPathFromIDListA(LPCITEMIDLIST items, LPSTR path) {
  typedef BOOL(WINAPI * Fn)(LPCITEMIDLIST, LPSTR);
  Fn fn = Lookup<Fn>(kShell32, "SHGetPathFromIDListA");
  return fn ? fn(items, path) : FALSE;
}

LPITEMIDLIST SysSHBrowseForFolderA(LPBROWSEINFOA info) {
  typedef LPITEMIDLIST(WINAPI * Fn)(LPBROWSEINFOA);
  Fn fn = Lookup<Fn>(kShell32, "SHBrowseForFolderA");
  return fn ? fn(info) : nullptr;
}

void SysFreeItemList(LPITEMIDLIST items) {
  if (!items) return;
  typedef HRESULT(WINAPI * Fn)(IMalloc**);
  Fn getMalloc = Lookup<Fn>(kShell32, "SHGetMalloc");
  IMalloc* allocator = nullptr;
  if (getMalloc && SUCCEEDED(getMalloc(&allocator)) && allocator) {
    allocator->Free(items);
    allocator->Release();
  }
}

bool SpecialFolderPath(int folder, char* path) {
  path[0] = 0;
  LPITEMIDLIST items = nullptr;
  bool found = false;
  if (SUCCEEDED(SysSHGetSpecialFolderLocation(nullptr, folder, &items)) && items) {
    found = SysSHGetPathFromIDListA(items, path) != 0 && path[0] != 0;
    SysFreeItemList(items);
  }
  return found;
}
