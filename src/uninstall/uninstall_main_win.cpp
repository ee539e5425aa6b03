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

#include "common/ansi_names.h"
#include "common/bounded_text.h"
#include "common/path_text.h"
#include "common/system_api.h"
#include "package/format.h"
#include "package/product_texts.h"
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

enum { kParentWaitMs = 60000, kMessageCapacity = kReportCapacity + 512 };

LogLines logPass;

}  // namespace

LogLines* LogPass() { return &logPass; }

namespace {

// Each text once loaded, in .bss.
char loadedTexts[NEP_UNINSTALLER_TEXT_COUNT][kProductTextSize];

}  // namespace

const char* UninstallText(int id) {
  return OwnText(&loadedTexts[0][0], kProductTextSize, NEP_UNINSTALLER_TEXT_COUNT, id);
}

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
LogParseResult OpenAndCheckLog(const Place& dir, bool forDeletion, OpenLog* log,
                               bool* readable) {
  *readable = false;
  // Shared for reading only: no one writes, renames or deletes it while
  // it is open, so every pass reads the bytes that were checked. Opened
  // in the held folder, never through a link.
  HANDLE file = OpenFileForReading(dir.folder, kLogFileNameW, kLogFileNameLength, forDeletion);
  log->file = file ? file : INVALID_HANDLE_VALUE;
  if (!file) return kLogUnreadable;
  *readable = true;
  LogParseResult result = CheckUninstallLog(LogPass(), ReadLogFile, log, &log->summary);
  if (result != kLogParsed) CloseLog(log);
  return result;
}

// Why a log cannot be used: the message and its caption, shown when it
// is time (the copy shows it only once the user has said "Yes").
struct Refusal {
  char caption[kMessageCapacity];
  char text[kMessageCapacity];
};

void ShowRefusal(const Refusal& refusal) {
  ShowMessage(refusal.caption, refusal.text, MB_OK | MB_ICONERROR);
}

// The log of the directory `dir` (ANSI, as the program's path gives it),
// read and checked: its "Work" line must name that same directory, by
// identity (another spelling of it is the same directory). Returns false,
// with `refusal` filled in, when it cannot be used. On true `log` is open
// (CloseLog), for deletion too when `forDeletion`, and `work` holds the
// directory, with the "Work" line's resolved text, the spelling its other
// lines start with (ClosePlace).
bool LoadOwnLog(const char* dir, bool forDeletion, OpenLog* log, Place* work, Refusal* refusal) {
  CopyText(refusal->caption, sizeof refusal->caption, UninstallText(NEP_UTEXT_CAPTION));
  CopyText(refusal->text, sizeof refusal->text, dir);
  wchar_t resolved[kLineCapacity];
  bool readable = false;
  LogParseResult parsed = kLogUnreadable;
  if (LoadNtFiles() && ResolveLoggedPath(dir, resolved) && OpenPlace(resolved, resolved, work)) {
    parsed = OpenAndCheckLog(*work, forDeletion, log, &readable);
  }
  if (parsed != kLogParsed) {
    ClosePlace(work);
    AppendText(refusal->text, sizeof refusal->text, readable ? UninstallText(NEP_UTEXT_LOG_DAMAGED) : UninstallText(NEP_UTEXT_LOG_UNREADABLE));
    return false;
  }
  wchar_t workText[kLineCapacity];
  FileIdentity identity;
  if (!ResolveLoggedPath(log->summary.work, workText) ||
      !IdentityOfPath(workText, &identity) || !SameIdentity(identity, work->identity)) {
    CopyText(refusal->caption, sizeof refusal->caption, ApplicationName(log->summary));
    AppendText(refusal->text, sizeof refusal->text, UninstallText(NEP_UTEXT_LOG_FOREIGN));
    AppendText(refusal->text, sizeof refusal->text, log->summary.work);
    AppendText(refusal->text, sizeof refusal->text, UninstallText(NEP_UTEXT_NOTHING_REMOVED));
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
  for (const char* at = NextBackslash(path); at; at = NextBackslash(at + 1)) last = at;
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
  size_t length = converted > 0 ? static_cast<size_t>(converted) - 1 : 0;
  // The group folder's line is resolved as the system made the folder:
  // "Acme Inc." is the folder "Acme Inc". The name it is compared with
  // drops its trailing dots and blanks the same way.
  while (length > 0 && (removal.appName[length - 1] == L'.' || removal.appName[length - 1] == L' ')) {
    --length;
  }
  removal.appName[length] = 0;
  removal.appNameLength = length;
  return places;
}

void ClosePlaces(Places* places) {
  ClosePlace(&places->desktop);
  ClosePlace(&places->programs);
  VirtualFree(places, 0, MEM_RELEASE);
}

// What an install directory that stays because it is not empty still
// holds, so that the user knows what stayed (what the log does not name,
// or what could not be removed and is listed above): its first names, each
// on a line of its own below the directory's, indented, and how many more
// (the report's own "... and N more"). Names only, in no language.
enum { kNamesShown = 3 };
const char kHeldIndent[] = "  ";
struct HeldNames {
  FailureReport* report;
  unsigned count;
};

void AddHeldName(void* context, const wchar_t* name, size_t length, DWORD) {
  HeldNames* held = static_cast<HeldNames*>(context);
  if (++held->count > kNamesShown) return;
  char ansi[kPathCapacity];
  // No best fit: a full-width "C:\" must not read as a drive's root.
  int converted = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name,
                                      static_cast<int>(length), ansi, kPathCapacity - 1, nullptr,
                                      nullptr);
  ansi[converted > 0 ? converted : 0] = 0;
  // A name is one line of the message, whatever it holds.
  for (char* at = ansi; *at; ++at) {
    if (static_cast<unsigned char>(*at) < 0x20) *at = '?';
  }
  AddFailure(held->report, kHeldIndent, ansi);
}

