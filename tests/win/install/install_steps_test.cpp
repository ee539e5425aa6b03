// The shortcut and registry steps in this process, on the real dialog
// 101: their progress texts and positions in order, the links read back
// through IShellLinkA::Load, the values read back with their type and
// bytes under every root name, an unknown root name ending the run, log
// lines that cannot be written, the heap given back by every run, and the
// log as descriptor 0.
#include <windows.h>
#include <errno.h>
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/test_package.h"
#include "install_links.h"
#include "install_support.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "shell/setup_state.h"
#include "ui/resource_ids.h"

namespace {

using namespace nep_install_test;

std::string Line(const char* tag, const std::string& text) {
  return std::string(tag) + " " + text + "\n";
}

std::string ReadLog(const std::string& dest) {
  std::string log;
  EXPECT_TRUE(ReadFileBytes(dest + "\\UnInstall.log", &log));
  return log;
}

std::string Sz(const std::string& text) { return text + std::string(1, '\0'); }

// A date text of "%2d.%2d.%4d %2d:%2d:%2d": blanks, never zeros, in front.
bool IsDateText(const std::string& text) {
  const char* shape = "##.##.#### ##:##:##";
  if (text.size() != 19) return false;
  for (size_t i = 0; i < 19; ++i) {
    char c = text[i];
    if (shape[i] != '#') {
      if (c != shape[i]) return false;
    } else if (!(c >= '0' && c <= '9') && !(c == ' ' && (i == 0 || i == 3 || i == 11 || i == 14 || i == 17))) {
      return false;
    } else if (c == '0' && (i == 0 || i == 3 || i == 11 || i == 14 || i == 17) &&
               text[i + 1] != ' ') {
      return false;  // a leading zero where a blank belongs
    }
  }
  return true;
}

SYSTEMTIME UtcNow() {
  SYSTEMTIME now;
  GetSystemTime(&now);
  return now;
}

// Seconds since 1601 of a UTC time; -1 when the fields make no date.
long long SecondsOf(const SYSTEMTIME& time) {
  FILETIME file;
  if (!SystemTimeToFileTime(&time, &file)) return -1;
  return ((static_cast<long long>(file.dwHighDateTime) << 32) | file.dwLowDateTime) / 10000000;
}

// The date text of a value: the shape of "%2d.%2d.%4d %2d:%2d:%2d", and
// day, month, year, hour, minute and second, in that order, of a moment in
// UTC between `before` and `after` (the clock read around the run). The
// tests run with a time zone of UTC+14 (install.cmake), so local time
// differs from UTC in the date and the hour.
void ExpectInstallDate(const std::string& text, const SYSTEMTIME& before,
                       const SYSTEMTIME& after) {
  ASSERT_TRUE(IsDateText(text)) << text;
  SYSTEMTIME shown = {};
  int day, month, year, hour, minute, second;
  ASSERT_EQ(sscanf(text.c_str(), "%d.%d.%d %d:%d:%d", &day, &month, &year, &hour, &minute,
                   &second),
            6)
      << text;
  shown.wDay = WORD(day);
  shown.wMonth = WORD(month);
  shown.wYear = WORD(year);
  shown.wHour = WORD(hour);
  shown.wMinute = WORD(minute);
  shown.wSecond = WORD(second);
  long long at = SecondsOf(shown);
  EXPECT_GE(at, SecondsOf(before)) << text;
  EXPECT_LE(at, SecondsOf(after)) << text;
}

struct Link {
  const char* name;
  const char* target;
};

// ---- shortcuts and values with their progress ----------------------------

class InstallSteps : public ::testing::TestWithParam<bool> {};

TEST_P(InstallSteps, ShortcutsAndValuesFollowTheSequence) {
  bool desktop = GetParam();
  std::string suffix = desktop ? "D" : "N";
  std::string appName = "Steps Tool " + suffix;
  std::string subkey = "Software\\nep-tests\\steps-" + suffix;
  const Link group[3] = {{"G1", "app.exe"}, {"G2", "docs\\guide.txt"}, {"G3", "app.exe"}};
  std::string desk1 = "Steps Desk1 " + suffix, desk2 = "Steps Desk2 " + suffix;
  const Link desk[2] = {{desk1.c_str(), "app.exe"}, {desk2.c_str(), "docs\\guide.txt"}};
  InProcessInstaller installer([&](PackageWriter& w) {
    bool ok = w.addString(kTagAppName, appName) && w.addTotal() &&
              w.addFileBytes("app.exe", "0123456789", 10) &&
              w.addFileBytes("docs\\guide.txt", "guide", 5);
    for (const Link& l : group) ok = ok && w.addShortcut(kTagGroupLink, l.name, l.target);
    for (const Link& l : desk) ok = ok && w.addShortcut(kTagDeskLink, l.name, l.target);
    return ok && w.addKey("HCU", subkey) && w.addValue("Path", "REG_SZ", "DESTDIR\\app.exe") &&
           w.addValue("Kind", "REG_DWORD", "7") && w.addValue("When", "REG_SZ", "DATEINSTALL");
  });
  ASSERT_EQ(installer.error, "");
  if (!desktop) {
    SendDlgItemMessageA(installer.dialog, IDC_DESKTOP_ICONS, BM_SETCHECK, BST_UNCHECKED, 0);
    SendMessageA(installer.dialog, WM_COMMAND, MAKEWPARAM(IDC_DESKTOP_ICONS, BN_CLICKED), 0);
  }
  std::string dest = nep_test::WindowsTempPath("dest");
  std::string programs = ProgramsFolder() + "\\" + appName;
  std::string desktopFolder = DesktopFolder();
  ASSERT_NE(ProgramsFolder(), "");
  ASSERT_NE(desktopFolder, "");

  std::vector<ControlEvent> expected = ProgressViewEvents(false);  // no pictures
  expected.push_back(Range(15));
  expected.push_back(Text(IDC_ITEM_LINE, "app.exe"));
  expected.push_back(Pos(10));
  expected.push_back(Text(IDC_ITEM_LINE, "docs\\guide.txt"));
  expected.push_back(Pos(15));
  expected.push_back(Range(3));
  expected.push_back(Pos(0));
  expected.push_back(Text(IDC_STATUS_LINE, "Create Shortcuts"));
  for (uint32_t k = 0; k < 3; ++k) {
    expected.push_back(Text(IDC_ITEM_LINE, group[k].name));
    expected.push_back(Pos(k + 1));
  }
  if (desktop) {
    expected.push_back(Text(IDC_STATUS_LINE, "Place to Desktop"));
    expected.push_back(Range(2));
    expected.push_back(Pos(0));
    for (uint32_t k = 0; k < 2; ++k) {
      expected.push_back(Text(IDC_ITEM_LINE, desk[k].name));
      expected.push_back(Pos(k + 1));
    }
  }
  expected.push_back(Text(IDC_STATUS_LINE, "Create Registry Keys"));
  expected.push_back(Range(3));
  expected.push_back(Pos(0));
  const char* values[3] = {"Path", "Kind", "When"};
  for (uint32_t k = 0; k < 3; ++k) {
    expected.push_back(Text(IDC_ITEM_LINE, values[k]));
    expected.push_back(Pos(k + 1));
  }
  AppendCompletionView(&expected);
  if (!desktop) {
    // A group folder left by an earlier installation, with a file and a
    // stale link of a name the package uses: reused, the link replaced.
    CreateDirectoryA(programs.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(programs + "\\keep.txt", "kept"));
    ASSERT_TRUE(WriteFileBytes(programs + "\\G1.lnk", "not a link"));
  }
  installer.type(dest);
  SYSTEMTIME before = UtcNow();
  {
    DialogRecorder recorder(installer.dialog);
    installer.next();
    EXPECT_EQ(recorder.events, expected) << "received:\n" << Describe(recorder.events);
  }
  SYSTEMTIME after = UtcNow();
  EXPECT_TRUE(installer.messages.empty());
  if (!desktop) {
    std::string kept;
    EXPECT_TRUE(ReadFileBytes(programs + "\\keep.txt", &kept) && kept == "kept");
  }

  for (const Link& l : group) {
    LinkFields fields = ReadLink(programs + "\\" + l.name + ".lnk");
    EXPECT_TRUE(fields.loaded) << l.name;
    EXPECT_EQ(fields.path, dest + "\\" + l.target);
    EXPECT_EQ(fields.workingDirectory, dest);
    EXPECT_EQ(fields.description, l.target);
  }
  std::string deskLines;
  for (const Link& l : desk) {
    std::string path = desktopFolder + "\\" + l.name + ".lnk";
    LinkFields fields = ReadLink(path);
    EXPECT_EQ(fields.loaded, desktop) << path;
    if (desktop) {
      EXPECT_EQ(fields.path, dest + "\\" + l.target);
      EXPECT_EQ(fields.workingDirectory, dest);
      EXPECT_EQ(fields.description, l.target);
      deskLines += Line("DelF", path);
    }
    DeleteFileA(path.c_str());
  }
  EXPECT_EQ(ReadLog(dest), Line("Name", "Remove " + appName) + Line("Work", dest) +
                               Line("DelF", dest + "\\app.exe") +
                               Line("DelF", dest + "\\docs\\guide.txt") + Line("DelD", programs) +
                               deskLines + Line("DelK", "HCU " + subkey));

  RegistryValue path = ReadValue(HKEY_CURRENT_USER, subkey, "Path");
  EXPECT_TRUE(path.found);
  EXPECT_EQ(path.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(path.bytes, Sz(dest + "\\app.exe"));
  EXPECT_FALSE(ReadValue(HKEY_CURRENT_USER, subkey, "Kind").found);
  RegistryValue when = ReadValue(HKEY_CURRENT_USER, subkey, "When");
  ASSERT_TRUE(when.found);
  ExpectInstallDate(when.bytes.substr(0, when.bytes.size() - 1), before, after);
  RemoveFolder(programs);
  DeleteKey(HKEY_CURRENT_USER, subkey);
}

INSTANTIATE_TEST_SUITE_P(Desktop, InstallSteps, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return std::string(info.param ? "Placed" : "Cleared");
                         });

// ---- values under every root name -----------------------------------------

struct RootCase {
  const char* name;    // as the package writes it
  HKEY key;            // where the values must land
  const char* subkey;
};

void PrintTo(const RootCase& c, std::ostream* out) { *out << c.name; }

class RegistryRoots : public ::testing::TestWithParam<RootCase> {};

TEST_P(RegistryRoots, ValuesLandWithTheirTerminatorAndKeywordsExpanded) {
  const RootCase& c = GetParam();
  std::string subkey = c.subkey;
  std::string second = subkey + "-second";
  DeleteKey(c.key, subkey);
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addString(kTagAppName, "Roots Tool") && w.addTotal() &&
           w.addValue("Before", "REG_SZ", "x") && w.addKey(c.name, subkey) &&
           w.addValue("Dest", "REG_SZ", "DESTDIR\\bin") && w.addValue("Src", "reg_sz", "SRCDIR") &&
           w.addValue("When", "REG_SZ", "DATEINSTALL") &&
           w.addValue("When2", "REG_SZ", "DATEINSTALL and DESTDIR") &&
           w.addValue("Later", "REG_SZ", "x DESTDIR") && w.addValue("Case", "REG_SZ", "destdir") &&
           w.addValue("Num", "REG_DWORD", "5") && w.addValue("After", "REG_SZ", "") &&
           w.addValue("", "REG_SZ", "default") && w.addKey("HCU", second) &&
           w.addValue("Beyond", "REG_SZ", "y");
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  std::string source = nep_test::TestFolder();  // setupDir without its backslash
  installer.type(dest);
  SYSTEMTIME before = UtcNow();
  installer.next();
  SYSTEMTIME after = UtcNow();
  EXPECT_TRUE(installer.messages.empty()) << installer.messages[0];

  struct Expected {
    const char* name;
    std::string bytes;  // none: not written
    bool written;
  };
  RegistryValue when = ReadValue(c.key, subkey, "When");
  ASSERT_TRUE(when.found);
  std::string date = when.bytes.substr(0, when.bytes.size() - 1);
  ExpectInstallDate(date, before, after);
  const Expected table[] = {
      {"Before", "", false},
      {"Dest", Sz(dest + "\\bin"), true},
      {"Src", Sz(source), true},
      {"When", Sz(date), true},
      {"When2", Sz(date + " and DESTDIR"), true},  // the same date for every value
      {"Later", Sz("x DESTDIR"), true},
      {"Case", Sz("destdir"), true},
      {"Num", "", false},
      {"After", Sz(""), true},  // one byte: the terminator
      {"", Sz("default"), true},
      {"Beyond", "", false},
  };
  for (const Expected& e : table) {
    RegistryValue value = ReadValue(c.key, subkey, e.name);
    EXPECT_EQ(value.found, e.written) << e.name;
    if (!e.written) continue;
    EXPECT_EQ(value.type, static_cast<DWORD>(REG_SZ)) << e.name;
    EXPECT_EQ(value.bytes, e.bytes) << e.name;
  }
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, second));
  EXPECT_EQ(ReadLog(dest), Line("Name", "Remove Roots Tool") + Line("Work", dest) +
                               Line("DelK", std::string(c.name) + " " + subkey));
  DeleteKey(c.key, subkey);
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistryRoots,
    ::testing::Values(RootCase{"HCU", HKEY_CURRENT_USER, "Software\\nep-tests\\root-hcu"},
                      RootCase{"hcu", HKEY_CURRENT_USER, "Software\\nep-tests\\root-hcu-lower"},
                      RootCase{"HLM", HKEY_LOCAL_MACHINE, "Software\\nep-tests\\root-hlm"},
                      RootCase{"hCr", HKEY_CLASSES_ROOT, "nep-tests\\root-hcr"},
                      RootCase{"HCC", HKEY_CURRENT_CONFIG, "Software\\nep-tests\\root-hcc"},
                      RootCase{"hu", HKEY_USERS, ".DEFAULT\\Software\\nep-tests\\root-hu"}),
    [](const ::testing::TestParamInfo<RootCase>& info) {
      return std::string(info.param.name) + "_" + std::to_string(info.index);
    });

