// The destination rule and the level-by-level preparation of the
// destination directory, run by "Next" before anything is installed.
#ifndef NEP_UI_INSTALL_DIR_H
#define NEP_UI_INSTALL_DIR_H

#include <stddef.h>

enum { kPathSize = 260 };  // 259 characters and the terminator

// Makes `installDir` absolute: a text holding a colon anywhere is kept;
// any other is joined to `setupDir` (which ends with a backslash) with
// nothing between them; an empty one becomes `setupDir` without its
// trailing backslash. Yields false, leaving `installDir` unchanged, when
// the joined text would not fit in kPathSize bytes.
bool ApplyDestinationRule(char* installDir, const char* setupDir);

// What the level walk does with each level: makes sure the directory
// exists (creating it when missing), and reports one that could not be
// created.
struct LevelActions {
  bool (*ensure)(const char* level);
  void (*report)(const char* level);
};

// Walks `path` (kPathSize bytes) level by level: spaces in front of each
// separator and of the end are removed, and every level after the first
// three input positions that does not exist is created, from the top down.
// True: every level exists and `path` holds the tidied text. False: a level
// could not be created, the failure has been reported and `path` is
// unchanged.
bool PrepareLevels(char* path, const LevelActions& actions);

// PrepareLevels on the file system (install_dir_win.cpp): a missing level
// is created with CreateDirectoryA, and a failure is shown as the level
// followed by " - Error Create" in a message box captioned "Directory".
bool PrepareInstallDir(char* path);

#endif
