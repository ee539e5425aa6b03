// The installer takes what it is given as its steps say, in this process on
// the real dialog 101: names that the system resolves (an application name
// ending in a dot, a typed destination with a trailing backslash, "notes.",
// doubled and leading backslashes, "." levels) are installed where the
// system puts them and logged as the package and the user wrote them;
// removal strings are logged unchanged whatever they name; a slash makes
// no directory; a link name may name an existing sub-folder; a name that
// the file system refuses is a file that cannot be created. Then links
// below the destination (never written through), a long run that keeps
// answering, the title picture painted at once, the focus after a browse
// and the centring's one extra pixel.
#include <windows.h>
#include <shlobj.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/test_package.h"
#include "install_links.h"
#include "install_support.h"
#include "package/format.h"
#include "package/package_writer.h"
#include "shell/setup_state.h"
#include "ui/resource_ids.h"
#include "ui/setup_dialog.h"

namespace {

using namespace nep_install_test;

std::string Line(const std::string& tag, const std::string& text) { return tag + " " + text + "\n"; }

std::string FileText(const std::string& path) {
  std::string bytes;
  return ReadFileBytes(path, &bytes) ? bytes : "(no file)";
}

std::string SpecialFolder(int csidl) {
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)));
  return path;
}

// The names directly in `folder`, folders with a trailing backslash.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA((folder + "\\*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    std::string name = data.cFileName;
    if (name == "." || name == "..") continue;
    names.insert(name + ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? "\\" : ""));
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return names;
}

// `text` with {folder}, {dest}, {programs}, {desktop} and {appdata]
// replaced.
struct Places {
  std::string folder, dest, programs, desktop, appdata;
};

std::string Fill(std::string text, const Places& p) {
  const std::pair<const char*, const std::string*> words[] = {
      {"{folder}", &p.folder}, {"{dest}", &p.dest}, {"{programs}", &p.programs},
      {"{desktop}", &p.desktop}, {"{appdata}", &p.appdata}};
  for (const auto& w : words) {
    for (size_t at = text.find(w.first); at != std::string::npos; at = text.find(w.first)) {
      text.replace(at, strlen(w.first), *w.second);
    }
  }
  return text;
}

// ---- the table ---------------------------------------------------------------

struct Shipped {
  std::string name, bytes;
};