// Root names are compared as lstrcmpiA compares them. A root outside the
// table is logged first, then its key cannot be created: "Error create
// Key\n in " and the subkey, caption appName, and the run ends there (no
// value, no later removal line, no completion view). The writer refuses
// such roots, so the entry is written by hand. "H", a soft hyphen and "CU"
// is whatever the system's comparison makes of it.
TEST(RegistryRoots, RootOutsideTheTableIsLoggedAndThenCannotBeCreated) {
  std::string subkey = "Software\\nep-tests\\unknown-root";
  for (std::string root : {std::string("HKCU"), std::string("H\xAD" "CU"), std::string("HCU ")}) {
    std::vector<uint8_t> key = {uint8_t(root.size() + 1), 0, 0};
    key.insert(key.end(), root.begin(), root.end());
    key.push_back(0);
    key.insert(key.end(), subkey.begin(), subkey.end());
    key.push_back(0);
    DeleteKey(HKEY_CURRENT_USER, subkey);
    InProcessInstaller installer([&](PackageWriter& w) {
      return w.addString(kTagAppName, "Roots Tool") && w.addTotal() &&
             w.addRecord(kTagRoot, "Registry", key.data(), key.size()) &&
             w.addValue("Name", "REG_SZ", "x") && w.addString(kTagDelFile, "later.txt");
    });
    ASSERT_EQ(installer.error, "");
    std::string dest = nep_test::WindowsTempPath("dest-" + std::to_string(root.size()) +
                                                 (root[1] == 'K' ? "k" : "s"));
    installer.type(dest);
    DialogRecorder recorder(installer.dialog);
    installer.next();
    std::string head = Line("Name", "Remove Roots Tool") + Line("Work", dest) +
                       Line("DelK", root + " " + subkey);
    bool known = lstrcmpiA(root.c_str(), "HCU") == 0;
    EXPECT_EQ(setupState.logFile, -1);
    bool completed = false;
    for (const ControlEvent& e : recorder.events) {
      completed = completed || (e.kind == "text" && e.text == nep_test::kCompleteText);
    }
    if (known) {
      EXPECT_TRUE(installer.messages.empty()) << root;
      EXPECT_TRUE(completed) << root;
      EXPECT_EQ(ReadLog(dest), head + Line("DelF", dest + "\\later.txt")) << root;
      EXPECT_TRUE(ReadValue(HKEY_CURRENT_USER, subkey, "Name").found) << root;
    } else {
      ASSERT_EQ(installer.messages.size(), 1u) << root;
      EXPECT_EQ(installer.messages[0], "Roots Tool|Error create Key\n in " + subkey) << root;
      EXPECT_TRUE(installer.finished());  // FinishSetup
      EXPECT_FALSE(completed) << root;
      EXPECT_EQ(ReadLog(dest), head) << root;
      EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, subkey)) << root;
    }
    DeleteKey(HKEY_CURRENT_USER, subkey);
  }
}

