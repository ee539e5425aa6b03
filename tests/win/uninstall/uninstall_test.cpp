// nep-uninstall under Wine, from logs written by the test: what it
// removes, what it leaves alone and says so, and the logs it refuses.
// Every test has its own folder, temporary folder, application name (so
// its own desktop link and Start-menu group) and registry key.
#include <windows.h>
#include <shlobj.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "harness/test_package.h"
#include "uninstall_support.h"

namespace {

// The final message lists as many lines as fit in its box and counts the
// rest ("... and N more"), so how much of `full` it shows depends on how
// long this build's paths are.
void ExpectReport(const std::string& message, const std::string& full) {
  if (message == full) return;
  size_t cut = message.rfind("... and ");
  ASSERT_NE(cut, std::string::npos) << message;
  std::string shown = message.substr(0, cut);
  ASSERT_EQ(full.compare(0, shown.size(), shown), 0) << message;
  ASSERT_TRUE(!shown.empty() && shown.back() == '\n') << message;
  long rest = long(std::count(full.begin() + shown.size(), full.end(), '\n'));
  EXPECT_EQ(message.substr(cut), "... and " + std::to_string(rest) + " more\n");
}

using nep_test::IsDirectory;
using nep_test::PathExists;
using nep_uninstall_test::Conversation;
using nep_uninstall_test::ShellFolder;
using nep_uninstall_test::TreeSnapshot;
using nep_uninstall_test::Uninstall;
using nep_test::WriteFileBytes;
using nep_uninstall_test::WriteLog;

// What the message says of an install directory that stays because it is
// not empty: that, then the first three names the folder lists (as the
// file system lists them, here read by the test), one a line, and how
// many more.
std::string StillHolds(const std::string& dir) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE find = FindFirstFileA((dir + "\\*").c_str(), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      std::string name = found.cFileName;
      if (name != "." && name != "..") names.push_back(name);
    } while (FindNextFileA(find, &found));
    FindClose(find);
  }
  std::string text = " (not empty: left in place)\n";
  for (size_t i = 0; i < names.size() && i < 3; ++i) text += "  " + names[i] + "\n";
  if (names.size() > 3) text += "  ... and " + std::to_string(names.size() - 3) + " more\n";
  return text;
}

// One test's world: install directory "app", a temporary folder, and
// names of its own.
struct World {
  std::string folder, app, temp, appName, exe, desktop, programs, keyParent, key;
  explicit World(const std::string& name) {
    folder = nep_test::TestFolder();
    temp = nep_uninstall_test::PrivateTempFolder(folder);
    app = nep_test::FreshFolder(folder, "app");
    appName = "Nep Uninstall " + name;
    exe = nep_uninstall_test::PlaceUninstaller(app);
    desktop = ShellFolder(CSIDL_DESKTOPDIRECTORY);
    programs = ShellFolder(CSIDL_PROGRAMS);
    keyParent = "Software\\nep uninstall test " + name;
    key = keyParent + "\\" + appName;
  }
  std::vector<std::string> head() const { return {"Name Remove " + appName, "Work " + app}; }
};

void MakeKey(const std::string& subkey, const std::vector<std::string>& values) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  for (const std::string& value : values) {
    RegSetValueExA(key, value.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  }
  RegCloseKey(key);
}

TEST(Uninstaller, RemovesEverythingTheLogNamesAndNothingElse) {
  World world("everything");
  const std::string& app = world.app;
  CreateDirectoryA((app + "\\docs").c_str(), nullptr);
  CreateDirectoryA((app + "\\data").c_str(), nullptr);
  CreateDirectoryA((app + "\\data\\cache").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(app + "\\app.exe", "program"));
  ASSERT_TRUE(WriteFileBytes(app + "\\docs\\guide.txt", "guide"));
  ASSERT_TRUE(WriteFileBytes(app + "\\readonly.txt", "kept read-only"));
  SetFileAttributesA((app + "\\readonly.txt").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(WriteFileBytes(app + "\\data\\cache\\made-later.bin", "made by the program"));
  // Names that only look like "." and ".." in part, which the listing
  // hands back beside those two.
  for (const char* name : {"a", ".b", ".hidden", "..c"}) {
    ASSERT_TRUE(WriteFileBytes(app + "\\data\\" + name, "made by the program")) << name;
  }
  // Read-only below a directory line too.
  SetFileAttributesA((app + "\\data\\cache\\made-later.bin").c_str(), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(WriteFileBytes(app + "\\settings.ini", "made by the program"));
  std::string group = world.programs + "\\" + world.appName;
  CreateDirectoryA(group.c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(group + "\\" + world.appName + ".lnk", "link"));
  std::string link = world.desktop + "\\" + world.appName + ".lnk";
  ASSERT_TRUE(WriteFileBytes(link, "link"));
  MakeKey(world.key, {"InstallDir", "Program"});
  // Beside the install directory, and a file the log does not name.
  ASSERT_TRUE(WriteFileBytes(world.folder + "\\beside.txt", "beside"));
  ASSERT_TRUE(WriteFileBytes(app + "\\user-notes.txt", "not in the log"));

  std::vector<std::string> log = world.head();
  for (const char* line : {"DelF %\\app.exe", "DelF %\\docs\\guide.txt", "DelF %\\missing.txt",
                           "DelF %\\readonly.txt"}) {
    std::string text = line;
    log.push_back(text.replace(text.find('%'), 1, app));
  }
  log.push_back("DelD " + group);
  log.push_back("DelF " + link);
  log.push_back("DelK HCU " + world.key);
  log.push_back("DelD " + app + "\\docs");
  log.push_back("DelD " + app + "\\data");
  log.push_back("DelF " + app + "\\settings.ini");
  ASSERT_TRUE(WriteLog(app + "\\UnInstall.log", log));
  auto besideBefore = TreeSnapshot(world.folder);
  besideBefore.erase(besideBefore.lower_bound("app\\"), besideBefore.lower_bound("app]"));

  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.asked);
  EXPECT_EQ(talk.question, "Remove " + world.appName);
  EXPECT_EQ(talk.questionCaption, world.appName);
  EXPECT_TRUE(talk.firstEnded);
  ASSERT_TRUE(talk.finished);
  // The file the log does not name keeps the install directory.
  EXPECT_EQ(talk.message, "Could not remove:\n" + app + " (not empty: left in place)\n  user-notes.txt\n");

  EXPECT_EQ(TreeSnapshot(app), (std::map<std::string, std::string>{
                                   {"user-notes.txt", "14 bytes, attributes 20"}}));
  EXPECT_FALSE(PathExists(group));
  EXPECT_FALSE(PathExists(link));
  EXPECT_FALSE(nep_uninstall_test::KeyExists(HKEY_CURRENT_USER, world.key));
  EXPECT_FALSE(nep_uninstall_test::KeyExists(HKEY_CURRENT_USER, world.keyParent));
  EXPECT_TRUE(nep_uninstall_test::KeyExists(HKEY_CURRENT_USER, "Software"));
  auto besideAfter = TreeSnapshot(world.folder);
  besideAfter.erase(besideAfter.lower_bound("app\\"), besideAfter.lower_bound("app]"));
  EXPECT_EQ(besideAfter, besideBefore);
  // The temporary copy is gone with its process.
  EXPECT_TRUE(TreeSnapshot(world.temp).empty());
}

// Names that the ANSI functions convert best-fit (full-width dots,
// backslashes, slashes, colons, wildcards; letters outside the code page),
// below a "DelD" directory and below the install directory itself. A
// directory named "．．＼．．＼victim" comes back from an ANSI listing as
// "..\..\victim": joined onto the directory's path it names a folder
// beside the install directory. Everything below the "DelD" directory
// goes, by its own name; nothing outside is touched, and what the log
// does not name below the install directory stays.
struct BestFitName {
  const wchar_t* name;
  bool directory;
};

const BestFitName kBestFitNames[] = {
    {L"\xFF0E\xFF0E\xFF3C\xFF0E\xFF0E\xFF3C" L"victim", true},        // ．．＼．．＼victim
    {L"\xFF0E\xFF0E\xFF3C\xFF0E\xFF0E\xFF3C" L"victim.txt", false},   // ．．＼．．＼victim.txt
    {L"\xFF0E\xFF0E\xFF0F\xFF0E\xFF0E\xFF0F" L"victim2", true},       // ．．／．．／victim2
    {L"kept.txt\xFF1A" L"stream", false},                             // kept.txt：stream
    {L"C\xFF1A\xFF3C" L"victim3.txt", false},                         // C：＼victim3.txt
    {L"wild\xFF0A", false},                                           // wild＊
    {L"ask\xFF1F", false},                                            // ask？
    {L"\x0100.txt", false},                                           // Ā.txt (best fit: A.txt)
    {L"\x2024\x2024", true},                                          // ․․ (one-dot leaders)
};

std::wstring Wide(const std::string& text) {
  wchar_t wide[1024];
  int length = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide, 1024);
  return length > 0 ? std::wstring(wide) : std::wstring();
}

