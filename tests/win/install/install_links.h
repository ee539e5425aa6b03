// Reading back what the shortcut and registry steps made: links through
// IShellLinkA::Load, the shell's folders, registry values with their type
// and bytes; and removing them again after a test.
#ifndef NEP_TESTS_WIN_INSTALL_LINKS_H
#define NEP_TESTS_WIN_INSTALL_LINKS_H

#include <windows.h>

#include <string>

namespace nep_install_test {

struct LinkFields {
  bool loaded = false;
  std::string path;
  std::string workingDirectory;
  std::string description;
};
// COM is initialised on the calling thread when needed.
LinkFields ReadLink(const std::string& linkPath);

std::string ProgramsFolder();  // CSIDL_PROGRAMS
std::string DesktopFolder();   // CSIDL_DESKTOPDIRECTORY

struct RegistryValue {
  bool found = false;
  DWORD type = 0;
  std::string bytes;  // all of them, the stored terminator included
};
RegistryValue ReadValue(HKEY root, const std::string& subkey, const std::string& name);
bool KeyExists(HKEY root, const std::string& subkey);
void DeleteKey(HKEY root, const std::string& subkey);  // with its values

// Removes a folder and the files in it.
void RemoveFolder(const std::string& folder);

}  // namespace nep_install_test

#endif