// ---- a log line that cannot be written ------------------------------------

// When `spoilControl` is given `spoilText`, the log's descriptor is
// swapped for one that only reads the log: the next log line fails.
WNDPROC spoilProcedure = nullptr;
std::string spoiledLog, spoilText;

LRESULT CALLBACK SpoilLogOnText(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SETTEXT && lParam && spoilText == reinterpret_cast<const char*>(lParam) &&
      setupState.logFile >= 0) {
    _close(setupState.logFile);
    setupState.logFile = _open(spoiledLog.c_str(), _O_RDONLY | _O_BINARY);
  }
  return CallWindowProcA(spoilProcedure, window, message, wParam, lParam);
}

struct SpoilCase {
  const char* name;
  int control;       // spoiled when this control is given `text`
  const char* text;
  std::vector<ControlEvent> after;  // the events from that text on
  bool fileMade;  // app.exe and its "DelF" line, before the failure
};

void PrintTo(const SpoilCase& c, std::ostream* out) { *out << c.name; }

class LogLineFails : public ::testing::TestWithParam<SpoilCase> {};

// A line that the log cannot take stops the run where it happens, with
// "Error create file": what it names is not made, the bar does not count
// it, nothing of a later step happens (neither the link nor the key nor
// " Install complete!"), and every entry fetched is given back.
TEST_P(LogLineFails, StopsTheRunWhereItHappens) {
  const SpoilCase& c = GetParam();
  std::string subkey = std::string("Software\\nep-tests\\spoiled-log-") + c.name;
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addString(kTagAppName, "Spoil Tool") && w.addTotal() &&
           w.addFileBytes("app.exe", "0123456789", 10) &&
           w.addShortcut(kTagDeskLink, "Spoil Desk", "app.exe") && w.addKey("HCU", subkey) &&
           w.addValue("Path", "REG_SZ", "DESTDIR\\app.exe");
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  std::string link = DesktopFolder() + "\\Spoil Desk.lnk";
  ASSERT_NE(DesktopFolder(), "");
  DeleteFileA(link.c_str());
  spoiledLog = dest + "\\UnInstall.log";
  spoilText = c.text;
  installer.type(dest);
  HWND control = GetDlgItem(installer.dialog, c.control);
  spoilProcedure = reinterpret_cast<WNDPROC>(SetWindowLongPtrA(
      control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SpoilLogOnText)));
  DialogRecorder recorder(installer.dialog);
  installer.next();
  ASSERT_EQ(installer.messages.size(), 1u);
  EXPECT_EQ(installer.messages[0], "Spoil Tool|Error create file\n in " + dest);
  EXPECT_EQ(nep_test::PathExists(dest + "\\app.exe"), c.fileMade);
  EXPECT_FALSE(nep_test::PathExists(link));
  EXPECT_FALSE(KeyExists(HKEY_CURRENT_USER, subkey));
  std::vector<ControlEvent> after;
  bool begun = false;
  for (const ControlEvent& e : recorder.events) {
    if (e == Text(c.control, c.text)) begun = true;
    if (begun) after.push_back(e);
  }
  EXPECT_EQ(after, c.after) << Describe(after);
  std::string log = Line("Name", "Remove Spoil Tool") + Line("Work", dest);
  if (c.fileMade) log += Line("DelF", dest + "\\app.exe");
  EXPECT_EQ(ReadLog(dest), log);
  for (uint32_t i = 0; i < setupState.archive->recordCount; ++i) {
    EXPECT_EQ(setupState.archive->slots[i].count, 0) << i;
  }
  DeleteFileA(link.c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, subkey.c_str());
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogLineFails,
    ::testing::Values(
        // The file's "DelF" line, written before the file.
        SpoilCase{"FileLine", IDC_ITEM_LINE, "app.exe", {Text(IDC_ITEM_LINE, "app.exe")}, false},
        // The desktop link's, the one kind of link the log names.
        SpoilCase{"DesktopLinkLine",
                  IDC_STATUS_LINE,
                  "Place to Desktop",
                  {Text(IDC_STATUS_LINE, "Place to Desktop"), Range(1), Pos(0),
                   Text(IDC_ITEM_LINE, "Spoil Desk")},
                  true}),
    [](const ::testing::TestParamInfo<SpoilCase>& info) { return std::string(info.param.name); });

