// What the uninstaller may remove, decided on texts alone. Portable: no
// Win32, so that every rule is tested natively; the caller passes the
// code page's lead-byte test, because in a double-byte code page a
// backslash or a letter can be the second byte of a character.
//
// The rules, for a log whose "Work" line names the install directory W:
// - "DelF" removes a file strictly below W, or a shortcut (".lnk")
//   directly in the user's desktop folder;
// - "DelD" removes a directory strictly below W, or exactly the
//   Start-menu group folder: the Programs folder, a backslash and the
//   application name;
// - "DelK" removes a key of at least two levels below a root of the
//   table "HLM", "HCR", "HCC", "HCU", "HU".
// Everything else is refused: the installer never writes it, so a line
// that names it comes from a damaged or forged log.
#ifndef NEP_UNINSTALL_REMOVAL_RULES_H
#define NEP_UNINSTALL_REMOVAL_RULES_H

#include <stddef.h>

#include "package/log_rules.h"  // LeadByteTest, NoLeadBytes, IsPlainComponent

enum { kPathCapacity = 260 };  // 259 characters and the terminator

// The canonical form of an absolute path in `target`: "X:" with an upper
// case drive letter, then each component after one backslash ("/" counts
// as a backslash, runs of them as one, a trailing one is dropped). False,
// `target` empty, when the text is no absolute drive path, a component is
// "." or ".." (or only dots and blanks), ends with a dot or a blank (which
// the file system would drop, naming another file), holds a control
// character or one of < > : " | ? *, or the result does not fit.
// A drive root alone ("X:\", or "X:" without the backslash) gives "X:" (no
// component).
bool CanonicalPath(const char* path, char* target, size_t capacity, LeadByteTest isLead);

// Comparisons of canonical paths, ASCII letters without regard to case,
// double-byte characters byte for byte.
bool SamePath(const char* a, const char* b, LeadByteTest isLead);
// `path` lies strictly below `dir` (at any depth).
bool IsBelow(const char* path, const char* dir, LeadByteTest isLead);
// `path` lies directly in `dir` (one component more).
bool IsDirectlyIn(const char* path, const char* dir, LeadByteTest isLead);

// The parent of canonical `path` in place (cut at its last backslash that
// is not a second byte); false when it has none.
bool ParentPath(char* path, LeadByteTest isLead);

enum RemovalVerdict {
  kRemovalAllowed,
  kRemovalBadPath,   // not a canonical absolute path (see CanonicalPath)
  kRemovalOutside,   // a place the installer never writes to
};

// The places a log may name, each canonical or empty when unknown.
struct RemovalPlaces {
  const char* work;       // the log's "Work" directory
  const char* desktop;    // the user's desktop folder
  const char* programs;   // the user's Start-menu Programs folder
  const char* appName;    // the application name of the "Name" line
  // The shell's own folders (Startup, Programs, Desktop, Documents, ...):
  // no directory line removes one of them or a directory holding one,
  // whatever the rules above allow (an application named "Startup" has
  // the Startup folder for its group).
  const char* const* shellFolders;
  int shellFolderCount;
};

// The verdict for a "DelF" or "DelD" text; `canonical` (kPathCapacity
// bytes) receives the canonical path when it is allowed.
RemovalVerdict CheckFileLine(const char* text, const RemovalPlaces& places, char* canonical,
                             LeadByteTest isLead);
RemovalVerdict CheckDirectoryLine(const char* text, const RemovalPlaces& places,
                                  char* canonical, LeadByteTest isLead);

// A "DelK" text, "root subkey": the root's position in the table of
// install_text.h (RootName) and the subkey in `subkey`. False when the
// root is unknown, or the subkey is empty, has fewer than two levels, an
// empty level, a leading or trailing backslash, or does not fit.
enum { kSubkeyCapacity = 256 };
bool ParseKeyLine(const char* text, int* root, char* subkey, size_t capacity);

enum KeyVerdict {
  kKeyAllowed,
  kKeyBadLine,    // ParseKeyLine refuses it
  kKeyProtected,  // a key of the system or of other products (IsProtectedKey)
};
// ParseKeyLine, then IsProtectedKey with the log's application name.
KeyVerdict CheckKeyLine(const char* text, const char* appName, int* root, char* subkey,
                        size_t capacity);

// The parent of `subkey` in place (cut at its last backslash); false when
// it has none.
bool ParentKey(char* subkey);

#endif
