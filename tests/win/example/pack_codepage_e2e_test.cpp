// A product made for Windows-1251 (codepage = 1251), installed through the
// real dialog by an installer whose ANSI code page is 1251 (the test and
// the installer run with a Russian locale, which Wine turns into that code
// page): the
// caption, the installed file and the Start-menu folder and shortcut carry
// the Cyrillic names as meant, read back through the wide functions.
// And a file whose Japanese name has a second byte that alone would be a
// forbidden character, and one in a folder whose name's second byte is a
// backslash, installed by an installer whose ANSI code page is 932 (the
// same program run with a Japanese locale): the installer reads its names
// with the system's own lead bytes.
#include <windows.h>
#include <shlobj.h>

#include <stdio.h>

#include <string>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "package/code_pages.h"
#include "package/entries.h"
#include "package/names.h"
#include "package/package_writer.h"

namespace {

const wchar_t kName[] = L"\x041F\x0440\x0438\x0432\x0435\x0442";      // Привет
const wchar_t kFile[] = L"\x0444\x0430\x0439\x043B.txt";              // файл.txt
const wchar_t kShortcut[] = L"\x0417\x0430\x043F\x0443\x0441\x043A";  // Запуск

std::wstring Wide(const std::string& ansi) {
  wchar_t text[MAX_PATH] = L"";
  MultiByteToWideChar(CP_ACP, 0, ansi.c_str(), -1, text, MAX_PATH);
  return text;
}

// The names in `folder`, but "." and "..", one a line, in listed order.
std::wstring Names(const std::wstring& folder) {
  std::wstring names;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW((folder + L"\\*").c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::wstring name = found.cFileName;
    if (name != L"." && name != L"..") names += name + L"\n";
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return names;
}

TEST(PackCodePageInstaller, InstallsCyrillicNamesOnACyrillicSystem) {
  ASSERT_EQ(GetACP(), 1251u) << "the test runs with a Russian locale (LC_ALL, LOCPATH)";
  std::string setup = nep_test::WindowsPath(NEP_CODEPAGE_SETUP);
  std::string dest = nep_test::WindowsTempPath("Cyrillic");
  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(setup, "\"" + setup + "\"", nep_test::TestFolder()));
  HWND dialog = process.waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog 101";
  wchar_t caption[128] = L"";
  GetWindowTextW(dialog, caption, 128);
  EXPECT_EQ(std::wstring(caption), std::wstring(L"Install ") + kName);

  ASSERT_TRUE(nep_test::SetControlText(dialog, 1000, dest));
  nep_test::PressButton(dialog, 1006);
  nep_test::MessageBoxInfo box;
  ASSERT_EQ(process.waitForRunEnd(dialog, &box), nep_test::kRunCompleted)
      << "no completion view; message: " << box.caption << ": " << box.text;

  EXPECT_EQ(nep_test::FileTextWide(Wide(dest) + L"\\" + kFile), "cyrillic\n");
  wchar_t programs[MAX_PATH] = L"";
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_PROGRAMS, nullptr, 0, programs), S_OK);
  std::wstring group = std::wstring(programs) + L"\\" + kName;
  std::wstring link = group + L"\\" + kShortcut + L".lnk";
  EXPECT_NE(GetFileAttributesW(link.c_str()), INVALID_FILE_ATTRIBUTES);

  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
  DeleteFileW(link.c_str());
  RemoveDirectoryW(group.c_str());
}

// An empty file's entry, laid out by hand: the writer refuses a name with
// a second byte 5C (a program that reads it byte by byte takes that for a
// backslash), but the installer must still read it as the system does.
bool AddEmptyFileByHand(PackageWriter& w, const char* name) {
  uint8_t payload[64];
  uint32_t size = PutFileEntry(name, 0, nullptr, 0, payload, sizeof payload);
  return size != 0 && size <= sizeof payload && w.addRecord(kTagCopy, name, payload, size);
}

// ポ.txt: ポ is 83 7C in Shift JIS, and 7C alone is '|'. 表\表.txt: 表 is
// 95 5C, and 5C alone is a backslash: the file lies in a folder 表, and no
// level ends inside a character (the system's lead bytes, in the file
// step's walk over the levels).
TEST(PackCodePageInstaller, InstallsAJapaneseNameOnAJapaneseSystem) {
  ASSERT_EQ(GetACP(), 932u) << "the test runs with a Japanese locale (LC_ALL, LOCPATH)";
  SetNameLeadBytes(LeadByteTestOf(932));  // for the writer's checks
  std::string setup = nep_test::TestFolder() + "\\setup.exe";
  std::string error;
  ASSERT_TRUE(nep_test::MakeInstaller(nep_test::WindowsPath(NEP_STUB_EXE), setup,
                                      [](PackageWriter& w) {
                                        return w.addString(kTagAppName, "Kana Tool") &&
                                               w.addTotal() &&
                                               w.addFileBytes("\x83\x7C.txt", "katakana\n", 9) &&
                                               AddEmptyFileByHand(w, "\x95\x5C\\\x95\x5C.txt");
                                      },
                                      &error))
      << error;
  std::string dest = nep_test::WindowsTempPath("Kana");
  nep_test::InstallerProcess process;
  ASSERT_TRUE(process.start(setup, "\"" + setup + "\"", nep_test::TestFolder()));
  HWND dialog = process.waitForDialog();
  ASSERT_NE(dialog, nullptr) << "no dialog 101";
  ASSERT_TRUE(nep_test::SetControlText(dialog, 1000, dest));
  nep_test::PressButton(dialog, 1006);
  nep_test::MessageBoxInfo box;
  ASSERT_EQ(process.waitForRunEnd(dialog, &box), nep_test::kRunCompleted)
      << "no completion view; message: " << box.caption << ": " << box.text;
  EXPECT_EQ(nep_test::FileTextWide(Wide(dest) + L"\\\x30DD.txt"), "katakana\n");
  // Nothing but the file in its folder: no level was made of a lone first
  // byte.
  EXPECT_EQ(Names(Wide(dest) + L"\\\x8868"), L"\x8868.txt\n");
  DWORD file = GetFileAttributesW((Wide(dest) + L"\\\x8868\\\x8868.txt").c_str());
  EXPECT_TRUE(file != INVALID_FILE_ATTRIBUTES && !(file & FILE_ATTRIBUTE_DIRECTORY));
  nep_test::PressButton(dialog, 1007);
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
}

}  // namespace
