#include "harness/test_package.h"

#include <windows.h>
#include <stdio.h>
#include <string.h>

#include <functional>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "package/package_archive.h"
#include "package/package_writer.h"

namespace nep_test {

namespace {

// Listed and removed through the wide functions with paths built from the
// wide names: an ANSI listing converts a name outside the code page
// best-fit (a full-width backslash comes back as "\\"), and a path rebuilt
// from it can name something outside the folder.
void DeleteTreeWide(const std::wstring& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((path + L"\\*").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = data.cFileName;
      if (name == L"." || name == L"..") continue;
      std::wstring child = path + L"\\" + name;
      if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          !(data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        DeleteTreeWide(child);
      } else if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveDirectoryW(child.c_str());
      } else {
        SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        DeleteFileW(child.c_str());
      }
    } while (FindNextFileW(find, &data));
    FindClose(find);
  }
  RemoveDirectoryW(path.c_str());
}

void DeleteTree(const std::string& path) {
  wchar_t wide[32768];
  if (MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, 32768) > 0) DeleteTreeWide(wide);
}

void CreateTree(const std::string& path) {
  for (size_t i = 3; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\') CreateDirectoryA(path.substr(0, i).c_str(), nullptr);
  }
}

}  // namespace

std::string WindowsPath(const std::string& unixPath) {
  std::string out = "Z:" + unixPath;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

std::string FreshFolder(const std::string& root, const std::string& name) {
  std::string path = root + "\\" + name;
  DeleteTree(path);
  CreateTree(path);
  return path;
}

std::string TestFolder() {
  static std::set<std::string> made;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = test ? std::string(test->test_suite_name()) + "." + test->name() : "none";
  for (char& c : name) {
    if (c == '/' || c == '\\' || c == ':') c = '_';
  }
  std::string root = WindowsPath(NEP_STUB_WORK_DIR);
  if (made.insert(name).second) return FreshFolder(root, name);
  return root + "\\" + name;
}

std::string WindowsTempPath(const std::string& name) { return TestFolder() + "\\" + name; }

bool PathExists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool IsDirectory(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool UserKeyExists(const std::string& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(key);
  return true;
}

bool CopyFileTo(const std::string& from, const std::string& to) {
  return CopyFileA(from.c_str(), to.c_str(), FALSE) != 0;
}

std::string HostPath(const std::string& windowsPath) {
  std::string out = windowsPath.size() >= 2 && windowsPath[1] == ':' ? windowsPath.substr(2)
                                                                        : windowsPath;
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

namespace {

// Starts a program of the host (Wine starts one given by its Z: path) with
// `arguments`, each in double quotes (Wine splits the command line as
// Windows does), and waits until `done` holds, at most 10 seconds: Wine
// tells no exit code of a host program.
bool RunHostProgram(const char* program, const std::vector<std::string>& arguments,
                    const std::function<bool()>& done) {
  std::string command = HostPath(program);
  for (const std::string& a : arguments) command += " \"" + a + "\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  if (!CreateProcessA(program, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    return false;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited = 0; waited < 10000; waited += 20) {
    if (done()) return true;
    Sleep(20);
  }
  return done();
}

// Whether a link stands at `path`: Wine lists a dangling one nowhere, so
// its target is looked at instead.
bool LinkStands(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool MakeHostLink(const std::string& target, const std::string& link) {
  return RunHostProgram("Z:\\bin\\ln", {"-s", HostPath(target), HostPath(link)},
                        [&] { return LinkStands(link); });
}

bool RemoveHostLink(const std::string& link) {
  return RunHostProgram("Z:\\bin\\rm", {"-f", HostPath(link)},
                        [&] { return !LinkStands(link); });
}

}  // namespace nep_test
