/*
 * Gives tests a view of shell links, special folders and registry values that is independent of
 * the installer, and clears them away afterwards. The readers report failure through their result,
 * not by an assertion: a link or value that cannot be read comes back with its flag false, a
 * folder as an empty string. The removers return nothing, so cleaning up what was never made is no
 * error.
 */
#include "install_links.h"

#include <objbase.h>
#include <shlobj.h>

#include <vector>

namespace nep_install_test {

LinkFields ReadLink(const std::string& linkPath) {
  LinkFields fields;
  CoInitialize(nullptr);
  IShellLinkA* link = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 reinterpret_cast<void**>(&link)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      // One wide character per byte is enough for any ANSI text, plus one for the terminator.
      std::vector<WCHAR> wide(linkPath.size() + 1);
      MultiByteToWideChar(CP_ACP, 0, linkPath.c_str(), -1, wide.data(), static_cast<int>(wide.size()));
      if (SUCCEEDED(file->Load(wide.data(), STGM_READ))) {
        char text[MAX_PATH * 2] = {};
        // Set by Load alone: a field whose getter fails stays empty while loaded is true.
        fields.loaded = true;
        // SLGP_RAWPATH gives the path as stored, with environment variables unexpanded.
        if (SUCCEEDED(link->GetPath(text, sizeof text, nullptr, SLGP_RAWPATH))) fields.path = text;
        text[0] = 0;
        if (SUCCEEDED(link->GetWorkingDirectory(text, sizeof text))) fields.workingDirectory = text;
        text[0] = 0;
        if (SUCCEEDED(link->GetDescription(text, sizeof text))) fields.description = text;
      }
      file->Release();
    }
    link->Release();
  }
  return fields;
}

namespace {

std::string Folder(int id) {
  char path[MAX_PATH] = {};
  // FALSE: a folder that does not exist is not created.
  if (!SHGetSpecialFolderPathA(nullptr, path, id, FALSE)) return std::string();
  return path;
}

}  // namespace

std::string ProgramsFolder() { return Folder(CSIDL_PROGRAMS); }
std::string DesktopFolder() { return Folder(CSIDL_DESKTOPDIRECTORY); }

RegistryValue ReadValue(HKEY root, const std::string& subkey, const std::string& name) {
  RegistryValue value;
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return value;
  DWORD size = 0;
  if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, nullptr, &size) == ERROR_SUCCESS) {
    // The extra byte keeps the buffer from being empty for a value of no bytes.
    std::vector<BYTE> bytes(size + 1);
    if (RegQueryValueExA(key, name.c_str(), nullptr, &value.type, bytes.data(), &size) ==
        ERROR_SUCCESS) {
      value.found = true;
      // Copied by length, not as a C string, so zeros stay: a REG_SZ "x" gives two bytes.
      value.bytes.assign(reinterpret_cast<char*>(bytes.data()), size);
    }
  }
  RegCloseKey(key);
  return value;
}

// A key that exists but cannot be opened for reading also counts as absent.
bool KeyExists(HKEY root, const std::string& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// RegDeleteKeyA refuses a key that still has subkeys.
void DeleteKey(HKEY root, const std::string& subkey) { RegDeleteKeyA(root, subkey.c_str()); }

// Listed and removed through the wide functions, by the names on disk (an
// ANSI listing converts names outside the code page best-fit).
void RemoveFolder(const std::string& folder) {
  wchar_t wide[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, folder.c_str(), -1, wide, MAX_PATH) == 0) return;
  std::wstring dir = wide;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      // Skips "." and ".." as well as real subfolders; one of those leaves the folder in place,
      // since RemoveDirectoryW takes only an empty one.
      if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        DeleteFileW((dir + L"\\" + data.cFileName).c_str());
      }
    } while (FindNextFileW(find, &data));
    // Closed before the removal, because an open search holds on to the folder.
    FindClose(find);
  }
  RemoveDirectoryW(dir.c_str());
}

}  // namespace nep_install_test