// ---- a log line that cannot be written --------------------------------------

ImportHook* writeHook = nullptr;
std::string refusedText;   // the log's write of exactly these bytes fails
int programsStarted = 0;   // CreateProcessA calls while hooked

int __cdecl RefusingWrite(int fd, const void* bytes, unsigned size) {
  if (fd == setupState.logFile && size == refusedText.size() &&
      memcmp(bytes, refusedText.data(), size) == 0) {
    errno = ENOSPC;
    return -1;
  }
  return reinterpret_cast<int(__cdecl*)(int, const void*, unsigned)>(writeHook->original)(
      fd, bytes, size);
}

BOOL WINAPI CountingCreateProcess(LPCSTR, LPSTR, LPSECURITY_ATTRIBUTES, LPSECURITY_ATTRIBUTES,
                                  BOOL, DWORD, LPVOID, LPCSTR, LPSTARTUPINFOA,
                                  LPPROCESS_INFORMATION) {
  ++programsStarted;
  SetLastError(ERROR_FILE_NOT_FOUND);
  return FALSE;
}

// The complete lines of a log (a line whose text was refused has left its
// tag behind).
std::string CompleteLines(const std::string& log) {
  size_t end = log.rfind('\n');
  return end == std::string::npos ? "" : log.substr(0, end + 1);
}