void ReportHeldNames(HANDLE folder, FailureReport* report) {
  HeldNames held = {report, 0};
  ULONGLONG listing[512];  // 4 KB, aligned as the listing's records are
  if (!ListFolder(folder, listing, sizeof listing, AddHeldName, &held) ||
      held.count <= kNamesShown) {
    return;
  }
  char number[kDecimalTextSize];
  DecimalText(held.count - kNamesShown, number);
  char line[kMessageCapacity];
  FillTextValue(line, sizeof line, UninstallText(NEP_UTEXT_MORE), number);
  size_t length = strlen(line);
  if (length > 0 && line[length - 1] == '\n') line[length - 1] = 0;  // AddFailure ends the line
  AddFailure(report, kHeldIndent, line);
}

// Makes the system directory the current one, so that the install
// directory is not.
void LeaveForSystemDirectory() {
  char systemDir[MAX_PATH];
  UINT systemLength = GetSystemDirectoryA(systemDir, MAX_PATH);
  if (systemLength > 0 && systemLength < MAX_PATH) SetCurrentDirectoryA(systemDir);
}

// One removal, for the log of a directory: everything it needs is made
// ready first (the log read and checked, the places held, the libraries
// loaded), so that the removal starts the moment the user has said "Yes".
struct Removal {
  OpenLog log;
  Place* work;
  Places* places;
  FailureReport* report;
  bool ready;
  Refusal refusal;  // when not ready: why not, empty when nothing is known
  bool refused;
};

void ReleaseRemoval(Removal* removal) {
  if (removal->places) ClosePlaces(removal->places);
  removal->places = nullptr;
  if (removal->work) {
    ClosePlace(removal->work);
    VirtualFree(removal->work, 0, MEM_RELEASE);
  }
  removal->work = nullptr;
  if (removal->report) HeapFree(GetProcessHeap(), 0, removal->report);
  removal->report = nullptr;
  CloseLog(&removal->log);
}

// Makes the removal of the log of `dir` ready; false (with
// removal->refused when the log is refused) when it cannot be.
bool PrepareRemoval(HINSTANCE instance, const char* dir, Removal* removal) {
  removal->log.file = INVALID_HANDLE_VALUE;
  removal->places = nullptr;
  removal->report = nullptr;
  removal->ready = false;
  removal->refused = false;
  removal->work = static_cast<Place*>(
      VirtualAlloc(nullptr, sizeof(Place), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!removal->work) return false;
  if (!LoadOwnLog(dir, true, &removal->log, removal->work, &removal->refusal)) {
    VirtualFree(removal->work, 0, MEM_RELEASE);
    removal->work = nullptr;
    removal->refused = true;
    return false;
  }
  // The install directory must not be anyone's current directory here.
  LeaveForSystemDirectory();
  removal->report =
      static_cast<FailureReport*>(HeapAlloc(GetProcessHeap(), 0, sizeof(FailureReport)));
  if (removal->report) removal->places = OpenPlaces(removal->work, removal->log.summary);
  if (!removal->places) {
    ReleaseRemoval(removal);
    return false;
  }
  PrepareProgress(instance);
  removal->ready = true;
  return true;
}

// After the logged items: the log, through the handle it was read by,
// then the uninstaller's own file, each reported when it stays. `parent`,
// when given, is waited for first: until it has ended, its file
// cannot be removed.
void RemoveLogAndProgram(const char* dir, const char* program, bool self, HANDLE parent,
                         Removal* removal, HWND progress) {
  FailureReport* report = removal->report;
  char path[kPathCapacity];
  StepProgress(progress, kLogFileName);
  if (!MarkForDeletion(removal->log.file, 0) &&
      JoinPathBounded(path, sizeof path, dir, kLogFileName)) {
    AddFailure(report, path, UninstallText(NEP_UTEXT_IN_USE));
  }
  CloseLog(&removal->log);
  // A handle value that is no process makes the wait fail at once.
  if (parent) WaitForSingleObject(parent, kParentWaitMs);
  StepProgress(progress, program);
  wchar_t programName[kLineCapacity];
  int converted = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, program, -1, programName,
                                      kLineCapacity);
  if ((self || converted <= 1 ||
       !RemoveFileIn(removal->work->folder, programName, static_cast<size_t>(converted) - 1)) &&
      JoinPathBounded(path, sizeof path, dir, program)) {
    AddFailure(report, path, UninstallText(NEP_UTEXT_IN_USE));
  }
}

