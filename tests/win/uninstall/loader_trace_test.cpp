// What the loader maps, and from where, for each program that runs where
// others may have left files: the installer in its folder, the uninstaller
// in the install directory and its copy in the temporary folder. Beside
// each, a copy of every library that it or the system code loads by bare
// name is planted (the marker library of the harness), and Wine is asked
// to prefer such native copies (WINEDLLOVERRIDES, CMakeLists.txt). The
// test program runs with WINEDEBUG=+pid,+loaddll and its standard error
// (which the processes it starts get as theirs) appended to
// NEP_LOADER_TRACE; each case reads the trace of the processes it started.
//
// What the trace shows under Wine 8: before a program's first
// instruction, Wine's own user32 and gdi32 resolve their imports
// version.dll and imm32.dll beside the program, so planted copies of those
// two are mapped (Wine keeps no KnownDLLs list); nothing that the
// programs load themselves, nor what those libraries import, comes from
// the program's folder. On Windows both are out of reach: imm32 is a
// KnownDLL and user32 imports no version.dll.
#include <windows.h>

#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "package/format.h"
#include "package/package_writer.h"
#include "uninstall_support.h"

namespace {

// Every library that the three programs or the system libraries they use
// load by name, under Wine 8 (the test checks that the list stays
// complete). The programs' own imports (kernel32, user32, gdi32,
// advapi32, msvcrt) and Wine's own parts are planted too but are not in
// the overrides: a native copy of those would be taken by any program.
const char* const kPlanted[] = {
    "version.dll", "imm32.dll",    "comctl32.dll", "shell32.dll",  "ole32.dll",
    "uxtheme.dll", "shlwapi.dll",  "oleaut32.dll", "setupapi.dll", "userenv.dll",
    "propsys.dll", "dwmapi.dll",   "oleacc.dll",   "combase.dll",  "rpcrt4.dll",
    "apphelp.dll", "comdlg32.dll", "shcore.dll",   "windowscodecs.dll",
    "kernel32.dll", "user32.dll",  "gdi32.dll",    "advapi32.dll", "msvcrt.dll"};

// The two that Wine maps beside a program before it runs (see above).
const std::set<std::string> kMappedBeforeStart = {"imm32.dll", "version.dll"};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

struct Mapped {
  unsigned long pid;
  std::string path;  // lower case
  bool native;
};

// "<pid>:<tid>:trace:loaddll:build_module Loaded L"<path>" at <address>: native"
std::vector<Mapped> ParseTrace(const std::string& trace) {
  std::vector<Mapped> out;
  size_t at = 0;
  while (at < trace.size()) {
    size_t end = trace.find('\n', at);
    if (end == std::string::npos) end = trace.size();
    std::string line = trace.substr(at, end - at);
    at = end + 1;
    size_t loaded = line.find(":trace:loaddll:");
    size_t quote = line.find("Loaded L\"");
    if (loaded == std::string::npos || quote == std::string::npos) continue;
    size_t close = line.find('"', quote + 9);
    if (close == std::string::npos) continue;
    Mapped m;
    m.pid = strtoul(line.c_str(), nullptr, 16);
    std::string path;
    for (size_t i = quote + 9; i < close; ++i) {
      if (line[i] == '\\' && i + 1 < close && line[i + 1] == '\\') ++i;
      path += line[i];
    }
    m.path = Lower(path);
    m.native = line.compare(line.size() - 6, 6, "native") == 0;
    out.push_back(m);
  }
  return out;
}

// The trace file, emptied before a case.
void ClearTrace() {
  HANDLE file = CreateFileA(nep_test::WindowsPath(NEP_LOADER_TRACE).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  SetFilePointer(file, 0, nullptr, FILE_BEGIN);
  SetEndOfFile(file);
  CloseHandle(file);
}

// What the processes other than this one mapped since ClearTrace.
std::vector<Mapped> Trace() {
  std::string text;
  EXPECT_TRUE(nep_test::ReadFileBytes(nep_test::WindowsPath(NEP_LOADER_TRACE), &text));
  std::vector<Mapped> all = ParseTrace(text), others;
  for (const Mapped& m : all) {
    if (m.pid != GetCurrentProcessId()) others.push_back(m);
  }
  return others;
}

void Plant(const std::string& dir) {
  for (const char* name : kPlanted) {
    ASSERT_TRUE(nep_test::CopyFileTo(nep_test::WindowsPath(NEP_DLL_MARKER), dir + "\\" + name));
  }
}

std::string SystemDir() {
  char dir[MAX_PATH];
  GetSystemDirectoryA(dir, MAX_PATH);
  return Lower(dir);
}

// Checks what `trace` says was mapped from the planted folders `dirs`:
// exactly the two libraries of kMappedBeforeStart as native copies, every
// other planted name as Wine's built-in (no planted code), and everything
// else from the system directory. `programs`: the programs' own files.
void ExpectMappings(const std::vector<Mapped>& trace, const std::vector<std::string>& dirs,
                    const std::set<std::string>& programs) {
  ASSERT_FALSE(trace.empty()) << "no loader trace: WINEDEBUG or the redirection is missing";
  std::set<std::string> plantedMapped;
  std::set<std::string> planted;
  for (const char* name : kPlanted) planted.insert(name);
  const std::string system = SystemDir() + "\\";
  for (const Mapped& m : trace) {
    std::string name = m.path.substr(m.path.rfind('\\') + 1);
    std::string dir = m.path.substr(0, m.path.rfind('\\'));
    if (programs.count(m.path)) continue;
    bool inPlantedDir = false;
    for (const std::string& d : dirs) inPlantedDir = inPlantedDir || Lower(d) == dir;
    if (inPlantedDir) {
      if (m.native) plantedMapped.insert(name);
      continue;
    }
    EXPECT_EQ(m.path.compare(0, system.size(), system), 0) << m.path;
    // Every library loaded by name is among those planted (else the list
    // above is out of date), but for Wine's own parts.
    bool wineOwn = name == "ntdll.dll" || name == "kernelbase.dll" || name == "win32u.dll" ||
                   name == "ucrtbase.dll" || name == "sechost.dll" ||
                   name.find(".drv") != std::string::npos || name == "zlib1.dll";
    EXPECT_TRUE(wineOwn || planted.count(name)) << name << " is loaded but not planted";
  }
  EXPECT_EQ(plantedMapped, kMappedBeforeStart);
}

TEST(LoaderTrace, InstallerMapsOnlyWhatWineResolvesBeforeItRuns) {
  std::string folder = nep_test::TestFolder();
  std::string inst = nep_test::FreshFolder(folder, "inst");
  std::string setup = inst + "\\setup.exe";
  std::string error;
  ASSERT_TRUE(nep_test::MakeInstaller(
      NEP_STUB_EXE, setup,
      [](PackageWriter& w) {
        return w.addString(kTagAppName, "Nep Trace") && w.addTotal() &&
               w.addFileBytes("a.txt", "a", 1) &&
               w.addShortcut(kTagGroupLink, "Nep Trace", "a.txt");
      },
      &error))
      << error;
  Plant(inst);
  ClearTrace();
  nep_test::InstallerProcess installer;
  ASSERT_TRUE(installer.start(setup, "\"" + setup + "\"", inst, true));
  HWND dialog = installer.waitForDialog();
  ASSERT_TRUE(dialog);
  // The folder browser loads the shell's libraries too.
  nep_test::SetControlText(dialog, 1000, folder + "\\dest");
  nep_test::PressButton(dialog, 1007);
  DWORD pid = installer.pid();
  DWORD code = 99;
  ASSERT_TRUE(installer.waitForExit(&code));
  // The installer's own (COM starts Wine's services as processes of
  // their own).
  std::vector<Mapped> own;
  for (const Mapped& m : Trace()) {
    if (m.pid == pid) own.push_back(m);
  }
  ExpectMappings(own, {inst}, {Lower(setup)});
}

TEST(LoaderTrace, UninstallerAndItsCopyMapOnlyWhatWineResolvesBeforeTheyRun) {
  std::string folder = nep_test::TestFolder();
  std::string temp = nep_uninstall_test::PrivateTempFolder(folder);
  std::string app = nep_test::FreshFolder(folder, "app");
  std::string appName = "Nep Trace Uninstall";
  std::string exe = nep_uninstall_test::PlaceUninstaller(app);
  ASSERT_TRUE(nep_test::WriteFileBytes(app + "\\app.exe", "program"));
  ASSERT_TRUE(nep_uninstall_test::WriteLog(
      app + "\\UnInstall.log",
      {"Name Remove " + appName, "Work " + app, "DelF " + app + "\\app.exe"}));
  Plant(app);
  Plant(temp);
  ClearTrace();
  nep_uninstall_test::Conversation talk = nep_uninstall_test::Uninstall(exe, appName, IDYES, 30000, true);
  ASSERT_TRUE(talk.finished);
  std::vector<Mapped> trace = Trace();
  // Two processes: the uninstaller and its copy, each with the two.
  std::set<unsigned long> pids;
  std::string copy;
  for (const Mapped& m : trace) {
    pids.insert(m.pid);
    if (m.path.find("\\nep-un-") != std::string::npos) copy = m.path;
  }
  EXPECT_EQ(pids.size(), 2u);
  ASSERT_FALSE(copy.empty()) << "the copy's trace is missing";
  // The copy's name: "nep-un-", eight hex digits, ".exe".
  std::string name = copy.substr(copy.rfind('\\') + 1);
  EXPECT_EQ(name.size(), 19u) << name;
  EXPECT_EQ(name.find_first_not_of("0123456789abcdefABCDEF", 7), 15u) << name;
  for (unsigned long pid : pids) {
    std::vector<Mapped> one;
    for (const Mapped& m : trace) {
      if (m.pid == pid) one.push_back(m);
    }
    ExpectMappings(one, {app, temp}, {Lower(exe), copy});
  }
  EXPECT_FALSE(nep_test::PathExists(app + "\\app.exe"));
}

}  // namespace