enum Refusal { kWriteRefused, kNoRoomForText };

struct RefusedCase {
  const char* name;
  const char* refused;  // the refused line's text, "DEST" for the destination
  Refusal how;          // its write fails, or the heap has no room for it
  int lines;            // the lines written before it, of Name, Work, DelF app.exe
};

void PrintTo(const RefusedCase& c, std::ostream* out) { *out << c.name; }

class LogLineRefused : public ::testing::TestWithParam<RefusedCase> {};

// A log line that cannot be written, refused by the file system or with
// no room on the heap for its text, stops the run with "Error create
// file": the lines before it stay, the installation is not reported
// complete, the program the package names is not started (although its
// file is in place when the refused line is a removal line), and every
// block the run took from the heap is given back.
TEST_P(LogLineRefused, StopsTheRunAndStartsNothing) {
  const RefusedCase& c = GetParam();
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addString(kTagAppName, "Refused Tool") && w.addTotal() &&
           w.addFileBytes("app.exe", "0123456789", 10) && w.addString(kTagRun, "app.exe") &&
           w.addString(kTagDelFile, "settings.ini");
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath(std::string("refused-") + c.name);
  std::string refused = c.refused;
  if (refused.compare(0, 4, "DEST") == 0) refused = dest + refused.substr(4);
  refusedText = c.how == kWriteRefused ? refused : "";
  programsStarted = 0;
  installer.type(dest);
  {
    ImportHook write("msvcrt.dll", "_write", reinterpret_cast<void*>(RefusingWrite));
    ImportHook start("kernel32.dll", "CreateProcessA",
                     reinterpret_cast<void*>(CountingCreateProcess));
    ASSERT_TRUE(write.hooked() && start.hooked());
    writeHook = &write;
    CrtHeapWatch heap(c.how == kNoRoomForText ? refused.size() + 1 : 0);
    installer.next();
    EXPECT_EQ(heap.refused(), c.how == kNoRoomForText);
    EXPECT_EQ(heap.outstanding(), 0);
    writeHook = nullptr;
  }
  ASSERT_EQ(installer.messages.size(), 1u);
  EXPECT_EQ(installer.messages[0], "Refused Tool|Error create file\n in " + dest);
  EXPECT_TRUE(installer.finished());
  EXPECT_EQ(programsStarted, 0);
  EXPECT_NE(nep_test::ControlText(installer.dialog, IDC_ITEM_LINE), nep_test::kCompleteText);
  const std::string all[] = {Line("Name", "Remove Refused Tool"), Line("Work", dest),
                             Line("DelF", dest + "\\app.exe")};
  std::string before;
  for (int i = 0; i < c.lines; ++i) before += all[i];
  EXPECT_EQ(CompleteLines(ReadLog(dest)), before);
  EXPECT_EQ(nep_test::PathExists(dest + "\\app.exe"), c.lines == 3);
}