bool MakeWideFile(const std::wstring& path) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  WriteFile(file, "made", 4, &written, nullptr);
  CloseHandle(file);
  return true;
}

void MakeBestFitNames(const std::wstring& dir) {
  for (const BestFitName& entry : kBestFitNames) {
    std::wstring path = dir + L"\\" + entry.name;
    if (entry.directory) {
      ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
      ASSERT_TRUE(MakeWideFile(path + L"\\inner.txt"));
    } else {
      ASSERT_TRUE(MakeWideFile(path));
    }
  }
}

TEST(Uninstaller, RemovesBestFitNamesByTheirOwnNamesAndNothingOutside) {
  World world("best fit");
  // What the converted names would reach: beside the install directory,
  // on the drive's root's stand-in, and the same-looking names in data.
  for (const char* dir : {"victim", "victim2"}) {
    std::string path = world.folder + "\\" + dir;
    CreateDirectoryA(path.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(path + "\\precious.txt", "outside"));
  }
  ASSERT_TRUE(WriteFileBytes(world.folder + "\\victim.txt", "outside"));
  std::string data = world.app + "\\data";
  ASSERT_TRUE(CreateDirectoryA(data.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(data + "\\kept.txt", "beside the stream's name"));
  MakeBestFitNames(Wide(data));
  MakeBestFitNames(Wide(world.app));
  ASSERT_TRUE(WriteFileBytes(world.app + "\\app.exe", "program"));
  std::vector<std::string> log = world.head();
  log.push_back("DelF " + world.app + "\\app.exe");
  log.push_back("DelD " + data);
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
  auto outsideBefore = TreeSnapshot(world.folder);
  outsideBefore.erase(outsideBefore.lower_bound("app\\"), outsideBefore.lower_bound("app]"));
  auto appBefore = TreeSnapshot(world.app);

  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  // The names it keeps, the first three as the code page shows them, never
  // best fit: a full-width "C:\" reads as "C??", not as a drive's root.
  EXPECT_EQ(talk.message, "Could not remove:\n" + world.app +
                              " (not empty: left in place)\n  ask?\n  C??victim3.txt\n"
                              "  kept.txt?stream\n  ... and 6 more\n");
  auto outsideAfter = TreeSnapshot(world.folder);
  outsideAfter.erase(outsideAfter.lower_bound("app\\"), outsideAfter.lower_bound("app]"));
  EXPECT_EQ(outsideAfter, outsideBefore);
  EXPECT_FALSE(PathExists(data));
  // Below the install directory, exactly what the log did not name stays.
  auto appExpected = appBefore;
  for (auto it = appExpected.begin(); it != appExpected.end();) {
    const std::string& name = it->first;
    bool gone = name.compare(0, 5, "data\\") == 0 || name == "app.exe" ||
                name == "UnInstall.log" || name == "nep-uninstall.exe";
    it = gone ? appExpected.erase(it) : std::next(it);
  }
  EXPECT_EQ(TreeSnapshot(world.app), appExpected);
  EXPECT_TRUE(TreeSnapshot(world.temp).empty());
}

// The "Work" line as the installer may have written it: as typed, with a
// trailing backslash (every line built from it then holds two backslashes
// in a row), in another case than the directory on disk, or through its
// short (8.3) name: the same directory, so the log is the uninstaller's.
struct WorkSpelling {
  const char* name;
  std::string (*work)(const std::string& app);
};

void PrintTo(const WorkSpelling& row, std::ostream* out) { *out << row.name; }

class WorkSpellings : public ::testing::TestWithParam<WorkSpelling> {};

TEST_P(WorkSpellings, RemoveTheInstallDirectoryWhenItIsLeftEmpty) {
  World world(GetParam().name);
  ASSERT_TRUE(WriteFileBytes(world.app + "\\app.exe", "program"));
  CreateDirectoryA((world.app + "\\docs").c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(world.app + "\\docs\\guide.txt", "guide"));
  std::string work = GetParam().work(world.app);
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log",
                       {"Name Remove " + world.appName, "Work " + work,
                        "DelF " + work + "\\app.exe", "DelF " + work + "\\docs\\guide.txt"}));

  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, world.appName + " has been removed.");
  EXPECT_FALSE(PathExists(world.app));
  EXPECT_TRUE(TreeSnapshot(world.temp).empty());
}

