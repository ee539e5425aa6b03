// The names a package gives to what it installs, and the rules they keep:
// one definition for the writer, nep-pack and the installer, so that every
// name the writer accepts is one the installer accepts and installs.
//
// A relative name ("Copy" file names, removal paths, the program to run,
// shortcut targets) stays inside its folder and means on Windows what it
// says. Its levels lie between backslashes or slashes. Refused:
// - an empty name, a leading separator (a path from the drive's root), an
//   empty level (two separators in a row, or one at the end);
// - a colon anywhere (a drive, or a file's stream);
// - a level ".." (the parent), or any other level made only of dots and
//   blanks (the system drops trailing dots and blanks: "..." is "");
// - a level ending in a dot or a blank ("notes. " is "notes" on disk);
// - a level that names a device, in any letter case, with or without an
//   extension, blanks before the extension aside: CON, PRN, AUX, NUL,
//   COM1 to COM9 and LPT1 to LPT9 (also with the superscript digits 1, 2
//   and 3 of Windows-1252, bytes B9, B2, B3), CONIN$, CONOUT$;
// - a character Windows forbids in names: < > " | ? * and the control
//   characters 1 to 31.
// In a double-byte code page (code_pages.h) a lead byte and the byte after
// it are one character: its second byte is never a separator, a dot or a
// forbidden character, but a second byte that is a backslash is refused
// (kNameSplitCharacter): a program that reads the name byte by byte would
// cut it there (the installer takes it whole). Which code page:
// SetNameCodePage.
//
// These are the rules of what nep-pack and the writer make. The installer
// keeps only ClimbsOut of them for what it installs, and leaves the rest to
// the file system.
// A plain name (the Start-menu folder named after the application) is one
// such level. A link name is saved with ".lnk" after it, so it may end in
// a dot or a blank; everything else of a plain name holds for it.
//
// Portable, without the C++ standard library: the installer links it.
#ifndef NEP_PACKAGE_NAMES_H
#define NEP_PACKAGE_NAMES_H

#include <stddef.h>

#include "package/code_pages.h"

enum NameFault {
  kNameOk,
  kNameEmpty,
  kNameAbsolute,      // starts with a separator
  kNameEmptyLevel,
  kNameColon,
  kNameParentLevel,   // ".."
  kNameDotsLevel,     // only dots and blanks, ".." aside
  kNameTrailingDot,   // a level ending in a dot or a blank
  kNameDevice,
  kNameForbidden,     // < > " | ? * or a control character
  kNameSeparator,     // a plain or link name with more than one level
  kNameSplitCharacter,  // a double-byte character whose second byte is a backslash
};

// The `length` bytes at `text` are the name `upper` (in capitals), the
// ASCII letters a to z taken as their capitals and nothing else folded.
bool SameLetters(const char* text, size_t length, const char* upper);

// The code page that names are read in, for every check below, as its
// test of lead bytes: the installer's is the system's (set at start-up),
// nep-pack's that of its manifest's code page; a single-byte one until set.
extern LeadByteTest nameLeadBytes;
inline void SetNameLeadBytes(LeadByteTest test) { nameLeadBytes = test; }
inline void SetNameCodePage(int codePage) { SetNameLeadBytes(LeadByteTestOf(codePage)); }

// What a name names: a relative name, one plain level, or a link's name
// (saved as the name and ".lnk").
enum NameKind { kRelativeName, kPlainName, kLinkName };

// The first rule that `name` breaks as a name of `kind`, or kNameOk.
NameFault CheckName(const char* name, NameKind kind);

// True when a level of `name` (between backslashes or slashes, double-byte
// characters whole) is "..": the name climbs out of the folder it is
// joined to. The one name rule that the installer itself keeps for the
// names it installs; everything else it leaves to the file system.
bool ClimbsOut(const char* name);

// One level of `length` bytes as these rules take it (no separator in it:
// the caller has split the path, double-byte characters whole, so a
// character whose second byte is a backslash may stand in it), its
// double-byte characters told by `isLead` (none: a single-byte code page).
// nep-uninstall reads the levels of the paths in a log with it.
NameFault CheckLevel(const char* level, size_t length, LeadByteTest isLead);

inline NameFault CheckRelativeName(const char* name) { return CheckName(name, kRelativeName); }
// One level: kNameSeparator for a separator.
inline NameFault CheckPlainName(const char* name) { return CheckName(name, kPlainName); }
inline NameFault CheckLinkName(const char* name) { return CheckName(name, kLinkName); }

// The rule as a phrase that follows the name in a message, e.g. "names a
// device (CON, PRN, AUX, NUL, COM1 to COM9, LPT1 to LPT9, CONIN$,
// CONOUT$)". Plain ASCII.
const char* NameFaultText(NameFault fault);

#endif