INSTANTIATE_TEST_SUITE_P(
    Table, LogLineRefused,
    ::testing::Values(RefusedCase{"NameLine", "Remove Refused Tool", kWriteRefused, 0},
                      RefusedCase{"WorkLine", "DEST", kWriteRefused, 1},
                      RefusedCase{"RemovalLine", "DEST\\settings.ini", kWriteRefused, 3},
                      RefusedCase{"NameText", "Remove Refused Tool", kNoRoomForText, 0},
                      RefusedCase{"RemovalText", "DEST\\settings.ini", kNoRoomForText, 3}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) { return std::string(info.param.name); });

// ---- the heap ---------------------------------------------------------------

struct HeapCase {
  const char* name;
  const char* subkey;   // of the key the package makes
  bool logIsFolder;     // a folder named UnInstall.log waits in the destination
  const char* message;  // the one message shown ("" none); DEST, KEY replaced
};

void PrintTo(const HeapCase& c, std::ostream* out) { *out << c.name; }

class HeapGivenBack : public ::testing::TestWithParam<HeapCase> {};

// Every block a run takes from the C runtime's heap (texts of log lines,
// paths, messages, the package's entries) is given back by its end, on
// the way through every step and on the ways that stop it.
TEST_P(HeapGivenBack, ByTheEndOfTheRun) {
  const HeapCase& c = GetParam();
  std::string subkey = c.subkey;
  std::string group = ProgramsFolder() + "\\Heap Tool";
  std::string desk = DesktopFolder() + "\\Heap Desk.lnk";
  ASSERT_NE(ProgramsFolder(), "");
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addString(kTagAppName, "Heap Tool") && w.addTotal() &&
           w.addFileBytes("app.exe", "0123456789", 10) &&
           w.addShortcut(kTagGroupLink, "Heap Group", "app.exe") &&
           w.addShortcut(kTagDeskLink, "Heap Desk", "app.exe") && w.addKey("HCU", subkey) &&
           w.addValue("Path", "REG_SZ", "DESTDIR\\app.exe") &&
           w.addValue("When", "REG_SZ", "DATEINSTALL") && w.addString(kTagDelDir, "cache") &&
           w.addString(kTagDelFile, "settings.ini");
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath(std::string("heap-") + c.name);
  if (c.logIsFolder) {
    ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr));
    ASSERT_TRUE(CreateDirectoryA((dest + "\\UnInstall.log").c_str(), nullptr));
  }
  installer.type(dest);
  {
    CrtHeapWatch heap;
    installer.next();
    EXPECT_EQ(heap.outstanding(), 0);
  }
  std::string message = c.message;
  for (const char* word : {"DEST", "KEY"}) {
    size_t at = message.find(word);
    if (at != std::string::npos) message.replace(at, strlen(word), word[0] == 'D' ? dest : subkey);
  }
  if (message.empty()) {
    EXPECT_TRUE(installer.messages.empty()) << installer.messages[0];
    EXPECT_EQ(nep_test::ControlText(installer.dialog, IDC_ITEM_LINE), nep_test::kCompleteText);
  } else {
    ASSERT_EQ(installer.messages.size(), 1u);
    EXPECT_EQ(installer.messages[0], message);
  }
  DeleteFileA(desk.c_str());
  RemoveFolder(group);
  RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\nep-tests\\heap");
}