const WorkSpelling kWorkSpellings[] = {
    {"as_typed", [](const std::string& app) { return app; }},
    {"trailing_backslash", [](const std::string& app) { return app + "\\"; }},
    {"other_case",
     [](const std::string& app) {
       std::string upper = app;
       for (char& c : upper) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
       return upper;
     }},
    {"short_name",
     [](const std::string& app) {
       char shortPath[MAX_PATH] = "";
       DWORD length = GetShortPathNameA(app.c_str(), shortPath, MAX_PATH);
       EXPECT_TRUE(length > 0 && length < MAX_PATH);
       EXPECT_NE(shortPath, app) << "no short name to test with";
       return std::string(shortPath);
     }},
};

INSTANTIATE_TEST_SUITE_P(Table, WorkSpellings, ::testing::ValuesIn(kWorkSpellings),
                         [](const ::testing::TestParamInfo<WorkSpelling>& info) {
                           return std::string(info.param.name);
                         });

// Lines that name what the installer never makes: each target exists,
// stays, and is named in the last message with the reason. Rows in the
// order of removal: files, directories, the key.
struct Refused {
  const char* line;    // with the placeholders of Fill
  const char* target;  // what must still exist ("" for a key), a directory with a
                       // trailing backslash
  const char* reason;
};

const char kOutside[] = "outside the places the installer writes to";
const char kNotPlain[] = "not a plain absolute path";
const char kNotAKey[] = "not a key the installer writes";

const Refused kRefused[] = {
    {"DelF {test}\\outside.txt", "{test}\\outside.txt", kOutside},
    // Resolved as the system resolves it: beside the install directory.
    {"DelF {app}\\..\\outside2.txt", "{test}\\outside2.txt", kOutside},
    {"DelF outside3.txt", "{app}\\outside3.txt", kNotPlain},
    {"DelF {desktop}\\{name}.txt", "{desktop}\\{name}.txt", kOutside},
    {"DelF {app}\\kept.txt:stream", "{app}\\kept.txt", kNotPlain},
    {"DelD {programs}\\{name} other", "{programs}\\{name} other\\", kOutside},
    {"DelD {app}\\..\\outdir2", "{test}\\outdir2\\", kOutside},
    {"DelK HCU Software", "", kNotAKey},
};

// The same for lines that a log may hold once at most (one directory
// outside the install directory, one key): one row each, after the table.
const Refused kRefusedOnce[][2] = {
    {{"DelD {test}\\outdir", "{test}\\outdir\\", kOutside},
     {"DelK HXX Software\\{name}", "", kNotAKey}},
    {{"DelD {programs}", "{programs}\\", kOutside},
     {"DelK HCU Software\\Microsoft\\Windows\\CurrentVersion\\Run", "",
      "a key of the system or of other products"}},
    {{"DelD {test}\\outdir3", "{test}\\outdir3\\", kOutside},
     {"DelK HCU Software\\Classes\\.txt", "", "a key of the system or of other products"}},
};

// Replaces the placeholders {app}, {test}, {desktop}, {programs} and
// {name} with the world's places.
std::string Fill(std::string text, const World& world) {
  const std::pair<const char*, const std::string*> kPlaces[] = {
      {"{app}", &world.app}, {"{test}", &world.folder}, {"{desktop}", &world.desktop},
      {"{programs}", &world.programs}, {"{name}", &world.appName}};
  for (const auto& place : kPlaces) {
    for (size_t at = text.find(place.first); at != std::string::npos;
         at = text.find(place.first, at + place.second->size())) {
      text.replace(at, strlen(place.first), *place.second);
    }
  }
  return text;
}

struct RefusedSet {
  const char* name;
  const Refused* rows;
  size_t count;
};

void PrintTo(const RefusedSet& set, std::ostream* out) { *out << set.name; }

class RefusedLines : public ::testing::TestWithParam<RefusedSet> {};

TEST_P(RefusedLines, AreLeftAloneAndNamed) {
  World world(std::string("refused ") + GetParam().name);
  const Refused* rows = GetParam().rows;
  const size_t count = GetParam().count;
  std::vector<std::string> log = world.head();
  std::string expected = "Could not remove:\n";
  for (const Refused& row : std::vector<Refused>(rows, rows + count)) {
    std::string target = Fill(row.target, world);
    if (!target.empty() && target.back() == '\\') {
      target.pop_back();
      CreateDirectoryA(target.c_str(), nullptr);
    } else if (!target.empty()) {
      ASSERT_TRUE(WriteFileBytes(target, "keep")) << target;
    }
    std::string line = Fill(row.line, world);
    log.push_back(line);
    expected += line.substr(5) + " (" + row.reason + ": left alone)\n";
  }
  // And a last line that the installer did not finish: "kept.txt" cut to
  // "kept", a file that exists too.
  std::string logText;
  for (const std::string& line : log) logText += line + "\n";
  logText += "DelF " + world.app + "\\kept";
  ASSERT_TRUE(WriteFileBytes(world.app + "\\kept", "keep"));
  ASSERT_TRUE(WriteFileBytes(world.app + "\\UnInstall.log", logText));
  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  ExpectReport(talk.message, "Could not remove:\n"
                             "The last line of the uninstall log (incomplete: not used)\n" +
                                 expected.substr(strlen("Could not remove:\n")) + world.app +
                                 StillHolds(world.app));
  EXPECT_TRUE(PathExists(world.app + "\\kept"));
  for (const Refused& row : std::vector<Refused>(rows, rows + count)) {
    std::string target = Fill(row.target, world);
    if (!target.empty()) {
      EXPECT_TRUE(PathExists(target)) << row.line;
    }
  }
  EXPECT_TRUE(nep_uninstall_test::KeyExists(HKEY_CURRENT_USER, "Software"));
  EXPECT_FALSE(PathExists(world.exe));
  EXPECT_FALSE(PathExists(world.app + "\\UnInstall.log"));
  RemoveDirectoryA((world.programs + "\\" + world.appName + " other").c_str());
  RemoveDirectoryA(world.programs.c_str());  // never empty: only a guard
  DeleteFileA((world.desktop + "\\" + world.appName + ".txt").c_str());
}

