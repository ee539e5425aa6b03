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

// `dir` + a backslash + kLogFileName opened and checked whole.
// `readable`: the file could be opened. On kLogParsed `log` holds the
// open file (CloseLog); otherwise nothing.
LogParseResult OpenAndCheckLog(const char* dir, OpenLog* log, bool* readable) {
  *readable = false;
  log->file = INVALID_HANDLE_VALUE;
  char path[kPathCapacity];
  if (!JoinPathBounded(path, sizeof path, dir, kLogFileName)) return kLogUnreadable;
  // Shared for reading only: no one writes, renames or deletes it while
  // it is open, so every pass reads the bytes that were checked.
  log->file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                          FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (log->file == INVALID_HANDLE_VALUE) return kLogUnreadable;
  *readable = true;
  LogParseResult result =
      CheckUninstallLog(LogPass(), ReadLogFile, log, AnsiLeadByte, &log->summary);
  if (result != kLogParsed) CloseLog(log);
  return result;
}

// Both paths name one directory: the same canonical text, or the same
// file-system object (another spelling: case, short names).
bool SameDirectory(const char* a, const char* b) {
  if (SamePath(a, b, AnsiLeadByte)) return true;
  HANDLE first = CreateFileA(a, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                             nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  HANDLE second = CreateFileA(b, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  bool same = false;
  BY_HANDLE_FILE_INFORMATION infoA, infoB;
  if (first != INVALID_HANDLE_VALUE && second != INVALID_HANDLE_VALUE &&
      GetFileInformationByHandle(first, &infoA) && GetFileInformationByHandle(second, &infoB)) {
    same = infoA.dwVolumeSerialNumber == infoB.dwVolumeSerialNumber &&
           infoA.nFileIndexHigh == infoB.nFileIndexHigh &&
           infoA.nFileIndexLow == infoB.nFileIndexLow &&
           (infoA.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
  }
  if (second != INVALID_HANDLE_VALUE) CloseHandle(second);
  if (first != INVALID_HANDLE_VALUE) CloseHandle(first);
  return same;
}


// The log of `dir`, read and checked against `dir`; shows why not and
// yields false when it cannot be used. `canonicalDir` gets `dir`'s
// canonical form, `canonicalWork` (when not none) the "Work" line's: the
// same directory, in the spelling that the log's other lines start with.
// On true `log` is open (CloseLog).
bool LoadOwnLog(const char* dir, OpenLog* log, char* canonicalDir, char* canonicalWork) {
  bool readable = false;
  LogParseResult parsed = OpenAndCheckLog(dir, log, &readable);
  char message[kMessageCapacity];
  CopyText(message, sizeof message, dir);
  if (parsed != kLogParsed) {
    AppendText(message, sizeof message, readable ? kBadLog : kNoLog);
    ShowMessage(kCaption, message, MB_OK | MB_ICONERROR);
    return false;
  }
  char work[kPathCapacity];
  if (!CanonicalPath(dir, canonicalDir, kPathCapacity, AnsiLeadByte) ||
      !CanonicalPath(log->summary.work, work, sizeof work, AnsiLeadByte) ||
      !SameDirectory(work, canonicalDir)) {
    AppendText(message, sizeof message, kForeignLog);
    AppendText(message, sizeof message, log->summary.work);
    AppendText(message, sizeof message, kNothingRemoved);
    ShowMessage(ApplicationName(log->summary), message, MB_OK | MB_ICONERROR);
    CloseLog(log);
    return false;
  }
  if (canonicalWork) CopyText(canonicalWork, kPathCapacity, work);
  return true;
}

// The directory and the file name of `path`, split at its last backslash
// (not a second byte of a character); a drive root gives "X:".
bool SplitPath(const char* path, char* dir, char* name) {
  if (!CopyText(dir, kPathCapacity, path) || !ParentPath(dir, AnsiLeadByte) || !dir[0]) {
    return false;
  }
  return CopyText(name, kPathCapacity, path + strlen(dir) + 1) && name[0] != '\0';
}


// The whole removal, for the log of `dir`. `program`: the uninstaller's
// file name in `dir`; `self`: true when that file is this very process
// (no copy could be started), which then stays, reported.
void RunRemoval(HINSTANCE instance, const char* dir, const char* program, bool self) {
  OpenLog log;
  char canonicalDir[kPathCapacity], canonicalWork[kPathCapacity];
  if (!LoadOwnLog(dir, &log, canonicalDir, canonicalWork)) return;
  const char* appName = ApplicationName(log.summary);

  // The install directory must not be anyone's current directory here.
  char systemDir[MAX_PATH];
  UINT systemLength = GetSystemDirectoryA(systemDir, MAX_PATH);
  if (systemLength > 0 && systemLength < MAX_PATH) SetCurrentDirectoryA(systemDir);

  FailureReport* report =
      static_cast<FailureReport*>(HeapAlloc(GetProcessHeap(), 0, sizeof(FailureReport)));
  ShellFolders* shell =
      static_cast<ShellFolders*>(HeapAlloc(GetProcessHeap(), 0, sizeof(ShellFolders)));
  if (!report || !shell) {
    if (report) HeapFree(GetProcessHeap(), 0, report);
    if (shell) HeapFree(GetProcessHeap(), 0, shell);
    CloseLog(&log);
    return;
  }
  char desktop[kPathCapacity], programs[kPathCapacity];
  SpecialFolder(CSIDL_DESKTOPDIRECTORY, desktop);
  SpecialFolder(CSIDL_PROGRAMS, programs);
  FindShellFolders(shell);
  RemovalPlaces places = {canonicalWork, desktop,     programs,
                          appName,       shell->list, kShellFolderCount};
  ResetReport(report);
  if (log.summary.incompleteTail) AddFailure(report, kIncompleteLine, kIncomplete);

  unsigned long steps = log.summary.items + 3;
  HWND progress = OpenProgress(instance, appName, steps > 0x7FFFFFFFul ? 0x7FFFFFFF : int(steps));
  RemoveLoggedItems(&log, places, progress, report);
  // The log is closed before it is removed; its name is still needed.
  char done[kMessageCapacity];
  CopyText(done, sizeof done, appName);
  CloseLog(&log);

  char path[kPathCapacity];
  StepProgress(progress, kLogFileName);
  if (JoinPathBounded(path, sizeof path, canonicalDir, kLogFileName) && !RemoveFile(path)) {
    AddFailure(report, path, kInUse);
  }
  StepProgress(progress, program);
  if (JoinPathBounded(path, sizeof path, canonicalDir, program) &&
      (self || !RemoveFile(path))) {
    AddFailure(report, path, kInUse);
  }
  // A drive root ("X:") is never removed, and that is no failure.
  StepProgress(progress, canonicalDir);
  if (strlen(canonicalDir) > 2 && !RemoveDirectoryA(canonicalDir) &&
      GetFileAttributesA(canonicalDir) != INVALID_FILE_ATTRIBUTES) {
    AddFailure(report, canonicalDir, self ? kInUse : kNotEmpty);
  }
  CloseProgress(progress);

  char caption[kMessageCapacity];
  CopyText(caption, sizeof caption, done);
  AppendText(done, sizeof done, kRemoved);
  char message[kMessageCapacity];
  ComposeReport(*report, done, message, sizeof message);
  ShowMessage(caption, message,
              MB_OK | (FailureCount(*report) ? MB_ICONWARNING : MB_ICONINFORMATION));
  HeapFree(GetProcessHeap(), 0, shell);
  HeapFree(GetProcessHeap(), 0, report);
}

// Started from the install directory: check, ask, hand over.
void RunFromInstallDirectory(HINSTANCE instance) {
  char ownPath[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
  char dir[kPathCapacity], program[kPathCapacity];
  if (length == 0 || length >= MAX_PATH || !SplitPath(ownPath, dir, program)) return;

  OpenLog log;
  char canonicalDir[kPathCapacity];
  if (!LoadOwnLog(dir, &log, canonicalDir, nullptr)) return;
  CloseLog(&log);
  char appName[kPathCapacity];
  CopyText(appName, sizeof appName, ApplicationName(log.summary));
  int answer = MessageBoxA(nullptr, log.summary.name, appName, MB_YESNO | MB_ICONQUESTION);
  if (answer != IDYES) return;
  if (StartTemporaryCopy(ownPath, canonicalDir, program)) return;
  RunRemoval(instance, canonicalDir, program, true);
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