INSTANTIATE_TEST_SUITE_P(
    Table, HeapGivenBack,
    ::testing::Values(
        HeapCase{"CompleteRun", "Software\\nep-tests\\heap\\complete", false, ""},
        // A key name of 256 characters, one more than the system takes.
        HeapCase{"KeyRefused",
                 "Software\\nep-tests\\heap\\kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
                 "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
                 "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk"
                 "kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk",
                 false, "Heap Tool|Error create Key\n in KEY"},
        HeapCase{"LogNotCreated", "Software\\nep-tests\\heap\\no-log", true,
                 "Heap Tool|DEST\\UnInstall.log\n do'not create!"}),
    [](const ::testing::TestParamInfo<HeapCase>& info) { return std::string(info.param.name); });

// ---- the log's own lines ----------------------------------------------------

// Every removal entry has its line, also the package's very first record.
TEST(InstallSteps, EveryRemovalRecordHasItsLine) {
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addString(kTagDelFile, "first.txt") && w.addString(kTagAppName, "Lines Tool") &&
           w.addTotal() && w.addFileBytes("app.exe", "0123456789", 10) &&
           w.addString(kTagDelDir, "cache") && w.addString(kTagDelFile, "last.txt");
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  installer.type(dest);
  installer.next();
  ASSERT_TRUE(installer.messages.empty()) << installer.messages[0];
  EXPECT_EQ(ReadLog(dest), Line("Name", "Remove Lines Tool") + Line("Work", dest) +
                               Line("DelF", dest + "\\app.exe") + Line("DelD", dest + "\\cache") +
                               Line("DelF", dest + "\\first.txt") +
                               Line("DelF", dest + "\\last.txt"));
}

// An installer started with no standard input (from the shell, on
// Windows) can be handed descriptor 0 for its log: the log is written
// whole and closed all the same. The log's handle becomes its descriptor
// through _open_osfhandle, the run's only call of it.
ImportHook* openHook = nullptr;
int logDescriptor = -2;

int __cdecl RecordingOpen(intptr_t handle, int flags) {
  int fd = reinterpret_cast<int(__cdecl*)(intptr_t, int)>(openHook->original)(handle, flags);
  logDescriptor = fd;
  return fd;
}