const RefusedSet kRefusedSets[] = {
    {"table", kRefused, sizeof kRefused / sizeof kRefused[0]},
    {"outdir_and_unknown_root", kRefusedOnce[0], 2},
    {"programs_and_run_key", kRefusedOnce[1], 2},
    {"work_and_classes_key", kRefusedOnce[2], 2},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedLines, ::testing::ValuesIn(kRefusedSets),
                         [](const ::testing::TestParamInfo<RefusedSet>& info) {
                           return std::string(info.param.name);
                         });

TEST(Uninstaller, ReportsAFileInUseAndKeepsIt) {
  World world("in use");
  std::string busy = world.app + "\\busy.txt";
  ASSERT_TRUE(WriteFileBytes(busy, "open"));
  std::vector<std::string> log = world.head();
  log.push_back("DelF " + busy);
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
  HANDLE open = CreateFileA(busy.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  ASSERT_NE(open, INVALID_HANDLE_VALUE);
  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  CloseHandle(open);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Could not remove:\n" + busy + " (in use or access denied)\n" +
                              world.app + " (not empty: left in place)\n  busy.txt\n");
  EXPECT_TRUE(PathExists(busy));
  EXPECT_FALSE(PathExists(world.exe));
}

// An uninstaller (renamed to one character) in a folder so deep that the
// log's path beside it passes 259 characters: the log is opened in its
// folder's handle, which knows no such limit, and the installation goes.
TEST(Uninstaller, ALogPastThePathLimitIsReadThroughItsFolder) {
  World world("deep");
  ASSERT_LT(world.folder.size(), 200u) << "the build tree lies too deep for this test";
  std::string deep = world.folder + "\\" + std::string(247 - world.folder.size(), 'd');
  ASSERT_TRUE(CreateDirectoryA(deep.c_str(), nullptr));
  std::string exe = deep + "\\u";
  ASSERT_TRUE(CopyFileA(world.exe.c_str(), exe.c_str(), FALSE));
  ASSERT_TRUE(WriteFileBytes(deep + "\\app.exe", "program"));
  std::string log = "Name Remove " + world.appName + "\nWork " + deep + "\nDelF " + deep +
                    "\\app.exe\n";
  std::wstring logPath = L"\\\\?\\" + std::wstring(deep.begin(), deep.end()) + L"\\UnInstall.log";
  HANDLE file = CreateFileW(logPath.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  WriteFile(file, log.data(), DWORD(log.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_EQ(written, log.size());

  Conversation talk = Uninstall(exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, world.appName + " has been removed.");
  EXPECT_FALSE(PathExists(deep));
}

// A tree below a directory line deeper than the uninstaller walks (64
// levels, which bounds its stack whatever a hostile tree holds) is left,
// and the line is reported; what lies above the bound goes.
TEST(Uninstaller, LeavesATreeDeeperThanItWalksAndSaysSo) {
  World world("too deep");
  std::string top = world.app + "\\deep";
  std::wstring level = L"\\\\?\\" + std::wstring(top.begin(), top.end());
  ASSERT_TRUE(CreateDirectoryW(level.c_str(), nullptr));
  for (int i = 0; i < 70; ++i) {
    level += L"\\d";
    ASSERT_TRUE(CreateDirectoryW(level.c_str(), nullptr)) << i;
  }
  std::vector<std::string> log = world.head();
  log.push_back("DelD " + top);
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Could not remove:\n" + top + " (in use or access denied)\n" +
                              world.app + " (not empty: left in place)\n  deep\n");
  EXPECT_NE(GetFileAttributesW(level.c_str()), INVALID_FILE_ATTRIBUTES);
}

// Temporary folders where no copy can be made: the uninstaller then
// removes in its own process, and its own file, which it cannot remove
// while it runs, stays with the install directory, both reported. Each
// row makes the folder TMP and TEMP name, below the test's own one.
struct NoCopyFolder {
  const char* name;
  std::string (*make)(const std::string& temp);
};

const NoCopyFolder kNoCopyFolders[] = {
    {"missing", [](const std::string& temp) { return temp + "\\missing"; }},
    // 245 characters: the copy's name in it would pass 259.
    {"copy_name_too_long",
     [](const std::string& temp) {
       std::string folder = temp + "\\" + std::string(244 - std::min<size_t>(temp.size(), 200), 'n');
       CreateDirectoryA(folder.c_str(), nullptr);
       return folder;
     }},
    // Longer than any path: the system cannot hand out the folder at all.
    {"folder_path_too_long",
     [](const std::string& temp) { return temp + "\\" + std::string(300, 'n'); }},
};

class NoCopy : public ::testing::TestWithParam<NoCopyFolder> {};

TEST_P(NoCopy, RemovesInItsOwnProcess) {
  World world(std::string("no copy ") + GetParam().name);
  ASSERT_TRUE(WriteFileBytes(world.app + "\\app.exe", "program"));
  std::vector<std::string> log = world.head();
  log.push_back("DelF " + world.app + "\\app.exe");
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
  std::string folder = GetParam().make(world.temp);
  SetEnvironmentVariableA("TMP", folder.c_str());
  SetEnvironmentVariableA("TEMP", folder.c_str());
  auto tempBefore = TreeSnapshot(world.temp);
  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.asked);
  EXPECT_TRUE(talk.inOwnProcess);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Could not remove:\n" + world.exe + " (in use or access denied)\n" +
                              world.app + " (in use or access denied)\n");
  auto left = TreeSnapshot(world.app);
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left.begin()->first, "nep-uninstall.exe");
  EXPECT_EQ(TreeSnapshot(world.temp), tempBefore);
}