struct Row {
  const char* name;
  std::string appName;
  std::vector<Shipped> files;
  std::vector<std::pair<EntryTag, std::string>> records;  // removal paths, links ("Grup", "Desk")
  std::string typed;    // typed into 1000 ({folder}...); empty: the default destination kept
  std::string dest;     // installDir as the run holds it
  std::string message;  // the one message box, "caption|text"; empty: none
  std::vector<std::pair<std::string, std::string>> log;  // lines after "Name" and "Work"
  std::vector<Shipped> made;        // files that hold these bytes afterwards
  std::vector<std::string> absent;  // paths that do not exist afterwards
  std::set<std::string> top;        // everything in the folder of `topOf`, when given
  std::string topOf;
  std::vector<std::string> before;  // folders made before the run
  std::vector<std::string> cleanUp; // folders outside the test's folder, removed after
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

const char kAcme[] = "Acme Inc.";
const char kSubLinks[] = "Sub Link Tool";

const Row kRows[] = {
    // The default destination of an application name ending in a dot: the
    // application-data folder, a backslash and the name, whose last level
    // the system makes without its dot. The group folder likewise.
    {"AppNameEndingInADot", kAcme, {{"app.exe", "acme"}},
     {{kTagGroupLink, "Guide"}}, "", "{appdata}\\Acme Inc.", "",
     {{"DelF", "{dest}\\app.exe"}, {"DelD", "{programs}\\Acme Inc."}},
     {{"{appdata}\\Acme Inc\\app.exe", "acme"}}, {}, {"UnInstall.log", "app.exe"},
     "{appdata}\\Acme Inc", {}, {"{appdata}\\Acme Inc", "{programs}\\Acme Inc"}},
    // A typed destination with a trailing backslash stands unchanged in the
    // "Work" line, and every "%s\%s" line then holds two backslashes.
    {"TypedDestinationWithATrailingBackslash", "Slash Tool",
     {{"app.exe", "app"}, {"docs\\guide.txt", "guide"}},
     {{kTagDelDir, "cache"}, {kTagDelFile, "settings.ini"}}, "{folder}\\dest\\", "{folder}\\dest\\",
     "",
     {{"DelF", "{folder}\\dest\\\\app.exe"}, {"DelF", "{folder}\\dest\\\\docs\\guide.txt"},
      {"DelD", "{folder}\\dest\\\\cache"}, {"DelF", "{folder}\\dest\\\\settings.ini"}},
     {{"{folder}\\dest\\app.exe", "app"}, {"{folder}\\dest\\docs\\guide.txt", "guide"}}},
    // File names as they stand: the system drops a level's trailing dot,
    // takes doubled and leading backslashes as one and passes over "."; a
    // slash reaches into a folder that exists.
    {"FileNamesTheSystemResolves", "Names Tool",
     {{"notes.", "notes"},
      {"docs\\\\guide.txt", "guide"},
      {"\\lead.txt", "lead"},
      {"a.\\b.txt", "b"},
      {"x\\first.txt", "first"},
      {"x/second.txt", "second"},
      {"sub\\.\\dot.txt", "dot"}},
     {}, "{folder}\\dest", "{folder}\\dest", "",
     {{"DelF", "{dest}\\notes."}, {"DelF", "{dest}\\docs\\\\guide.txt"},
      {"DelF", "{dest}\\\\lead.txt"}, {"DelF", "{dest}\\a.\\b.txt"},
      {"DelF", "{dest}\\x\\first.txt"}, {"DelF", "{dest}\\x/second.txt"},
      {"DelF", "{dest}\\sub\\.\\dot.txt"}},
     {{"{dest}\\notes", "notes"}, {"{dest}\\docs\\guide.txt", "guide"}, {"{dest}\\lead.txt", "lead"},
      {"{dest}\\a\\b.txt", "b"}, {"{dest}\\x\\first.txt", "first"},
      {"{dest}\\x\\second.txt", "second"}, {"{dest}\\sub\\dot.txt", "dot"}},
     {}, {"UnInstall.log", "notes", "docs\\", "lead.txt", "a\\", "x\\", "sub\\"}, "{dest}"},
    // A slash separates no level: no directory is made for the part before
    // it, so the file cannot be created.
    {"SlashMakesNoDirectory", "Slash Tool", {{"z/w.txt", "w"}, {"later.txt", "later"}}, {},
     "{folder}\\dest", "{folder}\\dest", "Slash Tool|Error create file\n in {dest}",
     {{"DelF", "{dest}\\z/w.txt"}}, {}, {"{dest}\\z", "{dest}\\later.txt"},
     {"UnInstall.log"}, "{dest}"},
    // A name the file system refuses is a file that cannot be created.
    {"CharacterTheFileSystemRefuses", "Bar Tool", {{"ok.txt", "ok"}, {"a|b.txt", "x"}, {"c.txt", "c"}},
     {}, "{folder}\\dest", "{folder}\\dest", "Bar Tool|Error create file\n in {dest}",
     {{"DelF", "{dest}\\ok.txt"}, {"DelF", "{dest}\\a|b.txt"}}, {{"{dest}\\ok.txt", "ok"}},
     {"{dest}\\c.txt"}, {"UnInstall.log", "ok.txt"}, "{dest}"},
    // Removal strings are requests to the uninstaller: each is logged as
    // installDir, a backslash and the string, whatever it names.
    {"RemovalStringsAreLoggedUnchanged", "Removal Tool", {{"app.exe", "app"}},
     {{kTagDelDir, ""}, {kTagDelDir, "cache\\"}, {kTagDelFile, "..\\outside.txt"},
      {kTagDelFile, "C:\\abs.txt"}},
     "{folder}\\dest", "{folder}\\dest", "",
     {{"DelF", "{dest}\\app.exe"}, {"DelD", "{dest}\\"}, {"DelD", "{dest}\\cache\\"},
      {"DelF", "{dest}\\..\\outside.txt"}, {"DelF", "{dest}\\C:\\abs.txt"}},
     {{"{dest}\\app.exe", "app"}}},
    // A link name that names a sub-folder is saved only if the sub-folder
    // exists; a desktop link's "DelF" line is written all the same.
    {"LinkNameWithASubFolder", kSubLinks, {{"app.exe", "app"}},
     {{kTagGroupLink, "Sub\\Readme"}, {kTagGroupLink, "Missing\\Readme"},
      {kTagDeskLink, "Missing Sub Link Tool\\Desk Readme"}},
     "{folder}\\dest", "{folder}\\dest", "",
     {{"DelF", "{dest}\\app.exe"}, {"DelD", "{programs}\\Sub Link Tool"},
      {"DelF", "{desktop}\\Missing Sub Link Tool\\Desk Readme.lnk"}},
     {}, {"{programs}\\Sub Link Tool\\Missing", "{desktop}\\Missing Sub Link Tool"},
     {"Sub\\"}, "{programs}\\Sub Link Tool",
     {"{programs}\\Sub Link Tool", "{programs}\\Sub Link Tool\\Sub"},
     {"{programs}\\Sub Link Tool\\Sub", "{programs}\\Sub Link Tool"}},
    // Typed destinations are prepared level by level as they stand; the
    // system makes "dest." as "dest", and ".." and "." levels are levels
    // that exist.
    {"TypedDestinationEndingInADot", "Dot Tool", {{"app.exe", "app"}}, {}, "{folder}\\dest.",
     "{folder}\\dest.", "", {{"DelF", "{dest}\\app.exe"}}, {{"{folder}\\dest\\app.exe", "app"}},
     {}, {"dest\\"}, "{folder}"},
    {"TypedDestinationWithAParentLevel", "Parent Tool", {{"app.exe", "app"}}, {},
     "{folder}\\a\\..\\dest", "{folder}\\a\\..\\dest", "", {{"DelF", "{dest}\\app.exe"}},
     {{"{folder}\\dest\\app.exe", "app"}}, {}, {"a\\", "dest\\"}, "{folder}"},
    {"TypedDestinationWithADotLevel", "Dot Level Tool", {{"app.exe", "app"}}, {},
     "{folder}\\.\\dest", "{folder}\\.\\dest", "", {{"DelF", "{dest}\\app.exe"}},
     {{"{folder}\\dest\\app.exe", "app"}}, {}, {"dest\\"}, "{folder}"},
    // A level that CreateDirectoryA cannot make is the one reported; the
    // dialog stays on its choice page and nothing is installed.
    {"TypedDestinationTheSystemRefuses", "Star Tool", {{"app.exe", "app"}}, {},
     "{folder}\\a*b\\dest", "", "Directory|{folder}\\a*b - Error Create", {}, {},
     {"{folder}\\a*b"}, {}, "{folder}"},
};

class Fidelity : public ::testing::TestWithParam<Row> {};

TEST_P(Fidelity, InstallsWhatItIsGivenAsTheStepsSay) {
  const Row& row = GetParam();
  Places places;
  places.folder = nep_test::TestFolder();
  places.programs = ProgramsFolder();
  places.desktop = DesktopFolder();
  places.appdata = SpecialFolder(CSIDL_APPDATA);
  places.dest = Fill(row.dest, places);
  for (const std::string& folder : row.cleanUp) RemoveFolder(Fill(folder, places));
  for (const std::string& folder : row.before) {
    ASSERT_TRUE(CreateDirectoryA(Fill(folder, places).c_str(), nullptr) ||
                GetLastError() == ERROR_ALREADY_EXISTS);
  }
  InProcessInstaller installer([&](PackageWriter& w) {
    w.setNameRules(false);  // names another packer could write
    bool ok = w.addString(kTagAppName, row.appName) && w.addTotal();
    for (const Shipped& f : row.files) ok = ok && w.addFileBytes(f.name, f.bytes.data(), f.bytes.size());
    for (const auto& r : row.records) {
      ok = ok && (r.first == kTagGroupLink || r.first == kTagDeskLink
                      ? w.addShortcut(r.first, r.second, row.files[0].name)
                      : w.addString(r.first, r.second));
    }
    return ok;
  });
  ASSERT_EQ(installer.error, "");
  if (!row.typed.empty()) installer.type(Fill(row.typed, places));
  installer.next();

  std::vector<std::string> messages;
  if (!row.message.empty()) messages.push_back(Fill(row.message, places));
  EXPECT_EQ(installer.messages, messages);
  bool refusedOnNext = row.dest.empty();
  EXPECT_EQ(installer.finished(), !refusedOnNext && !row.message.empty());
  EXPECT_EQ(nep_test::ControlText(installer.dialog, IDC_ITEM_LINE) == nep_test::kCompleteText,
            row.message.empty());
  if (!refusedOnNext) {
    std::string log = Line("Name", "Remove " + row.appName) + Line("Work", places.dest);
    for (const auto& l : row.log) log += Line(l.first, Fill(l.second, places));
    EXPECT_EQ(FileText(places.dest + "\\UnInstall.log"), log);
  }
  for (const Shipped& f : row.made) {
    EXPECT_EQ(FileText(Fill(f.name, places)), f.bytes) << Fill(f.name, places);
  }
  for (const std::string& path : row.absent) {
    EXPECT_FALSE(nep_test::PathExists(Fill(path, places))) << Fill(path, places);
  }
  if (!row.topOf.empty()) {
    std::set<std::string> top = row.top;
    if (Fill(row.topOf, places) == places.folder) top.insert("package.bin");
    EXPECT_EQ(Entries(Fill(row.topOf, places)), top);
  }
  if (row.name == std::string("LinkNameWithASubFolder")) {
    LinkFields link = ReadLink(places.programs + "\\Sub Link Tool\\Sub\\Readme.lnk");
    EXPECT_TRUE(link.loaded);
    EXPECT_EQ(link.path, places.dest + "\\app.exe");
    DeleteFileA((places.programs + "\\Sub Link Tool\\Sub\\Readme.lnk").c_str());
  }
  if (row.name == std::string("AppNameEndingInADot")) {
    EXPECT_TRUE(ReadLink(places.programs + "\\Acme Inc\\Guide.lnk").loaded);
    DeleteFileA((places.programs + "\\Acme Inc\\Guide.lnk").c_str());
    DeleteFileA((places.appdata + "\\Acme Inc\\UnInstall.log").c_str());
  }
  for (const std::string& folder : row.cleanUp) RemoveFolder(Fill(folder, places));
}

INSTANTIATE_TEST_SUITE_P(Table, Fidelity, ::testing::ValuesIn(kRows),
                         [](const ::testing::TestParamInfo<Row>& info) {
                           return std::string(info.param.name);
                         });

// ---- links below the destination ------------------------------------------------

// Host links made by a test, removed when it ends (through the host: Wine
// can remove neither a link to a folder nor, without deleting its target,
// a link to a file).
class HostLinks {
 public:
  ~HostLinks() {
    for (const std::string& link : links_) nep_test::RemoveHostLink(link);
  }
  bool make(const std::string& target, const std::string& link) {
    links_.push_back(link);
    return nep_test::MakeHostLink(target, link);
  }

