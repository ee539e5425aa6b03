// The Win32 parts of nep-uninstall, shared between its files.
#ifndef NEP_UNINSTALL_UNINSTALL_WIN_H
#define NEP_UNINSTALL_UNINSTALL_WIN_H

#include <windows.h>

#include "uninstall/failure_report.h"
#include "uninstall/removal_rules.h"
#include "uninstall/uninstall_log.h"

// The code page's lead-byte test (IsDBCSLeadByte) for the removal rules
// (shell_folders_win.cpp).
bool AnsiLeadByte(unsigned char byte);

// ---- progress (progress_win.cpp) ---------------------------------------
// A small window with a status line and a progress bar of `steps` steps;
// none when it cannot be made (the work goes on without it).
HWND OpenProgress(HINSTANCE instance, const char* title, int steps);
// Shows `item` and moves the bar one step; lets pending messages through.
void StepProgress(HWND progress, const char* item);
void CloseProgress(HWND progress);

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

// ---- the shell's folders (shell_folders_win.cpp) ------------------------
// The canonical path of the shell's folder `folder` (a CSIDL), or the
// empty text when the shell has none; kPathCapacity bytes.
void SpecialFolder(int folder, char* canonical);
// Every folder of the shell that no directory line may remove, nor a
// directory holding one (RemovalPlaces::shellFolders).
enum { kShellFolderCount = 33 };
struct ShellFolders {
  char paths[kShellFolderCount][kPathCapacity];
  const char* list[kShellFolderCount];
};
void FindShellFolders(ShellFolders* folders);

// ---- removal (removal_win.cpp) -----------------------------------------
// Removes what `log` names, with `places` canonical, reporting every
// line it could not carry out or refused. Missing files, directories and
// keys count as removed.
void RemoveLoggedItems(OpenLog* log, const RemovalPlaces& places, HWND progress,
                       FailureReport* report);
// Removes one file, clearing its read-only attribute first when needed.
// True when it is gone (or was never there).
bool RemoveFile(const char* path);
// The reason reported for a file or directory that could not be removed.
extern const char kInUse[];

// ---- the temporary copy (temp_copy_win.cpp) ----------------------------
// Copies the running program to a new file of a fresh name in the
// temporary folder and starts it there with the removal command line
// (removal_args.h) for `dir` and `program`. True when the copy runs; it
// deletes its own file when it ends.
bool StartTemporaryCopy(const char* ownPath, const char* dir, const char* program);

#endif