INSTANTIATE_TEST_SUITE_P(Table, NoCopy, ::testing::ValuesIn(kNoCopyFolders),
                         [](const ::testing::TestParamInfo<NoCopyFolder>& info) {
                           return std::string(info.param.name);
                         });

// A directory below the install directory that is a link (made by the
// test's fixture as a Unix symbolic link, which Wine shows as a reparse
// point) to a folder outside: no line reaches through it. (Removing the
// link itself, which Windows does for a "DelD" line naming it, is not
// tried here: Wine 8 cannot delete such a link.)
TEST(Uninstaller, RemovesNothingThroughALink) {
  std::string root = nep_test::WindowsPath(NEP_UNINSTALL_LINK_DIR);
  std::string app = root + "\\app";
  std::string appName = "Nep Uninstall link";
  std::string temp = nep_uninstall_test::PrivateTempFolder(nep_test::TestFolder());
  ASSERT_TRUE(GetFileAttributesA((app + "\\outside").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "the fixture made no link";
  std::string exe = nep_uninstall_test::PlaceUninstaller(app);
  ASSERT_TRUE(WriteLog(app + "\\UnInstall.log",
                       {"Name Remove " + appName, "Work " + app,
                        "DelF " + app + "\\outside\\kept.txt",
                        "DelD " + app + "\\outside\\sub"}));
  Conversation talk = Uninstall(exe, appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Could not remove:\n" + app + "\\outside\\kept.txt" +
                              " (reached through a link: left alone)\n" + app +
                              "\\outside\\sub (reached through a link: left alone)\n" + app +
                              " (not empty: left in place)\n  outside\n");
  EXPECT_TRUE(PathExists(root + "\\target\\kept.txt"));
  EXPECT_TRUE(PathExists(root + "\\target\\sub\\deeper.txt"));
  EXPECT_FALSE(PathExists(exe));
  EXPECT_FALSE(PathExists(app + "\\UnInstall.log"));
  EXPECT_TRUE(TreeSnapshot(temp).empty());
}

// Links to a file and to a folder outside (made by the fixture as Unix
// symbolic links): a file line naming a link, and links inside a removed
// directory. Windows removes each link itself; Wine 8 opens and deletes a
// link's target instead, and can remove no link at all, so there each is
// left and named. Either way what they lead to stays whole.
TEST(Uninstaller, NeverDeletesWhatALinkLeadsTo) {
  std::string root = nep_test::WindowsPath(NEP_UNINSTALL_FILE_LINK_DIR);
  std::string app = root + "\\app";
  std::string appName = "Nep Uninstall file link";
  std::string temp = nep_uninstall_test::PrivateTempFolder(nep_test::TestFolder());
  ASSERT_TRUE(PathExists(root + "\\target\\kept.txt")) << "the fixture made no target";
  auto target = TreeSnapshot(root + "\\target");
  std::string exe = nep_uninstall_test::PlaceUninstaller(app);
  ASSERT_TRUE(WriteLog(app + "\\UnInstall.log", {"Name Remove " + appName, "Work " + app,
                                                "DelF " + app + "\\filelink",
                                                "DelD " + app + "\\data"}));
  Conversation talk = Uninstall(exe, appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(TreeSnapshot(root + "\\target"), target);
  EXPECT_FALSE(PathExists(app + "\\data\\real.txt"));
  EXPECT_EQ(talk.message,
            "Could not remove:\n" + app + "\\filelink (reached through a link: left alone)\n" +
                app + "\\data (holds a link that cannot be removed here: left alone)\n" + app +
                " (not empty: left in place)\n  data\n  filelink\n");
  EXPECT_TRUE(TreeSnapshot(temp).empty());
}

// The race of a directory swapped for a link between the listing of its
// folder and the descent into it (swap_link.sh, a Unix process, makes the
// swap as soon as the removal is inside the other directory): the swapped
// name is reached through its folder's handle and found to lead
// elsewhere, so the folder outside stays whole, and so does the directory
// that was moved away.
TEST(Uninstaller, ASwapDuringTheRemovalLeavesTheOutsideWhole) {
  const std::string unixRoot = NEP_UNINSTALL_RACE_DIR;
  std::string root = nep_test::WindowsPath(unixRoot);
  std::string app = root + "\\app";
  std::string data = app + "\\data";
  std::string appName = "Nep Uninstall race";
  std::string temp = nep_uninstall_test::PrivateTempFolder(nep_test::TestFolder());
  for (const std::string& dir : {app, data, data + "\\d1", data + "\\d2", root + "\\moved",
                                 root + "\\outside", root + "\\outside\\sub"}) {
    ASSERT_TRUE(CreateDirectoryA(dir.c_str(), nullptr)) << dir << ": the fixture did not empty it";
  }
  const int kFiles = 3000;
  for (const char* dir : {"\\d1\\", "\\d2\\"}) {
    for (int i = 0; i < kFiles; ++i) {
      ASSERT_TRUE(WriteFileBytes(data + dir + "f" + std::to_string(i) + ".txt", "made"));
    }
  }
  for (const char* name : {"\\outside\\precious.txt", "\\outside\\sub\\deeper.txt"}) {
    ASSERT_TRUE(WriteFileBytes(root + name, "outside"));
  }
  auto outside = TreeSnapshot(root + "\\outside");
  std::string exe = nep_uninstall_test::PlaceUninstaller(app);
  ASSERT_TRUE(WriteLog(app + "\\UnInstall.log",
                       {"Name Remove " + appName, "Work " + app, "DelD " + data}));

  std::string done = root + "\\swapped.txt";
  std::string command = "/bin/sh \"" + std::string(NEP_UNINSTALL_SWAP_SCRIPT) + "\" \"" +
                        unixRoot + "/app/data\" \"" + unixRoot + "/moved\" \"" + unixRoot +
                        "/outside\" \"" + unixRoot + "/swapped.txt\"";
  STARTUPINFOA startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION swapper = {};
  ASSERT_TRUE(CreateProcessA("Z:\\bin\\sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr,
                             nullptr, &startup, &swapper));
  CloseHandle(swapper.hThread);
  CloseHandle(swapper.hProcess);
  Conversation talk = Uninstall(exe, appName, IDYES, 120000);
  ASSERT_TRUE(talk.finished);
  std::string swapped;
  for (int i = 0; i < 100 && swapped.empty(); ++i) {
    FILE* file = fopen(done.c_str(), "rb");
    char name[8] = "";
    if (file) {
      if (fgets(name, sizeof name, file)) swapped = std::string(name, 2);
      fclose(file);
    }
    if (swapped.empty()) Sleep(50);
  }
  ASSERT_FALSE(swapped.empty()) << "no swap was made while the removal ran";
  EXPECT_EQ(TreeSnapshot(root + "\\outside"), outside);
  EXPECT_EQ(TreeSnapshot(root + "\\moved\\" + swapped).size(), size_t(kFiles));
  EXPECT_EQ(talk.message, "Could not remove:\n" + data +
                              " (holds a link that cannot be removed here: left alone)\n" + app +
                              " (not empty: left in place)\n  data\n");
}

// An install directory that is itself a link (a folder the user reached
// through a link of their own): what lies below it is removed through it;
// only links below the install directory stop a line.
TEST(Uninstaller, RemovesBelowAnInstallDirectoryThatIsALink) {
  std::string root = nep_test::WindowsPath(NEP_UNINSTALL_LINK_DIR);
  std::string app = root + "\\linked";
  std::string appName = "Nep Uninstall linked";
  std::string temp = nep_uninstall_test::PrivateTempFolder(nep_test::TestFolder());
  ASSERT_TRUE(GetFileAttributesA(app.c_str()) & FILE_ATTRIBUTE_REPARSE_POINT)
      << "the fixture made no link";
  ASSERT_TRUE(CreateDirectoryA((app + "\\docs").c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(app + "\\app.exe", "program"));
  ASSERT_TRUE(WriteFileBytes(app + "\\docs\\guide.txt", "guide"));
  std::string exe = nep_uninstall_test::PlaceUninstaller(app);
  ASSERT_TRUE(WriteLog(app + "\\UnInstall.log", {"Name Remove " + appName, "Work " + app,
                                                "DelF " + app + "\\app.exe",
                                                "DelD " + app + "\\docs"}));
  Conversation talk = Uninstall(exe, appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, appName + " has been removed.");
  // (The emptied install directory goes too: Windows removes the link,
  // Wine the folder it leads to.)
  EXPECT_FALSE(PathExists(root + "\\real\\app.exe"));
  EXPECT_FALSE(PathExists(root + "\\real\\docs"));
  EXPECT_TRUE(TreeSnapshot(temp).empty());
}

// Logs that are refused as a whole: nothing is asked, nothing removed.
struct RefusedLog {
  const char* name;
  const char* caption;
  std::vector<std::string> lines;  // with the placeholders of Fill
  const char* message;             // after the install directory and a line feed
};

void PrintTo(const RefusedLog& row, std::ostream* out) { *out << row.name; }

class RefusedLogs : public ::testing::TestWithParam<RefusedLog> {};

TEST_P(RefusedLogs, AreShownAndNothingIsRemoved) {
  World world(GetParam().name);
  std::string kept = world.app + "\\app.exe";
  ASSERT_TRUE(WriteFileBytes(kept, "program"));
  std::vector<std::string> lines;
  for (const std::string& line : GetParam().lines) lines.push_back(Fill(line, world));
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", lines));
  auto before = TreeSnapshot(world.folder);

  // A damaged log names no application: its box has the caption
  // "Uninstall"; a foreign one has the name of its "Name" line.
  std::string caption = GetParam().caption;
  Conversation talk = Uninstall(world.exe, caption, IDYES);
  EXPECT_FALSE(talk.asked);
  EXPECT_TRUE(talk.firstEnded);
  EXPECT_EQ(talk.message, Fill(std::string("{app}\n") + GetParam().message, world));
  EXPECT_EQ(TreeSnapshot(world.folder), before);
}

const RefusedLog kRefusedLogs[] = {
    {"foreign", "Nep Uninstall foreign",
     {"Name Remove Nep Uninstall foreign", "Work {test}", "DelF {app}\\app.exe"},
     "This uninstall log belongs to another directory:\n{test}\nNothing was removed."},
    {"damaged", "Uninstall",
     {"Name Remove Nep Uninstall damaged", "Work {app}", "DelX {app}\\app.exe"},
     "The uninstall log is damaged. Nothing was removed."},
    {"no name", "Uninstall", {"Work {app}", "DelF {app}\\app.exe"},
     "The uninstall log is damaged. Nothing was removed."},
    // Lines that an installer writes once at most, twice: a forged log.
    {"second key", "Uninstall",
     {"Name Remove Nep Uninstall second key", "Work {app}", "DelF {app}\\app.exe",
      "DelK HCU Software\\nep uninstall test\\one", "DelK HCU Software\\nep uninstall test\\two"},
     "The uninstall log is damaged. Nothing was removed."},
};

INSTANTIATE_TEST_SUITE_P(Table, RefusedLogs, ::testing::ValuesIn(kRefusedLogs),
                         [](const ::testing::TestParamInfo<RefusedLog>& info) {
                           std::string name = info.param.name;
                           for (char& c : name) {
                             if (c == ' ') c = '_';
                           }
                           return name;
                         });

// An application named after a shell folder of the Programs folder has
// that folder for its "group": the Startup folder, with what the user
// keeps there, is left alone.
TEST(Uninstaller, LeavesAloneAGroupThatIsAShellFolder) {
  World world("startup");
  char startup[MAX_PATH] = "";
  ASSERT_TRUE(SHGetSpecialFolderPathA(nullptr, startup, CSIDL_STARTUP, TRUE));
  std::string folder = startup;
  std::string name = folder.substr(folder.rfind('\\') + 1);
  ASSERT_EQ(folder, world.programs + "\\" + name) << "Startup is not in Programs here";
  std::string kept = folder + "\\nep-uninstall-test-kept.txt";
  ASSERT_TRUE(WriteFileBytes(kept, "the user's"));
  ASSERT_TRUE(WriteFileBytes(world.app + "\\app.exe", "program"));
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log",
                       {"Name Remove " + name, "Work " + world.app,
                        "DelF " + world.app + "\\app.exe", "DelD " + folder}));
  Conversation talk = Uninstall(world.exe, name, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Could not remove:\n" + folder +
                              " (outside the places the installer writes to: left alone)\n");
  EXPECT_TRUE(PathExists(kept));
  EXPECT_FALSE(PathExists(world.app));
  DeleteFileA(kept.c_str());
}

// An Add/Remove Programs entry is removed only when it names this install
// directory: its InstallLocation (in another spelling too), or the
// program its UninstallString starts; the Uninstall key above it stays
// even when it is left empty. An entry that names another folder (a
// forged log's "Name" line naming another product) stays, named.
struct UninstallEntry {
  const char* name;
  const char* value;  // the value written
  const char* data;   // with the placeholders {app} and {test}
  bool removed;
};

void PrintTo(const UninstallEntry& row, std::ostream* out) { *out << row.name; }

class UninstallEntries : public ::testing::TestWithParam<UninstallEntry> {};

TEST_P(UninstallEntries, AreRemovedOnlyWhenTheyNameTheInstallDirectory) {
  const UninstallEntry& row = GetParam();
  World world(std::string("entry ") + row.name);
  const std::string uninstall = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
  std::string entry = uninstall + "\\" + world.appName;
  std::string data = row.data;
  for (const auto& place : {std::make_pair(std::string("{app}"), world.app),
                            std::make_pair(std::string("{test}"), world.folder)}) {
    size_t at = data.find(place.first);
    if (at != std::string::npos) data.replace(at, place.first.size(), place.second);
  }
  if (data.find("{short}") != std::string::npos) {
    char shortPath[MAX_PATH] = "";
    ASSERT_TRUE(GetShortPathNameA(world.app.c_str(), shortPath, MAX_PATH));
    ASSERT_NE(world.app, shortPath) << "no short name to test with";
    data.replace(data.find("{short}"), 7, shortPath);
  }
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, entry.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "DisplayName", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  RegSetValueExA(key, row.value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                 DWORD(data.size() + 1));
  RegCloseKey(key);
  std::vector<std::string> log = world.head();
  log.push_back("DelK HCU " + entry);
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  if (row.removed) {
    EXPECT_EQ(talk.message, world.appName + " has been removed.");
  } else {
    EXPECT_EQ(talk.message, "Could not remove:\nHCU " + entry +
                                " (an Add/Remove Programs entry that does not name this install "
                                "directory: left alone)\n");
  }
  EXPECT_EQ(nep_uninstall_test::KeyExists(HKEY_CURRENT_USER, entry), !row.removed);
  EXPECT_TRUE(nep_uninstall_test::KeyExists(HKEY_CURRENT_USER, uninstall));
  nep_uninstall_test::DeleteKeyTree(HKEY_CURRENT_USER, entry);
}

const UninstallEntry kUninstallEntries[] = {
    {"location", "InstallLocation", "{app}", true},
    {"location_with_backslash", "InstallLocation", "{app}\\", true},
    {"location_short_name", "InstallLocation", "{short}", true},
    {"quoted_command", "UninstallString", "\"{app}\\nep-uninstall.exe\"", true},
    {"command_with_arguments", "UninstallString", "{app}\\nep-uninstall.exe /S", true},
    {"other_location", "InstallLocation", "{test}", false},
    {"other_command", "UninstallString", "\"{test}\\other.exe\" \"{app}\"", false},
    {"no_folder", "UninstallString", "nep-uninstall.exe", false},
    {"only_a_name", "DisplayIcon", "{app}\\nep-uninstall.exe", false},
};

INSTANTIATE_TEST_SUITE_P(Table, UninstallEntries, ::testing::ValuesIn(kUninstallEntries),
                         [](const ::testing::TestParamInfo<UninstallEntry>& info) {
                           return std::string(info.param.name);
                         });

// A "DelK" line removes its key below the root it names and no other: the
// same subkey below another root stays.
TEST(Uninstaller, RemovesTheKeyBelowTheRootItsLineNames) {
  struct Row {
    const char* name;
    HKEY root;
    const char* prefix;  // where a product's key may lie below that root
    HKEY other;
  };
  const Row rows[] = {{"HLM", HKEY_LOCAL_MACHINE, "Software\\", HKEY_CURRENT_USER},
                      {"HCU", HKEY_CURRENT_USER, "Software\\", HKEY_LOCAL_MACHINE},
                      {"HU", HKEY_USERS, ".DEFAULT\\Software\\", HKEY_LOCAL_MACHINE}};
  for (const Row& row : rows) {
    World world(std::string("root ") + row.name);
    std::string parent = std::string(row.prefix) + "nep uninstall test root " + row.name;
    std::string subkey = parent + "\\" + world.appName;
    for (HKEY root : {row.root, row.other}) {
      HKEY key = nullptr;
      ASSERT_EQ(RegCreateKeyExA(root, subkey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                nullptr),
                ERROR_SUCCESS)
          << row.name;
      RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
      RegCloseKey(key);
    }
    // A parent that holds a value of its own is not emptied, so it stays.
    HKEY held = nullptr;
    ASSERT_EQ(RegOpenKeyExA(row.root, parent.c_str(), 0, KEY_SET_VALUE, &held), ERROR_SUCCESS);
    RegSetValueExA(held, "Other", 0, REG_SZ, reinterpret_cast<const BYTE*>("y"), 2);
    RegCloseKey(held);
    std::vector<std::string> log = world.head();
    log.push_back(std::string("DelK ") + row.name + " " + subkey);
    ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
    Conversation talk = Uninstall(world.exe, world.appName, IDYES);
    ASSERT_TRUE(talk.finished) << row.name;
    EXPECT_EQ(talk.message, world.appName + " has been removed.") << row.name;
    EXPECT_FALSE(nep_uninstall_test::KeyExists(row.root, subkey)) << row.name;
    EXPECT_TRUE(nep_uninstall_test::KeyExists(row.other, subkey)) << row.name;
    EXPECT_TRUE(nep_uninstall_test::KeyExists(row.root, parent)) << row.name;
    RegDeleteKeyA(row.other, subkey.c_str());
    RegDeleteKeyA(row.root, parent.c_str());
    RegDeleteKeyA(row.other, parent.c_str());
  }
}

// Keys that are no product's: outside Software, Software\Windows, the
// current configuration. Each stays with its values and
// is named in the last message, with the reason. (Made by the test below
// a name of its own; what the rule keeps is their place, such as the
// system's environment, SYSTEM\...\Session Manager\Environment, or
// Control Panel\Mouse.)
struct LeftKey {
  const char* name;
  const char* root;  // as the log names it
  HKEY key;
  const char* subkey;
  const char* reason;
};

void PrintTo(const LeftKey& row, std::ostream* out) { *out << row.name; }

class LeftKeys : public ::testing::TestWithParam<LeftKey> {};

const char kNotProducts[] = "not a product's key below Software of HCU, HLM or HU";

TEST_P(LeftKeys, StayAndAreNamed) {
  const LeftKey& row = GetParam();
  World world(std::string("left key ") + row.name);
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(row.key, row.subkey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, "Path", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2);
  RegCloseKey(key);
  auto before = nep_uninstall_test::RegistrySnapshot(row.key, row.subkey);
  std::vector<std::string> log = world.head();
  std::string line = std::string(row.root) + " " + row.subkey;
  log.push_back("DelK " + line);
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Could not remove:\n" + line + " (" + row.reason + ": left alone)\n");
  EXPECT_EQ(nep_uninstall_test::RegistrySnapshot(row.key, row.subkey), before);
  nep_uninstall_test::DeleteKeyTree(row.key, row.subkey);
}

const LeftKey kLeftKeys[] = {
    {"outside_software", "HCU", HKEY_CURRENT_USER, "nep uninstall test\\Environment", kNotProducts},
    {"system_outside_software", "HLM", HKEY_LOCAL_MACHINE, "SYSTEM\\nep uninstall test\\Environment",
     kNotProducts},
    {"user_outside_software", "HU", HKEY_USERS, ".DEFAULT\\nep uninstall test\\Mouse", kNotProducts},
    {"software_windows", "HCU", HKEY_CURRENT_USER, "Software\\Windows\\nep uninstall test",
     kNotProducts},
    {"current_config", "HCC", HKEY_CURRENT_CONFIG, "Software\\nep uninstall test", kNotProducts},
};

INSTANTIATE_TEST_SUITE_P(Table, LeftKeys, ::testing::ValuesIn(kLeftKeys),
                         [](const ::testing::TestParamInfo<LeftKey>& info) {
                           return std::string(info.param.name);
                         });

// Names that Windows resolves, as the installer made them through its ANSI
// calls: an install directory "Acme Inc." (made as "Acme Inc"), a file
// "notes." (made as "notes"), a doubled backslash and a leading one in a
// file's name, a "." level. Every line is resolved the same way, so the
// installation goes whole, and nothing beside it.
TEST(Uninstaller, RemovesWhatTheSystemMadeOfNamesItResolves) {
  World world("resolved names");
  std::string typed = world.folder + "\\Acme Inc.";
  ASSERT_TRUE(CreateDirectoryA(typed.c_str(), nullptr));
  std::string made = world.folder + "\\Acme Inc";
  ASSERT_TRUE(IsDirectory(made)) << "the system kept the dot";
  std::string exe = nep_uninstall_test::PlaceUninstaller(made);
  ASSERT_TRUE(CreateDirectoryA((typed + "\\docs").c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((typed + "\\sub.").c_str(), nullptr));
  for (const char* name : {"\\notes.", "\\\\lead.txt", "\\docs\\\\guide.txt", "\\sub.\\x. "}) {
    ASSERT_TRUE(WriteFileBytes(typed + name, "made")) << name;
  }
  ASSERT_TRUE(WriteFileBytes(world.folder + "\\Acme Inc.txt", "beside"));
  ASSERT_TRUE(WriteFileBytes(world.folder + "\\notes", "beside"));
  auto beside = TreeSnapshot(world.folder);
  beside.erase(beside.lower_bound("Acme Inc\\"), beside.lower_bound("Acme Inc]"));
  ASSERT_TRUE(WriteLog(made + "\\UnInstall.log",
                       {"Name Remove " + world.appName, "Work " + typed,
                        "DelF " + typed + "\\notes.", "DelF " + typed + "\\\\lead.txt",
                        "DelF " + typed + "\\docs\\\\guide.txt", "DelF " + typed + "\\sub.\\x. ",
                        "DelF " + typed + "\\nep-uninstall.exe",
                        "DelD " + typed + "\\docs\\.", "DelD " + typed + "\\"}));
  Conversation talk = Uninstall(exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, world.appName + " has been removed.");
  EXPECT_FALSE(PathExists(made));
  auto after = TreeSnapshot(world.folder);
  after.erase(after.lower_bound("Acme Inc\\"), after.lower_bound("Acme Inc]"));
  EXPECT_EQ(after, beside);
}

// Removal strings that are empty name the install directory itself
// ("DelD C:\x\", "DelF C:\x\"): they ask for nothing the last step does
// not do anyway. The user's own files in the install directory stay, and
// so does the directory, as for any installation they are left in.
TEST(Uninstaller, EmptyRemovalStringsLeaveTheUsersFiles) {
  World world("empty strings");
  ASSERT_TRUE(WriteFileBytes(world.app + "\\app.exe", "program"));
  ASSERT_TRUE(WriteFileBytes(world.app + "\\my notes.txt", "the user's"));
  std::vector<std::string> log = world.head();
  log.push_back("DelF " + world.app + "\\app.exe");
  log.push_back("DelD " + world.app + "\\");
  log.push_back("DelF " + world.app + "\\");
  log.push_back("DelD " + world.app + "\\.");
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
  Conversation talk = Uninstall(world.exe, world.appName, IDYES);
  ASSERT_TRUE(talk.finished);
  EXPECT_EQ(talk.message, "Could not remove:\n" + world.app + " (not empty: left in place)\n  my notes.txt\n");
  EXPECT_EQ(TreeSnapshot(world.app), (std::map<std::string, std::string>{
                                         {"my notes.txt", "10 bytes, attributes 20"}}));
}

TEST(Uninstaller, AnswerNoRemovesNothingAndLeavesNoCopy) {
  World world("no");
  ASSERT_TRUE(WriteFileBytes(world.app + "\\app.exe", "program"));
  std::vector<std::string> log = world.head();
  log.push_back("DelF " + world.app + "\\app.exe");
  ASSERT_TRUE(WriteLog(world.app + "\\UnInstall.log", log));
  auto before = TreeSnapshot(world.folder);
  Conversation talk = Uninstall(world.exe, world.appName, IDNO);
  EXPECT_TRUE(talk.asked);
  EXPECT_TRUE(talk.firstEnded);
  EXPECT_EQ(TreeSnapshot(world.folder), before);
}

}  // namespace