 private:
  std::vector<std::string> links_;
};

struct LinkRun {
  std::vector<std::string> messages;
  bool completed = false;
};

LinkRun InstallFiles(const std::string& dest, const std::vector<Shipped>& files) {
  LinkRun run;
  InProcessInstaller installer([&](PackageWriter& w) {
    w.setNameRules(false);
    bool ok = w.addString(kTagAppName, "Link Tool") && w.addTotal();
    for (const Shipped& f : files) ok = ok && w.addFileBytes(f.name, f.bytes.data(), f.bytes.size());
    return ok;
  });
  EXPECT_EQ(installer.error, "");
  if (!installer.error.empty()) return run;
  installer.type(dest);
  installer.next();
  run.messages = installer.messages;
  run.completed =
      nep_test::ControlText(installer.dialog, IDC_ITEM_LINE) == nep_test::kCompleteText;
  return run;
}

// A level below the destination that is a link is not followed: the file
// below it cannot be created, its "DelF" line stays the log's last, and
// nothing is written where the link points, however deep it stands.
TEST(LinksBelowTheDestination, ALevelThatIsALinkIsNotFollowed) {
  std::string folder = nep_test::TestFolder();
  std::string dest = folder + "\\dest", outside = folder + "\\outside";
  ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr) && CreateDirectoryA(outside.c_str(), nullptr));
  ASSERT_TRUE(CreateDirectoryA((dest + "\\real").c_str(), nullptr));
  HostLinks links;
  ASSERT_TRUE(links.make(outside, dest + "\\sub"));
  ASSERT_TRUE(links.make(outside, dest + "\\real\\deep"));
  ASSERT_EQ(GetFileAttributesA((dest + "\\sub").c_str()) & FILE_ATTRIBUTE_REPARSE_POINT,
            DWORD(FILE_ATTRIBUTE_REPARSE_POINT))
      << "Wine shows a host link to a folder as a reparse point";
  struct Case {
    const char* name;
  } cases[] = {{"sub\\b.txt"}, {"real\\deep\\x\\y.txt"}, {"SUB.\\c.txt"}};
  for (const Case& c : cases) {
    LinkRun run = InstallFiles(dest, {{"a.txt", "a"}, {c.name, "through"}, {"after.txt", "after"}});
    ASSERT_EQ(run.messages.size(), 1u) << c.name;
    EXPECT_EQ(run.messages[0], "Link Tool|Error create file\n in " + dest) << c.name;
    EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
              Line("Name", "Remove Link Tool") + Line("Work", dest) + Line("DelF", dest + "\\a.txt") +
                  Line("DelF", dest + "\\" + c.name))
        << c.name;
    EXPECT_EQ(Entries(outside), std::set<std::string>{}) << c.name;
    EXPECT_FALSE(nep_test::PathExists(dest + "\\after.txt")) << c.name;
  }
}

