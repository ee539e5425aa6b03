// The Win32 parts of nep-uninstall, shared between its files.
#ifndef NEP_UNINSTALL_UNINSTALL_WIN_H
#define NEP_UNINSTALL_UNINSTALL_WIN_H

#include <windows.h>

#include "uninstall/failure_report.h"
#include "uninstall/removal_rules.h"
#include "uninstall/uninstall_log.h"

extern const char kLogFileName[];  // "UnInstall.log"

// The code page's lead-byte test (IsDBCSLeadByte) for the removal rules.
bool AnsiLeadByte(unsigned char byte);

// ---- progress (progress_win.cpp) ---------------------------------------
// A small window with a status line and a progress bar of `steps` steps;
// none when it cannot be made (the work goes on without it).
HWND OpenProgress(HINSTANCE instance, const char* title, int steps);
// Shows `item` and moves the bar one step; lets pending messages through.
void StepProgress(HWND progress, const char* item);
void CloseProgress(HWND progress);

// ---- removal (removal_win.cpp) -----------------------------------------
// Removes what `log` names, with `places` canonical, reporting every
// line it could not carry out or refused. Missing files, directories and
// keys count as removed.
void RemoveLoggedItems(const UninstallLog& log, const RemovalPlaces& places, HWND progress,
                       FailureReport* report);
// Removes one file, clearing its read-only attribute first when needed.
// True when it is gone (or was never there).
bool RemoveFile(const char* path);

// ---- the temporary copy (temp_copy_win.cpp) ----------------------------
// Copies the running program to a new file of a fresh name in the
// temporary folder and starts it there with the removal command line
// (removal_args.h) for `dir` and `program`. True when the copy runs; it
// deletes its own file when it ends.
bool StartTemporaryCopy(const char* ownPath, const char* dir, const char* program);

#endif
