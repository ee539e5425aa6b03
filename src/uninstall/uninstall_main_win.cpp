// nep-uninstall: entry point. Two ways in:
// - from the install directory (a Start-menu shortcut): read the log
//   beside the program, check that it belongs to this directory, ask
//   "Remove <name>" with Yes and No, and on Yes hand the work to a copy in
//   the temporary folder (temp_copy_win.cpp) and end;
// - as that copy, with the removal command line (removal_args.h): wait
//   for the first process to end, read and check the log of the directory
//   given again, remove what it names, then the log, the uninstaller's
//   file and the directory if it is empty, and show one message.
// When no copy can be started, the first process does the removal itself
// and reports its own file and the directory as not removed.
#include <string.h>

#include <shlobj.h>

#include "common/bounded_text.h"
#include "common/path_text.h"
#include "common/system_api.h"
#include "package/format.h"
#include "uninstall/removal_args.h"
#include "uninstall/uninstall_win.h"

bool RewindLog(OpenLog* log) {
  return SetFilePointer(log->file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER;
}

long ReadLogFile(void* source, char* buffer, size_t capacity) {
  OpenLog* log = static_cast<OpenLog*>(source);
  DWORD read = 0;
  if (!ReadFile(log->file, buffer, static_cast<DWORD>(capacity), &read, nullptr)) return -1;
  return static_cast<long>(read);
}

namespace {

const char kCaption[] = "Uninstall";
const char kNoLog[] = "\nThe uninstall log cannot be read. Nothing was removed.";
const char kBadLog[] = "\nThe uninstall log is damaged. Nothing was removed.";
const char kForeignLog[] = "\nThis uninstall log belongs to another directory:\n";
const char kNothingRemoved[] = "\nNothing was removed.";
const char kRemoved[] = " has been removed.";
const char kNotEmpty[] = " (not empty: left in place)";
const char kIncompleteLine[] = "The last line of the uninstall log";
const char kIncomplete[] = " (incomplete: not used)";

enum { kParentWaitMs = 60000, kMessageCapacity = kReportCapacity + 512 };

LogLines logPass;

}  // namespace

LogLines* LogPass() { return &logPass; }

namespace {

void ShowMessage(const char* caption, const char* text, UINT style) {
  MessageBoxA(nullptr, text, caption, style);
}

void CloseLog(OpenLog* log) {
  if (log->file != INVALID_HANDLE_VALUE) CloseHandle(log->file);
  log->file = INVALID_HANDLE_VALUE;
}

const wchar_t kLogFileNameW[] = L"UnInstall.log";
const size_t kLogFileNameLength = sizeof kLogFileNameW / sizeof kLogFileNameW[0] - 1;

// The places of one removal, large (each holds the system's path of its
// handle), so on the heap.
struct Places {
  Place work, desktop, programs;
  ShellIdentities shell;
  RemovalPlaces removal;
};

// The log in the held folder `dir`, opened and checked whole. `readable`:
// the file could be opened. On kLogParsed `log` holds the open file
// (CloseLog); otherwise nothing.
LogParseResult OpenAndCheckLog(const Place& dir, OpenLog* log, bool* readable) {
  *readable = false;
  // Shared for reading only: no one writes, renames or deletes it while
  // it is open, so every pass reads the bytes that were checked. Opened
  // in the held folder, never through a link.
  HANDLE file = OpenFileForReading(dir.folder, kLogFileNameW, kLogFileNameLength);
  log->file = file ? file : INVALID_HANDLE_VALUE;
  if (!file) return kLogUnreadable;
  *readable = true;
  LogParseResult result = CheckUninstallLog(LogPass(), ReadLogFile, log, &log->summary);
  if (result != kLogParsed) CloseLog(log);
  return result;
}

// The log of the directory `dir` (ANSI, as the program's path gives it),
// read and checked: its "Work" line must name that same directory, by
// identity (another spelling of it is the same directory). Shows why not
// and yields false when it cannot be used. On true `log` is open
// (CloseLog) and `work` holds the directory, with the "Work" line's
// resolved text, the spelling its other lines start with (ClosePlace).
bool LoadOwnLog(const char* dir, OpenLog* log, Place* work) {
  char message[kMessageCapacity];
  CopyText(message, sizeof message, dir);
  wchar_t resolved[kLineCapacity];
  bool readable = false;
  LogParseResult parsed = kLogUnreadable;
  if (LoadNtFiles() && ResolveLoggedPath(dir, resolved) && OpenPlace(resolved, resolved, work)) {
    parsed = OpenAndCheckLog(*work, log, &readable);
  }
  if (parsed != kLogParsed) {
    ClosePlace(work);
    AppendText(message, sizeof message, readable ? kBadLog : kNoLog);
    ShowMessage(kCaption, message, MB_OK | MB_ICONERROR);
    return false;
  }
  wchar_t workText[kLineCapacity];
  FileIdentity identity;
  if (!ResolveLoggedPath(log->summary.work, workText) ||
      !IdentityOfPath(workText, &identity) || !SameIdentity(identity, work->identity)) {
    AppendText(message, sizeof message, kForeignLog);
    AppendText(message, sizeof message, log->summary.work);
    AppendText(message, sizeof message, kNothingRemoved);
    ShowMessage(ApplicationName(log->summary), message, MB_OK | MB_ICONERROR);
    CloseLog(log);
    ClosePlace(work);
    return false;
  }
  size_t length = PathLength(workText);
  for (size_t i = 0; i <= length; ++i) work->text[i] = workText[i];
  work->length = FolderLength(work->text, length);
  work->text[work->length] = 0;
  return true;
}

// The directory and the file name of `path`, split at its last backslash
// (not a second byte of a character); a drive root gives "X:".
bool SplitPath(const char* path, char* dir, char* name) {
  const char* last = nullptr;
  for (const char* at = path; *at; ++at) {
    if (IsDBCSLeadByte(static_cast<BYTE>(*at)) && at[1]) {
      ++at;
    } else if (*at == '\\') {
      last = at;
    }
  }
  if (!last || last == path) return false;
  size_t length = static_cast<size_t>(last - path);
  if (length + 1 > kPathCapacity) return false;
  memcpy(dir, path, length);
  dir[length] = 0;
  return CopyText(name, kPathCapacity, last + 1) && name[0] != '\0';
}

Places* OpenPlaces(Place* work, const LogSummary& summary) {
  Places* places = static_cast<Places*>(
      VirtualAlloc(nullptr, sizeof(Places), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!places) return nullptr;
  wchar_t path[kLineCapacity];
  if (ShellFolderPath(CSIDL_DESKTOPDIRECTORY, path)) OpenPlace(path, path, &places->desktop);
  if (ShellFolderPath(CSIDL_PROGRAMS, path)) OpenPlace(path, path, &places->programs);
  FindShellIdentities(&places->shell);
  RemovalPlaces& removal = places->removal;
  removal.work = work;
  removal.desktop = &places->desktop;
  removal.programs = &places->programs;
  removal.shell = &places->shell;
  int converted = MultiByteToWideChar(CP_ACP, 0, ApplicationName(summary), -1, removal.appName,
                                      kLineCapacity);
  removal.appNameLength = converted > 0 ? static_cast<size_t>(converted) - 1 : 0;
  return places;
}

void ClosePlaces(Places* places) {
  ClosePlace(&places->desktop);
  ClosePlace(&places->programs);
  VirtualFree(places, 0, MEM_RELEASE);
}

// The whole removal, for the log of `dir`. `program`: the uninstaller's
// file name in `dir`; `self`: true when that file is this very process
// (no copy could be started), which then stays, reported.
void RunRemoval(HINSTANCE instance, const char* dir, const char* program, bool self) {
  OpenLog log;
  Place* work = static_cast<Place*>(
      VirtualAlloc(nullptr, sizeof(Place), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!work) return;
  if (!LoadOwnLog(dir, &log, work)) {
    VirtualFree(work, 0, MEM_RELEASE);
    return;
  }
  const char* appName = ApplicationName(log.summary);

  // The install directory must not be anyone's current directory here.
  char systemDir[MAX_PATH];
  UINT systemLength = GetSystemDirectoryA(systemDir, MAX_PATH);
  if (systemLength > 0 && systemLength < MAX_PATH) SetCurrentDirectoryA(systemDir);

  FailureReport* report =
      static_cast<FailureReport*>(HeapAlloc(GetProcessHeap(), 0, sizeof(FailureReport)));
  Places* places = report ? OpenPlaces(work, log.summary) : nullptr;
  if (!places) {
    if (report) HeapFree(GetProcessHeap(), 0, report);
    CloseLog(&log);
    ClosePlace(work);
    VirtualFree(work, 0, MEM_RELEASE);
    return;
  }
  ResetReport(report);
  if (log.summary.incompleteTail) AddFailure(report, kIncompleteLine, kIncomplete);

  unsigned long steps = log.summary.items + 3;
  HWND progress = OpenProgress(instance, appName, steps > 0x7FFFFFFFul ? 0x7FFFFFFF : int(steps));
  RemoveLoggedItems(&log, places->removal, progress, report);
  // The log goes through the handle it was read by; its name is still
  // needed.
  char done[kMessageCapacity];
  CopyText(done, sizeof done, appName);
  char path[kPathCapacity];
  StepProgress(progress, kLogFileName);
  if (!MarkForDeletion(log.file, 0) && JoinPathBounded(path, sizeof path, dir, kLogFileName)) {
    AddFailure(report, path, kInUse);
  }
  CloseLog(&log);
  StepProgress(progress, program);
  wchar_t programName[kLineCapacity];
  int converted = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, program, -1, programName,
                                      kLineCapacity);
  if ((self || converted <= 1 ||
       !RemoveFileIn(work->folder, programName, static_cast<size_t>(converted) - 1)) &&
      JoinPathBounded(path, sizeof path, dir, program)) {
    AddFailure(report, path, kInUse);
  }
  // A drive root is never removed, and that is no failure; nor is a
  // folder of the shell's (an install directory on the desktop).
  StepProgress(progress, dir);
  if (work->length > 2 && !IsShellFolder(places->shell, work->identity) &&
      !MarkForDeletion(work->folder.handle, 0)) {
    AddFailure(report, dir, self || !LastWasNotEmpty() ? kInUse : kNotEmpty);
  }
  ClosePlaces(places);
  ClosePlace(work);
  VirtualFree(work, 0, MEM_RELEASE);
  CloseProgress(progress);

  char caption[kMessageCapacity];
  CopyText(caption, sizeof caption, done);
  AppendText(done, sizeof done, kRemoved);
  char message[kMessageCapacity];
  ComposeReport(*report, done, message, sizeof message);
  ShowMessage(caption, message,
              MB_OK | (FailureCount(*report) ? MB_ICONWARNING : MB_ICONINFORMATION));
  HeapFree(GetProcessHeap(), 0, report);
}

// Started from the install directory: check, ask, hand over.
void RunFromInstallDirectory(HINSTANCE instance) {
  char ownPath[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
  char dir[kPathCapacity], program[kPathCapacity];
  if (length == 0 || length >= MAX_PATH || !SplitPath(ownPath, dir, program)) return;

  OpenLog log;
  Place* work = static_cast<Place*>(
      VirtualAlloc(nullptr, sizeof(Place), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!work) return;
  bool loaded = LoadOwnLog(dir, &log, work);
  if (loaded) {
    CloseLog(&log);
    ClosePlace(work);
  }
  VirtualFree(work, 0, MEM_RELEASE);
  if (!loaded) return;
  char appName[kPathCapacity];
  CopyText(appName, sizeof appName, ApplicationName(log.summary));
  int answer = MessageBoxA(nullptr, log.summary.name, appName, MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) return;
  if (StartTemporaryCopy(ownPath, dir, program)) return;
  RunRemoval(instance, dir, program, true);
}

// Started as the temporary copy.
void RunAsCopy(HINSTANCE instance, const RemovalArgs& args) {
  HANDLE parent = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(args.parent));
  // Until the first process has ended its file cannot be removed. A
  // handle value that is no process makes the wait fail at once.
  if (parent) {
    WaitForSingleObject(parent, kParentWaitMs);
    CloseHandle(parent);
  }
  RunRemoval(instance, args.dir, args.program, false);
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
  RestrictLibrarySearch();
  RemovalArgs args;
  if (ParseRemovalArgs(SkipProgramPath(GetCommandLineA()), &args)) {
    RunAsCopy(instance, args);
  } else {
    RunFromInstallDirectory(instance);
  }
  return 0;
}