TEST(InstallSteps, TheLogAsDescriptorZeroIsWrittenAndClosed) {
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addString(kTagAppName, "Zero Tool") && w.addTotal() &&
           w.addFileBytes("app.exe", "0123456789", 10) && w.addString(kTagDelFile, "last.txt");
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  installer.type(dest);
  int input = _dup(0);
  _close(0);
  logDescriptor = -2;
  {
    ImportHook open("msvcrt.dll", "_open_osfhandle", reinterpret_cast<void*>(RecordingOpen));
    ASSERT_TRUE(open.hooked());
    openHook = &open;
    installer.next();
    openHook = nullptr;
  }
  int next = _open("NUL", _O_RDONLY);  // the lowest free descriptor
  if (next >= 0) _close(next);
  if (input >= 0) {
    _dup2(input, 0);
    _close(input);
  }
  EXPECT_EQ(logDescriptor, 0);
  EXPECT_TRUE(installer.messages.empty()) << installer.messages[0];
  EXPECT_EQ(setupState.logFile, -1);
  EXPECT_EQ(next, 0);  // the log's descriptor was given back
  EXPECT_EQ(ReadLog(dest), Line("Name", "Remove Zero Tool") + Line("Work", dest) +
                               Line("DelF", dest + "\\app.exe") +
                               Line("DelF", dest + "\\last.txt"));
}

// A key that is the package's very first record is made and logged too.
TEST(InstallSteps, AKeyAsTheVeryFirstRecordIsMade) {
  std::string subkey = "Software\\nep-tests\\first-key";
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addKey("HCU", subkey) && w.addValue("Kind", "REG_SZ", "first") &&
           w.addString(kTagAppName, "First Key Tool") && w.addTotal();
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  installer.type(dest);
  installer.next();
  ASSERT_TRUE(installer.messages.empty()) << installer.messages[0];
  EXPECT_TRUE(KeyExists(HKEY_CURRENT_USER, subkey));
  EXPECT_EQ(ReadLog(dest), Line("Name", "Remove First Key Tool") + Line("Work", dest) +
                               Line("DelK", "HCU " + subkey));
  DeleteKey(HKEY_CURRENT_USER, subkey);
}

// ---- texts beyond 259 characters -------------------------------------------

TEST(InstallSteps, LongPathsArePassedOverAndLongTextsKeptWhole) {
  std::string longGroup(240, 'g'), longDesk(240, 'd'), tail(250, 'x');
  std::string subkey = "Software\\nep-tests\\limits";
  const char kApp[] = "Limits Tool";
  const char kShortDesk[] = "Limits Short Desk";
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addString(kTagAppName, kApp) && w.addTotal() &&
           w.addFileBytes("app.exe", "app", 3) &&
           w.addShortcut(kTagGroupLink, longGroup, "app.exe") &&
           w.addShortcut(kTagGroupLink, "Short", "app.exe") &&
           w.addShortcut(kTagDeskLink, longDesk, "app.exe") &&
           w.addShortcut(kTagDeskLink, kShortDesk, "app.exe") && w.addKey("HCU", subkey) &&
           w.addValue("Long", "REG_SZ", "DESTDIR\\" + tail);
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  std::string programs = ProgramsFolder() + "\\" + kApp;
  std::string shortDesk = DesktopFolder() + "\\" + kShortDesk + ".lnk";
  installer.type(dest);
  DialogRecorder recorder(installer.dialog);
  installer.next();
  EXPECT_TRUE(installer.messages.empty()) << installer.messages[0];

  // A link whose path would not fit is passed over; the bar still counts it.
  std::vector<uint32_t> positions;
  for (const ControlEvent& e : recorder.events) {
    if (e.kind == "pos") positions.push_back(e.value);
  }
  EXPECT_EQ(positions, (std::vector<uint32_t>{3, 0, 1, 2, 0, 1, 2, 0, 1}));
  EXPECT_TRUE(ReadLink(programs + "\\Short.lnk").loaded);
  EXPECT_TRUE(ReadLink(shortDesk).loaded);
  int links = 0;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((programs + "\\*.lnk").c_str(), &data);
  if (find != INVALID_HANDLE_VALUE) {
    do ++links; while (FindNextFileA(find, &data));
    FindClose(find);
  }
  EXPECT_EQ(links, 1);

  // The value is built whole, well over 260 bytes.
  EXPECT_EQ(ReadLog(dest), Line("Name", std::string("Remove ") + kApp) + Line("Work", dest) +
                               Line("DelF", dest + "\\app.exe") + Line("DelD", programs) +
                               Line("DelF", shortDesk) + Line("DelK", "HCU " + subkey));
  RegistryValue value = ReadValue(HKEY_CURRENT_USER, subkey, "Long");
  EXPECT_TRUE(value.found);
  EXPECT_EQ(value.bytes, Sz(dest + "\\" + tail));
  RemoveFolder(programs);
  DeleteFileA(shortDesk.c_str());
  DeleteKey(HKEY_CURRENT_USER, subkey);
}

}  // namespace
