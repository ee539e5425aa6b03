// What the steps of the install run share: the progress view of dialog 101
// and the error rule. Win32.
#ifndef NEP_INSTALL_INSTALL_STEPS_H
#define NEP_INSTALL_INSTALL_STEPS_H

#include <windows.h>
#include <stdint.h>

#include "package/format.h"

// The three progress controls, looked up once by RunInstall, and the byte
// count of the file step over all files of the run.
struct ProgressView {
  HWND dialog;
  HWND bar;     // 1012
  HWND status;  // 1013: the running step's text
  HWND item;    // 1014: the entry being handled
  uint32_t byteCount;
};

// How a step ends: the run goes on, or the reason it stops. A step shows
// nothing itself: RunInstall turns the reason into its message once and
// then applies the error rule (what is open is closed, the message is
// shown, FinishSetup).
enum StepResult {
  kStepGoOn,
  // "Setup corrupted" (ReportCorruptSetup): an entry that is found but
  // cannot be fetched, a damaged payload, an unreadable chunk.
  kStepCorrupt,
  // "Error create file\n in " and installDir: a file, or a level its name
  // asks for, that cannot be created, or a log line not written whole.
  kStepCreateFailed,
  // The log's path and "\n do'not create!": the log cannot be created.
  kStepLogFailed,
  // "Error create Key\n in " and the subkey: the key cannot be created.
  kStepKeyFailed,
};

// One entry of the package, fetched when the holder is made and released
// when it goes out of scope, on every way out of a step. `payload` is
// nothing when the entry cannot be fetched: the entry parsers take that
// as damage (kEntryDamaged), so one check covers both.
struct HeldEntry {
  explicit HeldEntry(int32_t index);
  ~HeldEntry();
  HeldEntry(const HeldEntry&) = delete;  // one owner, one release
  HeldEntry& operator=(const HeldEntry&) = delete;

  const uint8_t* payload;
  uint32_t size;  // what the parser may read (EntryPayloadSize)
  int32_t index;
};

// The run holds the thread and lets no WM_PAINT through, so these paint
// what they change themselves: the status line and the bar's range at
// once, the item line and the bar's position at most every 40 ms (what is
// left unpainted is drawn with the next change, and at the latest when the
// step ends: PaintStepEnd). Each also lets the run look at its queue (at
// most every 250 ms, nothing taken off it) so that the dialog is never
// taken for one that hangs.
void SetStatusText(const ProgressView& view, const char* text);
void SetItemText(const ProgressView& view, const char* text);
void SetProgressRange(const ProgressView& view, uint32_t upper);  // 0 ... upper
void SetProgressPos(const ProgressView& view, uint32_t position);
// Paints what a step changed and left unpainted: called when each step
// ends, so that its last item and position always show.
void PaintStepEnd();
// Lets the run look at its queue (at most every 250 ms, nothing taken off
// it), so that messages other threads send are answered: for work that
// holds the thread long without touching the progress view.
void KeepAnswering();

// ---- the uninstall log (uninstall_log_win.cpp) ---------------------------

// Deletes and creates "UnInstall.log" in installDir into logFile. On
// kStepLogFailed, *path is the log's path for the message (the caller
// frees it with FreeText), or nothing when there was no memory for it.
StepResult CreateUninstallLog(char** path);
// Appends tag, blank, text, line feed to logFile, unbuffered. False when a
// write fails or falls short, when `text` is nothing (it could not be
// made) or no log is open: the run then stops with kStepCreateFailed.
bool WriteLogLine(EntryTag tag, const char* text);
// WriteLogLine with the text "%s\%s" of `dir` and `name`, built whole;
// false also when there is no memory for the text.
bool WriteJoinedLogLine(EntryTag tag, const char* dir, const char* name);
// One "DelD" line per "DelD" entry, then one "DelF" line per "DelF"
// entry, each installDir\string.
StepResult WriteRemovalLines();
// Closes logFile if open; sets it back to -1.
void CloseUninstallLog();

// ---- what is made below installDir (dest_tree_win.cpp) --------------------

// Opens installDir, as the system resolves it, for what the run makes
// below it; false when it cannot be opened as a directory. Closes a tree
// that is still open first.
bool OpenDestinationTree();
// Closes every level that the tree holds open; does nothing when it holds
// none.
void CloseDestinationTree();
// The directory `path` (installDir, a backslash and levels of a name, as
// the ANSI functions would be given it), created when it does not exist.
// False when it cannot be created, exists as a file, is a link (a reparse
// point, never followed) or lies below one, or resolves outside installDir.
bool EnsureLevelBelowDestination(const char* path);
// A new, empty file at `path`, shared as `share` (FILE_SHARE_* bits): what
// stood at that name is deleted first (a link itself, never its target).
// Its levels must exist and be no links, as EnsureLevelBelowDestination
// checks them. INVALID_HANDLE_VALUE when the file cannot be created.
HANDLE CreateFileBelowDestination(const char* path, DWORD share);

// ---- file extraction (file_step_win.cpp) --------------------------------

// Every "Copy" entry into its file below installDir.
StepResult RunFileStep(ProgressView* view);

// Creates the missing directory levels of `name` below installDir (each
// level up to a backslash, from the top down; double-byte characters
// whole) and the file itself (what stands in its place deleted first; new
// and empty, read-write), through the destination tree. The handle, or
// INVALID_HANDLE_VALUE when a level or the file cannot be created, a level
// is a link, or the full path does not fit in 260 bytes.
HANDLE CreateOutputFile(const char* name);

// ---- shortcuts (shortcut_step_win.cpp) -----------------------------------

// The Start-menu group and, when placeOnDesktop is set, the desktop links.
// A link that cannot be saved is passed over; a damaged "Grup" or "Desk"
// entry stops the run (kStepCorrupt), and so does a log line that cannot
// be written (kStepCreateFailed).
StepResult RunShortcutSteps(const ProgressView& view);

// ---- the registry key (registry_step_win.cpp) ----------------------------

// The first "root" entry's key and its REG_SZ values. Stops the run when
// the key cannot be created (kStepKeyFailed: *subkey is a copy of the
// subkey for the message, freed by the caller with FreeText, or nothing
// when there was no memory for it) or an entry is damaged.
StepResult RunRegistryStep(const ProgressView& view, char** subkey);

#endif