// What stands at a file's own name is deleted and the file made anew: a
// hard link's other name keeps its old bytes. A link to a file elsewhere
// is never written through nor has its target deleted: Windows deletes
// the link itself; Wine, which would delete the target instead, leaves it
// and the file cannot be created.
TEST(LinksBelowTheDestination, WhatStandsAtAFilesNameIsReplacedNeverWrittenThrough) {
  std::string folder = nep_test::TestFolder();
  std::string dest = folder + "\\dest", outside = folder + "\\outside";
  ASSERT_TRUE(CreateDirectoryA(dest.c_str(), nullptr) && CreateDirectoryA(outside.c_str(), nullptr));
  ASSERT_TRUE(WriteFileBytes(outside + "\\hard.txt", "old hard"));
  ASSERT_TRUE(CreateHardLinkA((dest + "\\b.txt").c_str(), (outside + "\\hard.txt").c_str(), nullptr));
  LinkRun run = InstallFiles(dest, {{"b.txt", "new"}});
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.messages, std::vector<std::string>{});
  EXPECT_EQ(FileText(dest + "\\b.txt"), "new");
  EXPECT_EQ(FileText(outside + "\\hard.txt"), "old hard");

  ASSERT_TRUE(WriteFileBytes(outside + "\\soft.txt", "old soft"));
  HostLinks links;
  ASSERT_TRUE(links.make(outside + "\\soft.txt", dest + "\\c.txt"));
  run = InstallFiles(dest, {{"c.txt", "new"}});
  EXPECT_EQ(FileText(outside + "\\soft.txt"), "old soft");
  if (run.completed) {
    EXPECT_EQ(FileText(dest + "\\c.txt"), "new");
  } else {
    EXPECT_EQ(run.messages, std::vector<std::string>{"Link Tool|Error create file\n in " + dest});
  }

  // The log's own name is no exception.
  ASSERT_TRUE(WriteFileBytes(outside + "\\log.txt", "old log"));
  std::string linked = folder + "\\linked-log";
  ASSERT_TRUE(CreateDirectoryA(linked.c_str(), nullptr));
  ASSERT_TRUE(links.make(outside + "\\log.txt", linked + "\\UnInstall.log"));
  run = InstallFiles(linked, {{"a.txt", "a"}});
  EXPECT_EQ(FileText(outside + "\\log.txt"), "old log");
  if (!run.completed) {
    EXPECT_EQ(run.messages,
              std::vector<std::string>{"Link Tool|" + linked + "\\UnInstall.log\n do'not create!"});
    EXPECT_FALSE(nep_test::PathExists(linked + "\\a.txt"));
  }
}