// Marks the install directory itself for deletion; it goes when its
// handle closes. A drive root is never removed, and that is no failure;
// nor is a folder of the shell's (an install directory on the desktop).
void MarkInstallDirectory(const char* dir, bool self, Removal* removal, HWND progress) {
  Place* work = removal->work;
  FailureReport* report = removal->report;
  StepProgress(progress, dir);
  if (work->length > 2 && !IsShellFolder(removal->places->shell, work->folder.handle) &&
      !MarkForDeletion(work->folder.handle, 0)) {
    if (self || !LastWasNotEmpty()) {
      AddFailure(report, dir, UninstallText(NEP_UTEXT_IN_USE));
    } else {
      AddFailure(report, dir, UninstallText(NEP_UTEXT_NOT_EMPTY));
      ReportHeldNames(work->folder.handle, report);
    }
  }
}

// The last message, over the full bar: removed, or what stays and why.
void ShowOutcome(const FailureReport& report, const char* caption) {
  char done[kMessageCapacity];
  FillTextValue(done, sizeof done, UninstallText(NEP_UTEXT_REMOVED), caption);
  char message[kMessageCapacity];
  ComposeReport(report, done, UninstallText(NEP_UTEXT_COULD_NOT_REMOVE),
                UninstallText(NEP_UTEXT_MORE), message, sizeof message);
  ShowMessage(caption, message,
              MB_OK | (FailureCount(report) ? MB_ICONWARNING : MB_ICONINFORMATION));
}

// Carries out a ready removal. `program`: the uninstaller's file name in
// `dir`; `self`: true when that file is this very process (no copy could
// be started), which then stays, reported; `parent`, when given, the
// process whose file it is, waited for before the file is removed.
void CarryOut(HINSTANCE instance, const char* dir, const char* program, bool self,
              HANDLE parent, Removal* removal) {
  OpenLog& log = removal->log;
  FailureReport* report = removal->report;
  const char* appName = ApplicationName(log.summary);
  ResetReport(report);
  if (log.summary.incompleteTail) {
    AddFailure(report, UninstallText(NEP_UTEXT_LAST_LINE), UninstallText(NEP_UTEXT_INCOMPLETE));
  }

  unsigned long steps = log.summary.items + 3;
  HWND progress = OpenProgress(instance, appName, steps > 0x7FFFFFFFul ? 0x7FFFFFFF : int(steps));
  RemoveLoggedItems(&log, removal->places->removal, progress, report);
  RemoveLogAndProgram(dir, program, self, parent, removal, progress);
  MarkInstallDirectory(dir, self, removal, progress);
  char caption[kMessageCapacity];
  CopyText(caption, sizeof caption, appName);
  // Closing the install directory's handle removes it (it was marked).
  ClosePlaces(removal->places);
  removal->places = nullptr;
  ClosePlace(removal->work);
  VirtualFree(removal->work, 0, MEM_RELEASE);
  removal->work = nullptr;
  EndProgress(progress);
  ShowOutcome(*report, caption);
  // The window goes after the message (under Wine a visible window that
  // is hidden waits for a window manager).
  CloseProgress(progress);
  ReleaseRemoval(removal);
}

