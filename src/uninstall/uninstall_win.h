// The Win32 parts of nep-uninstall, shared between its files.
#ifndef NEP_UNINSTALL_UNINSTALL_WIN_H
#define NEP_UNINSTALL_UNINSTALL_WIN_H

#include <windows.h>

#include "uninstall/failure_report.h"
#include "uninstall/nt_files_win.h"
#include "uninstall/removal_rules.h"
#include "uninstall/uninstall_log.h"

enum { kPathCapacity = 260 };  // an ANSI path: 259 characters and the terminator

// ---- progress (progress_win.cpp) ---------------------------------------
// A small window with a status line and a progress bar of `steps` steps;
// none when it cannot be made (the work goes on without it).
HWND OpenProgress(HINSTANCE instance, const char* title, int steps);
// Moves the bar one step with `item` as its text; both show at once for
// the first item and when the last paint is some time ago (pending
// messages then go through), else with a later one.
void StepProgress(HWND progress, const char* item);
// Lets pending messages through (and shows what is pending) when the
// last paint is some time ago: a long item (a large directory) keeps the
// window answering.
void KeepResponding(HWND progress);
// Shows the last item and step, whatever time it is.
void EndProgress(HWND progress);
void CloseProgress(HWND progress);
// Registers the window's classes ahead of OpenProgress (which does it
// too), so that the window opens at once when the removal starts.
bool PrepareProgress(HINSTANCE instance);

// ---- the log (uninstall_main_win.cpp) ----------------------------------
// The checked log, open for reading and shared for reading only, so that
// no one changes it between the checking pass and the removal passes.
struct OpenLog {
  HANDLE file;
  LogSummary summary;
};
// A pass's source over `log`'s file: rewinds it to its start.
bool RewindLog(OpenLog* log);
long ReadLogFile(void* source, char* buffer, size_t capacity);
// One pass's working memory (one at a time on the program's one thread).
LogLines* LogPass();

// ---- places (places_win.cpp) -------------------------------------------
// A log line's text, widened and resolved (kLineCapacity characters).
enum { kLineCapacity = 2048 };

// The text of a logged path (ANSI, as the installer passed it to the
// system) resolved as the system resolved it then: widened with the ANSI
// code page, then GetFullPathNameW. "X:" alone is the drive's root. Its
// length in `resolved`, or 0 when it is no drive path (IsResolvedDrivePath)
// or does not fit.
size_t ResolveLoggedPath(const char* text, wchar_t* resolved);

// A folder that the rules name (the install directory, the desktop, the
// Programs folder): its resolved text, held open for the whole removal,
// and its identity.
struct Place {
  bool known;
  wchar_t text[kLineCapacity];  // resolved, as FolderLength gives it
  size_t length;
  HeldFolder folder;
  FileIdentity identity;
  wchar_t heldPath[kHandlePathCapacity];  // folder.path
};
// Holds the folder of full path `path` (wide, resolved); `text` (may be
// the same) is the spelling that the log's lines start with. False, and
// `place` unknown, when it cannot be opened.
bool OpenPlace(const wchar_t* path, const wchar_t* text, Place* place);
void ClosePlace(Place* place);

// The shell's own folders and every folder that holds one, by their file
// ids: no directory line removes one of them. (A folder of another volume
// with the id of one of them is refused as well; nothing is allowed by a
// match here.)
enum { kMaxShellIdentities = 512 };
struct ShellIdentities {
  ULONGLONG list[kMaxShellIdentities];
  int count;
};
void FindShellIdentities(ShellIdentities* shell);
bool IsShellFolder(const ShellIdentities& shell, HANDLE folder);
// The shell's folder `folder` (a CSIDL), resolved, in `path`
// (kLineCapacity); false when the shell has none.
bool ShellFolderPath(int folder, wchar_t* path);

// ---- removal (removal_win.cpp) -----------------------------------------
// Where the log's lines may remove things.
struct RemovalPlaces {
  Place* work;      // the log's "Work" directory (held: the uninstaller's own)
  Place* desktop;   // the user's desktop folder
  Place* programs;  // the user's Start-menu Programs folder
  wchar_t appName[kLineCapacity];  // of the "Name" line, as the group folder is named on disk
  size_t appNameLength;
  const ShellIdentities* shell;
};

// Removes what `log` names, reporting every line it could not carry out
// or refused. Missing files, directories and keys count as removed.
void RemoveLoggedItems(OpenLog* log, const RemovalPlaces& places, HWND progress,
                       FailureReport* report);
// Removes the file `name` directly in `folder` by its handle; true when it
// is gone (or was never there).
bool RemoveFileIn(const HeldFolder& folder, const wchar_t* name, size_t length);
// Text `id` of the uninstaller's string table (package/product_texts.h):
// its messages and the reasons reported for what could not be removed.
const char* UninstallText(int id);
// Adds a wide path to the report, as the ANSI code page shows it.
void AddWideFailure(FailureReport* report, const wchar_t* path, size_t length, const char* why);

// ---- the temporary copy (temp_copy_win.cpp) ----------------------------
// Copies the running program to a new file of a fresh name in the
// temporary folder and starts it there with the removal command line
// (removal_args.h) for `dir` and `program`, and the inheritable event
// `go`. True when the copy runs; it deletes its own file when it ends.
bool StartTemporaryCopy(const char* ownPath, const char* dir, const char* program, HANDLE go);

#endif