// The destination's own levels are the user's choice: a destination that
// is a link, or lies below one, is used as it is.
TEST(LinksBelowTheDestination, TheDestinationItselfMayBeALink) {
  std::string folder = nep_test::TestFolder();
  std::string target = folder + "\\target";
  ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
  HostLinks links;
  ASSERT_TRUE(links.make(target, folder + "\\linked"));
  std::string dest = folder + "\\linked\\dest";
  LinkRun run = InstallFiles(dest, {{"a.txt", "a"}, {"docs\\b.txt", "b"}});
  EXPECT_TRUE(run.completed);
  EXPECT_EQ(run.messages, std::vector<std::string>{});
  EXPECT_EQ(FileText(target + "\\dest\\a.txt"), "a");
  EXPECT_EQ(FileText(target + "\\dest\\docs\\b.txt"), "b");
  EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
            Line("Name", "Remove Link Tool") + Line("Work", dest) + Line("DelF", dest + "\\a.txt") +
                Line("DelF", dest + "\\docs\\b.txt"));
}

// ---- a long run keeps answering ---------------------------------------------------

ImportHook* slowWrite = nullptr;

BOOL WINAPI SlowWriteFile(HANDLE file, LPCVOID bytes, DWORD size, LPDWORD written,
                          LPOVERLAPPED overlapped) {
  Sleep(100);
  return reinterpret_cast<BOOL(WINAPI*)(HANDLE, LPCVOID, DWORD, LPDWORD, LPOVERLAPPED)>(
      slowWrite->original)(file, bytes, size, written, overlapped);
}

