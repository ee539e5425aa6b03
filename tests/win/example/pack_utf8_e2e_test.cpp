// A product in UTF-8 (utf8.toml, codepage = "utf-8"), installed through the
// real dialog by a Wine whose own ANSI code page is 1252, and removed again
// by the nep-uninstall it installed: its name, folders, files, Start-menu
// group, links and their targets, registry key and values mix Cyrillic,
// Japanese, Greek, Arabic and a character outside the Basic Multilingual
// Plane, and each is read back through the wide functions, so a name that
// went through a 1252 conversion anywhere would not be found. And a
// per-user destination in a profile folder whose name 1252 cannot hold:
// the process's USERPROFILE (which the shell's application-data folder is
// made of) points there.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "uninstall/uninstall_support.h"

namespace {

const wchar_t kName[] =
    L"\x041C\x0438\x0440 \x65E5\x672C \x03A9\x03BC\x03AD\x03B3\x03B1 "
    L"\x0639\x0631\x0628\x064A \xD83D\xDE00";                                  // Мир 日本 Ωμέγα عربي 😀
const wchar_t kFile[] = L"\x0444\x0430\x0439\x043B-\x30D5\x30A1\x30A4\x30EB.txt";  // файл-ファイル.txt
const wchar_t kDeepFile[] =
    L"\x03A9\x03BC\x03AD\x03B3\x03B1\\\x0645\x062C\x0644\x062F\\\xD83D\xDE00.txt";  // Ωμέγα\مجلد\😀.txt
const wchar_t kLink[] =
    L"\x042F\x0440\x043B\x044B\x043A \x30B7\x30E7\x30FC\x30C8\x30AB\x30C3\x30C8 \xD83D\xDE00";
const wchar_t kValueName[] = L"\x041F\x0443\x0442\x044C-\x30D1\x30B9";  // Путь-パス
const wchar_t kValueData[] =
    L"\x0442\x0435\x043A\x0441\x0442 \x30C6\x30AD\x30B9\x30C8 \x03BA\x03B5\x03AF\x03BC\x03B5"
    L"\x03BD\x03BF \x0646\x0635 \xD83D\xDE00";                             // текст テキスト κείμενο نص 😀
const wchar_t kSmile[] = L"\xD83D\xDE00";

std::wstring Wide(const std::string& ansi) {
  wchar_t text[MAX_PATH] = L"";
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, text, MAX_PATH);
  return text;
}

// As this process (code page 1252) sees a text: what the box captions
// compare as.
std::string Ansi(const std::wstring& wide) {
  char text[1024] = "";
  WideCharToMultiByte(CP_ACP, 0, wide.c_str(), -1, text, sizeof text, nullptr, nullptr);
  return text;
}

bool Exists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::wstring Folder(int csidl) {
  wchar_t path[MAX_PATH] = L"";
  SHGetFolderPathW(nullptr, csidl, nullptr, 0, path);
  return path;
}

std::wstring WindowTextW(HWND window) {
  wchar_t text[512] = L"";
  GetWindowTextW(window, text, 512);
  return text;
}

// The target of a link, read as UTF-16 from its item list: the form the
// shell opens it by. (Wine's GetPath gives the link's ANSI copy of the
// path, read in the reader's code page: 1252 here, where the installer
// wrote UTF-8.)
std::wstring LinkTarget(const std::wstring& link) {
  std::wstring target;
  CoInitialize(nullptr);
  IShellLinkW* shell = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                 reinterpret_cast<void**>(&shell)))) {
    IPersistFile* file = nullptr;
    if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
      wchar_t path[MAX_PATH] = L"";
      LPITEMIDLIST items = nullptr;
      if (SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
          SUCCEEDED(shell->GetIDList(&items)) && items) {
        if (SHGetPathFromIDListW(items, path)) target = path;
        CoTaskMemFree(items);
      }
      file->Release();
    }
    shell->Release();
  }
  CoUninitialize();
  return target;
}