// The question, "Remove <name>" with Yes and No. When a copy waits for
// the answer (`go`), "Yes" sets the event and ends this process at once:
// the copy starts removing, and this process has nothing left to do (its
// file can go only once it has ended; under Wine a box that is hidden
// first waits up to two seconds for a window manager).
HANDLE questionGo = nullptr;
HHOOK questionHook = nullptr;
WNDPROC questionProc = nullptr;

LRESULT CALLBACK AnswerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_COMMAND && LOWORD(wParam) == IDYES && questionGo && SetEvent(questionGo)) {
    ExitProcess(0);
  }
  return CallWindowProcA(questionProc, window, message, wParam, lParam);
}

// Takes the question's box over as it is activated.
LRESULT CALLBACK WatchQuestion(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HCBT_ACTIVATE && !questionProc) {
    HWND box = reinterpret_cast<HWND>(wParam);
    questionProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(box, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(AnswerProc)));
  }
  return CallNextHookEx(questionHook, code, wParam, lParam);
}

int Ask(const char* question, const char* caption, HANDLE go) {
  questionGo = go;
  questionHook = go ? SetWindowsHookExA(WH_CBT, WatchQuestion, nullptr, GetCurrentThreadId())
                    : nullptr;
  int answer = MessageBoxA(nullptr, question, caption, MB_YESNO | MB_ICONQUESTION);
  if (questionHook) UnhookWindowsHookEx(questionHook);
  questionHook = nullptr;
  // "Yes" with a copy that could not be told: this process removes.
  if (answer == IDYES && go) SetEvent(go);
  return answer;
}

// Started from the install directory: check, start the copy, ask.
void RunFromInstallDirectory(HINSTANCE instance) {
  char ownPath[MAX_PATH];
  DWORD length = GetModuleFileNameA(nullptr, ownPath, MAX_PATH);
  char dir[kPathCapacity], program[kPathCapacity];
  if (length == 0 || length >= MAX_PATH || !SplitPath(ownPath, dir, program)) return;

  // A process's current directory cannot be deleted (nor opened for
  // deletion) while it is one: the copy holds the install directory from
  // now on, so this process leaves it first.
  LeaveForSystemDirectory();
  // The copy starts first and makes itself ready while this process reads
  // the log and asks; it removes nothing unless `go` is set, and ends
  // when this process ends without it.
  SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
  HANDLE go = CreateEventA(&inherit, TRUE, FALSE, nullptr);
  bool copied = go && StartTemporaryCopy(ownPath, dir, program, go);
  OpenLog log;
  Refusal refusal;
  Place* work = static_cast<Place*>(
      VirtualAlloc(nullptr, sizeof(Place), MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  bool loaded = work && LoadOwnLog(dir, false, &log, work, &refusal);
  if (loaded) {
    CloseLog(&log);
    ClosePlace(work);
  }
  if (work) VirtualFree(work, 0, MEM_RELEASE);
  if (!loaded) {
    if (work) ShowRefusal(refusal);
    if (go) CloseHandle(go);
    return;
  }
  char appName[kPathCapacity];
  CopyText(appName, sizeof appName, ApplicationName(log.summary));
  char question[kMessageCapacity];
  FillTextValue(question, sizeof question, UninstallText(NEP_UTEXT_QUESTION), appName);
  int answer = Ask(question, appName, copied ? go : nullptr);
  if (go) CloseHandle(go);
  if (answer != IDYES || copied) return;
  Removal removal;
  if (PrepareRemoval(instance, dir, &removal)) {
    CarryOut(instance, dir, program, true, nullptr, &removal);
  } else if (removal.refused) {
    ShowRefusal(removal.refusal);
  }
}

// Started as the temporary copy: made ready, then waits for the answer.
void RunAsCopy(HINSTANCE instance, const RemovalArgs& args) {
  HANDLE parent = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(args.parent));
  HANDLE go = reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(args.go));
  Removal removal;
  bool ready = PrepareRemoval(instance, args.dir, &removal);
  // "Yes" sets the event; "No" ends the first process without it. A
  // handle value that is no event or process makes the wait fail: nothing
  // is removed then.
  HANDLE both[2] = {go, parent};
  DWORD woken = go && parent ? WaitForMultipleObjects(2, both, FALSE, INFINITE) : WAIT_FAILED;
  bool yes = woken != WAIT_FAILED && WaitForSingleObject(go, 0) == WAIT_OBJECT_0;
  if (go) CloseHandle(go);
  if (yes && ready) {
    CarryOut(instance, args.dir, args.program, false, parent, &removal);
  } else if (ready) {
    ReleaseRemoval(&removal);
  } else if (yes && removal.refused) {
    ShowRefusal(removal.refusal);
  }
  if (parent) CloseHandle(parent);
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