struct Pings {
  HWND dialog;
  HANDLE stop;
  int answered = 0;
  int unanswered = 0;
  DWORD slowest = 0;
  bool cancelSent = false;
};

// Asks the dialog for its caption from another thread, as the system and
// other programs do, and a "Cancel" command in the middle of the run.
DWORD WINAPI PingDialog(void* context) {
  Pings* pings = static_cast<Pings*>(context);
  while (WaitForSingleObject(pings->stop, 200) == WAIT_TIMEOUT) {
    char text[100];
    DWORD_PTR result = 0;
    DWORD start = GetTickCount();
    LRESULT answered = SendMessageTimeoutA(pings->dialog, WM_GETTEXT, sizeof text,
                                           reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 1000,
                                           &result);
    DWORD took = GetTickCount() - start;
    pings->slowest = std::max(pings->slowest, took);
    if (answered) {
      ++pings->answered;
    } else {
      ++pings->unanswered;
    }
    if (pings->answered == 10 && !pings->cancelSent) {
      pings->cancelSent = true;
      SendMessageTimeoutA(pings->dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0,
                          SMTO_NORMAL, 1000, &result);
      PostMessageA(pings->dialog, WM_COMMAND, MAKEWPARAM(IDC_CANCEL, BN_CLICKED), 0);
    }
  }
  return 0;
}