std::wstring ValueW(const std::wstring& key, const std::wstring& name) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return L"(no key)";
  }
  wchar_t data[512] = L"";
  DWORD size = sizeof data, type = 0;
  LONG read = RegQueryValueExW(opened, name.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(opened);
  return read == ERROR_SUCCESS && type == REG_SZ ? std::wstring(data) : L"(no value)";
}

bool KeyExistsW(const std::wstring& key) {
  HKEY opened = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, KEY_READ, &opened) != ERROR_SUCCESS) {
    return false;
  }
  RegCloseKey(opened);
  return true;
}

// Starts the installer, checks its caption, sets the destination (unless
// empty: the proposed one stays) and runs the installation to its end.
void Install(nep_test::InstallerProcess* process, const std::wstring& dest) {
  std::string setup = nep_test::WindowsPath(NEP_UTF8_SETUP);
  ASSERT_TRUE(process->start(setup, "\"" + setup + "\"", nep_test::TestFolder()));
  HWND dialog = process->waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog 101";
  EXPECT_EQ(WindowTextW(dialog), std::wstring(L"Install ") + kName);
  if (!dest.empty()) {
    ASSERT_TRUE(SendMessageW(GetDlgItem(dialog, 1000), WM_SETTEXT, 0,
                             reinterpret_cast<LPARAM>(dest.c_str())));
  }
  nep_test::PressButton(dialog, 1006);
  nep_test::MessageBoxInfo box;
  ASSERT_EQ(process->waitForRunEnd(dialog, &box), nep_test::kRunCompleted)
      << "no completion view; message: " << box.caption << ": " << box.text;
  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(process->waitForExit(&code));
  EXPECT_EQ(code, 0u);
}

TEST(PackUtf8Installer, InstallsAndRemovesNamesInEveryScriptOnAWesternSystem) {
  ASSERT_EQ(GetACP(), 1252u) << "the test's Wine must have its own code page, 1252";
  std::wstring dest = Wide(nep_test::WindowsTempPath("utf8")) + L"\\\x76EE\x7684\x5730 " + kSmile;
  nep_test::InstallerProcess process;
  ASSERT_NO_FATAL_FAILURE(Install(&process, dest));

  // Files and folders, byte for byte under their UTF-16 names.
  EXPECT_EQ(nep_test::FileTextWide(dest + L"\\" + kFile), "utf-8\n");
  EXPECT_EQ(nep_test::FileTextWide(dest + L"\\" + kDeepFile), "astral\n");
  EXPECT_TRUE(Exists(dest + L"\\nep-uninstall.exe"));
  // The uninstall log is UTF-8, as the installer's ANSI code page was.
  std::string log = nep_test::FileTextWide(dest + L"\\UnInstall.log");
  EXPECT_EQ(log.rfind("Name Remove \xD0\x9C\xD0\xB8\xD1\x80 \xE6\x97\xA5\xE6\x9C\xAC ", 0), 0u)
      << log;
  // The Start-menu group, its links and the desktop link, with targets.
  std::wstring group = Folder(CSIDL_PROGRAMS) + L"\\" + kName;
  std::wstring menuLink = group + L"\\" + kLink + L".lnk";
  std::wstring desktopLink = Folder(CSIDL_DESKTOPDIRECTORY) + L"\\" + kLink + L".lnk";
  EXPECT_EQ(LinkTarget(menuLink), dest + L"\\" + kFile);
  EXPECT_EQ(LinkTarget(desktopLink), dest + L"\\" + kFile);
  EXPECT_EQ(LinkTarget(group + L"\\Uninstall " + kName + L".lnk"), dest + L"\\nep-uninstall.exe");
  // The key and its values, read back as UTF-16.
  std::wstring key = std::wstring(L"Software\\") + kName;
  EXPECT_EQ(ValueW(key, kValueName), dest + L"\\\x03A9\x03BC\x03AD\x03B3\x03B1");
  EXPECT_EQ(ValueW(key, kSmile), kValueData);

  // Removed completely by its own uninstaller, which speaks UTF-8 too.
  nep_uninstall_test::PrivateTempFolder(nep_test::TestFolder());
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started = {};
  std::wstring command = L"\"" + dest + L"\\nep-uninstall.exe\"";
  std::wstring commandLine = command;
  ASSERT_TRUE(CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &started));
  CloseHandle(started.hThread);
  nep_uninstall_test::ProcessGuard first;
  first.adopt(started.dwProcessId);
  CloseHandle(started.hProcess);
  nep_uninstall_test::Box question;
  ASSERT_TRUE(nep_uninstall_test::WaitForBox(Ansi(kName), started.dwProcessId, &question));
  EXPECT_EQ(question.text, Ansi(std::wstring(L"Remove ") + kName));
  nep_uninstall_test::Click(question, IDYES);
  // The first process ends on "Yes"; its copy in the temporary folder
  // removes and tells.
  first.waitForExit();
  nep_uninstall_test::Box done;
  ASSERT_TRUE(nep_uninstall_test::WaitForBox(Ansi(kName), 0, &done, 60000));
  EXPECT_EQ(done.text, Ansi(std::wstring(kName) + L" has been removed.")) << done.text;
  nep_uninstall_test::Click(done, IDOK);
  for (int i = 0; i < 100 && Exists(dest); ++i) Sleep(100);
  EXPECT_FALSE(Exists(dest));
  EXPECT_FALSE(Exists(group));
  EXPECT_FALSE(Exists(desktopLink));
  EXPECT_FALSE(KeyExistsW(key));
}

