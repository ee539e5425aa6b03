// What the uninstaller may remove, as far as texts decide it. Portable:
// no Win32, so that every rule is tested and fuzzed natively.
//
// A logged path is first resolved as the installer's ANSI calls resolved
// it (GetFullPathNameW: runs of separators as one, "." and ".." levels
// taken away, a level's trailing dot, the last level's trailing dots and
// blanks dropped). The result is judged here as a text; where it lies is
// then decided by the identity of folders (volume and file id), never by
// comparing texts (removal_win.cpp):
// - "DelF" removes a file below the "Work" directory, or a shortcut
//   (".lnk") directly in the user's desktop folder;
// - "DelD" removes a directory below the "Work" directory, or the
//   Start-menu group folder: the Programs folder and the application
//   name; never one of the shell's folders nor a directory holding one;
// - a line that names the "Work" directory itself (an empty removal
//   string) asks for nothing more than the last step does anyway: the
//   directory goes when it is left empty;
// - "DelK" removes a key by the rules of package/log_rules.h (ClassifyKey).
#ifndef NEP_UNINSTALL_REMOVAL_RULES_H
#define NEP_UNINSTALL_REMOVAL_RULES_H

#include <stddef.h>

#include "package/log_rules.h"

// UTF-16 text: the system's wide characters on Windows.
#ifdef _WIN32
typedef wchar_t PathChar;
#else
typedef char16_t PathChar;
#endif

size_t PathLength(const PathChar* text);

// A resolved path the uninstaller works with: a drive letter, a colon and
// a backslash, then levels joined by single backslashes; none empty, "."
// or "..", none holding a control character or one of < > : " | ? * /.
// One trailing backslash may follow (a folder written with it); a drive
// root is "X:\". False for everything else (a device such as
// "\\.\CON", a share, a "\\?\" path, an empty level).
bool IsResolvedDrivePath(const PathChar* path, size_t length);

// The length of a resolved drive path as a folder to compare against:
// without a trailing backslash, a drive root as "X:" (its levels then
// start after "X:").
size_t FolderLength(const PathChar* path, size_t length);

// Both texts are equal, the ASCII letters a to z without regard to case.
bool SameFoldedText(const PathChar* a, size_t aLength, const PathChar* b, size_t bLength);

// Where the levels of `path` below the folder `base` (FolderLength) start,
// when the text of `path` is that of `base`, a backslash and at least one
// more level (ASCII letters without regard to case); 0 otherwise.
size_t TextBelow(const PathChar* path, size_t length, const PathChar* base, size_t baseLength);

// The next level of `path` from `*position` (at a level's start or at the
// backslash before it): its start and length; false at the end.
bool NextLevel(const PathChar* path, size_t length, size_t* position, size_t* start,
               size_t* levelLength);

// Where the last level of a resolved path starts (after its last
// backslash); the folder it lies in is path[0, start - 1).
size_t LastLevelStart(const PathChar* path, size_t length);

// The name ends in ".lnk" (any case).
bool EndsWithLinkSuffix(const PathChar* name, size_t length);

// The folder of the program that an UninstallString starts: the text in
// its first pair of double quotes, or (unquoted) the whole text, up to
// its last backslash ("X:\" for a program at a drive's root). Its start
// and length in `command`; false when there is none.
bool CommandFolder(const PathChar* command, size_t length, size_t* start, size_t* folderLength);

// A "DelK" text, "root subkey": the root's position in the table of
// registry_names.h (RootName) and the subkey in `subkey`. False when the
// root is unknown, or the subkey is empty, has fewer than two levels, an
// empty level, a leading or trailing backslash, or does not fit.
enum { kSubkeyCapacity = 256 };
bool ParseKeyLine(const char* text, int* root, char* subkey, size_t capacity);

// The parent of `subkey` in place (cut at its last backslash); false when
// it has none.
bool ParentKey(char* subkey);

#endif