// A run of 20 seconds (200 files, each written in 100 ms) looks at its
// queue often enough that the dialog answers every message another thread
// sends within a second: the system never takes it for one that hangs.
// Nothing is dispatched into the run: a command sent meanwhile is ignored,
// and one posted waits until the run is over.
TEST(LongRun, TheDialogKeepsAnsweringAndTakesNothingOffItsQueue) {
  const int kFiles = 200;
  InProcessInstaller installer([&](PackageWriter& w) {
    bool ok = w.addString(kTagAppName, "Slow Tool") && w.addTotal();
    for (int i = 0; i < kFiles && ok; ++i) {
      std::string name = "f" + std::to_string(i) + ".txt";
      ok = w.addFileBytes(name, name.data(), name.size());
    }
    return ok;
  });
  ASSERT_EQ(installer.error, "");
  std::string dest = nep_test::WindowsTempPath("dest");
  installer.type(dest);
  Pings pings;
  pings.dialog = installer.dialog;
  pings.stop = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  HANDLE thread = nullptr;
  DWORD start = GetTickCount();
  {
    ImportHook write("kernel32.dll", "WriteFile", reinterpret_cast<void*>(SlowWriteFile));
    ASSERT_TRUE(write.hooked());
    slowWrite = &write;
    thread = CreateThread(nullptr, 0, PingDialog, &pings, 0, nullptr);
    installer.next();
    SetEvent(pings.stop);
    // The last ping is answered while the thread ends.
    while (MsgWaitForMultipleObjects(1, &thread, FALSE, INFINITE, QS_SENDMESSAGE) !=
           WAIT_OBJECT_0) {
      MSG message;
      PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
    slowWrite = nullptr;
  }
  DWORD took = GetTickCount() - start;
  CloseHandle(thread);
  CloseHandle(pings.stop);
  EXPECT_GE(took, 20000u);
  EXPECT_GE(pings.answered, 50);
  EXPECT_EQ(pings.unanswered, 0) << "slowest answer " << pings.slowest << " ms";
  EXPECT_TRUE(installer.messages.empty());
  EXPECT_EQ(nep_test::ControlText(installer.dialog, IDC_ITEM_LINE), nep_test::kCompleteText);
  EXPECT_EQ(FileText(dest + "\\f199.txt"), "f199.txt");
  // The posted command still waits in the queue; the sent one was ignored.
  ASSERT_TRUE(pings.cancelSent);
  MSG waiting;
  ASSERT_TRUE(PeekMessageA(&waiting, installer.dialog, WM_COMMAND, WM_COMMAND, PM_REMOVE));
  EXPECT_EQ(LOWORD(waiting.wParam), IDC_CANCEL);
  EXPECT_FALSE(installer.finished());
}

// ---- the title picture and the centring -------------------------------------------

WNDPROC titleProcedure = nullptr;
std::vector<std::string>* titleEvents = nullptr;

LRESULT CALLBACK RecordTitle(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == STM_SETIMAGE) titleEvents->push_back("image");
  if (message == WM_PAINT) titleEvents->push_back("paint");
  return CallWindowProcA(titleProcedure, window, message, wParam, lParam);
}

WNDPROC barProcedure = nullptr;

LRESULT CALLBACK RecordBar(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_SHOWWINDOW && wParam) titleEvents->push_back("bar shown");
  if (message == PBM_SETRANGE32) titleEvents->push_back("range");
  return CallWindowProcA(barProcedure, window, message, wParam, lParam);
}

