// The destination rule and the level-by-level preparation of the
// destination directory, run by "Next" before anything is installed.
#ifndef NEP_UI_INSTALL_DIR_H
#define NEP_UI_INSTALL_DIR_H

#include <stddef.h>

#include "package/code_pages.h"

enum { kPathSize = 260 };  // 259 characters and the terminator

// Makes `installDir` absolute: a text holding a colon anywhere is kept;
// any other is joined to `setupDir` (which ends with a backslash) with
// nothing between them; an empty one becomes `setupDir` without its
// trailing backslash. Returns false, leaving `installDir` unchanged, when
// the joined text would not fit in kPathSize bytes.
bool ApplyDestinationRule(char* installDir, const char* setupDir);

// What the level walk does with each level: makes sure the directory
// exists (creating it when missing), and reports one that could not be
// created. `isLead` tells the double-byte characters of the code page the
// path is in (none: a single-byte one).
struct LevelActions {
  bool (*ensure)(const char* level);
  void (*report)(const char* level);
  LeadByteTest isLead;
};

// Walks `path` (kPathSize bytes) level by level: spaces in front of each
// separator and of the end are removed, and every level after the first
// three input positions that does not exist is created, from the top down.
// A double-byte character is one character: its second byte is never a
// separator, even when it is 0x5C, so no level ends inside a character.
// True: every level exists and `path` holds the tidied text. False: a level
// could not be created, the failure has been reported and `path` is
// unchanged.
bool PrepareLevels(char* path, const LevelActions& actions);

// PrepareLevels on the file system (install_dir_win.cpp), in the system's
// code page: a missing level is created with CreateDirectoryA, and a
// failure is shown as the level followed by " - Error Create" in a message
// box captioned "Directory". Whatever the text holds is the file system's
// to take or refuse.
bool PrepareInstallDir(char* path);

#endif