// The proposed destination below a profile folder whose name 1252 cannot
// hold: the installer takes the shell's application-data folder as the
// system's UTF-16 gives it, through its UTF-8 code page. Run in a Wine
// prefix of its own, made for a user whose name holds such characters
// (Wine names the profile folder after the user: CMakeLists.txt).
TEST(PackUtf8Installer, InstallsBelowAProfileFolderOutsideTheSystemsCodePage) {
  std::wstring profile = Folder(CSIDL_PROFILE);
  BOOL lossy = FALSE;
  char bytes[MAX_PATH];
  WideCharToMultiByte(1252, WC_NO_BEST_FIT_CHARS, profile.c_str(), -1, bytes, sizeof bytes, nullptr,
                      &lossy);
  ASSERT_TRUE(lossy) << "the profile folder holds only characters of 1252; run the test with "
                        "its own prefix and user";
  std::wstring appData = Folder(CSIDL_APPDATA);
  ASSERT_EQ(appData.rfind(profile, 0), 0u);
  nep_test::InstallerProcess process;
  ASSERT_NO_FATAL_FAILURE(Install(&process, L""));
  std::wstring dest = appData + L"\\" + kName;
  EXPECT_EQ(nep_test::FileTextWide(dest + L"\\" + kFile), "utf-8\n");
  EXPECT_EQ(nep_test::FileTextWide(dest + L"\\" + kDeepFile), "astral\n");
  std::wstring key = std::wstring(L"Software\\") + kName;
  EXPECT_EQ(ValueW(key, kValueName), dest + L"\\\x03A9\x03BC\x03AD\x03B3\x03B1");
  // What the run made outside the test's folder goes again.
  std::wstring group = Folder(CSIDL_PROGRAMS) + L"\\" + kName;
  DeleteFileW((group + L"\\" + kLink + L".lnk").c_str());
  DeleteFileW((group + L"\\Uninstall " + kName + L".lnk").c_str());
  RemoveDirectoryW(group.c_str());
  DeleteFileW((Folder(CSIDL_DESKTOPDIRECTORY) + L"\\" + kLink + L".lnk").c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

}  // namespace