// Each title switch repaints the title picture at once, before the run
// goes on: the progress picture before the bar is shown, the done picture
// before the shortcut step's range is set.
TEST(TitleSwitch, PaintsThePictureAtOnce) {
  std::vector<uint8_t> progress = nep_test::MakeDib(16, -8, 8, 0, 256);
  std::vector<uint8_t> done = nep_test::MakeDib(12, -6, 24, 0, 0);
  InProcessInstaller installer([&](PackageWriter& w) {
    return w.addString(kTagAppName, "Title Tool") && w.addTotal() &&
           w.addPicture(NEP_PICTURE_PROGRESS, progress.data(), progress.size()) &&
           w.addPicture(NEP_PICTURE_DONE, done.data(), done.size()) &&
           w.addFileBytes("a.txt", "a", 1) && w.addShortcut(kTagGroupLink, "Title Guide", "a.txt");
  });
  ASSERT_EQ(installer.error, "");
  installer.type(nep_test::WindowsTempPath("dest"));
  std::vector<std::string> events;
  titleEvents = &events;
  HWND title = GetDlgItem(installer.dialog, IDC_TITLE_PICTURE);
  HWND bar = GetDlgItem(installer.dialog, IDC_PROGRESS);
  UpdateWindow(installer.dialog);  // nothing left to paint from the choice page
  titleProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(title, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordTitle)));
  barProcedure = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RecordBar)));
  installer.next();
  SetWindowLongPtrA(title, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(titleProcedure));
  SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(barProcedure));
  titleEvents = nullptr;
  std::vector<std::string> expected = {"image", "paint", "bar shown", "range", "image", "paint",
                                       "range"};
  EXPECT_EQ(events, expected);
  RemoveFolder(ProgramsFolder() + "\\Title Tool");
}

// A folder chosen in the browser moves the keyboard focus to "Next", from
// wherever it was. (The test's box watcher presses the browser's OK at
// once, choosing the folder it starts at, the desktop.)
TEST(Browse, FocusGoesToNextOnceAFolderIsChosen) {
  InProcessInstaller installer([](PackageWriter& w) {
    return w.addString(kTagAppName, "Browse Tool") && w.addTotal();
  });
  ASSERT_EQ(installer.error, "");
  HWND edit = GetDlgItem(installer.dialog, IDC_INSTALL_DIR);
  SetFocus(edit);
  ASSERT_EQ(GetFocus(), edit);
  SendMessageA(installer.dialog, WM_COMMAND, MAKEWPARAM(IDC_BROWSE, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(installer.dialog, IDC_BROWSE)));
  ASSERT_EQ(installer.messages.size(), 1u);  // the browser, closed with OK
  std::string chosen = setupState.installDir;
  EXPECT_EQ(chosen, DesktopFolder() + "\\Browse Tool");
  EXPECT_EQ(GetFocus(), GetDlgItem(installer.dialog, IDC_NEXT));
}

INT_PTR CALLBACK PlainDialog(HWND, UINT, WPARAM, LPARAM) { return FALSE; }

// The dialog is centred with one pixel more than its rectangle's extent in
// each direction: width and height grow by one, and the halving is taken
// of the screen's size less that width and height.
TEST(Centring, TakesOnePixelMoreInEachDirection) {
  HWND plain = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_SETUP), nullptr,
                                  PlainDialog, 0);
  ASSERT_TRUE(plain);
  RECT template_;
  GetWindowRect(plain, &template_);
  DestroyWindow(plain);
  int width = template_.right - template_.left + 1;
  int height = template_.bottom - template_.top + 1;
  InProcessInstaller installer([](PackageWriter& w) {
    return w.addString(kTagAppName, "Centred Tool") && w.addTotal();
  });
  ASSERT_EQ(installer.error, "");
  RECT placed;
  GetWindowRect(installer.dialog, &placed);
  EXPECT_EQ(placed.right - placed.left, width);
  EXPECT_EQ(placed.bottom - placed.top, height);
  EXPECT_EQ(placed.left, (GetSystemMetrics(SM_CXSCREEN) - width) / 2);
  EXPECT_EQ(placed.top, (GetSystemMetrics(SM_CYSCREEN) - height) / 2);
}

}  // namespace
