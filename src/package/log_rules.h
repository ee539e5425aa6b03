// The uninstall log's rules that the installer, nep-pack and nep-uninstall
// share: the log's file name, which installed names would be that file,
// the destinations that a log's "Work" line can name unambiguously, and
// the registry keys that no log may remove. Portable: no Win32.
#ifndef NEP_PACKAGE_LOG_RULES_H
#define NEP_PACKAGE_LOG_RULES_H

#include <stddef.h>

#include "package/code_pages.h"

// "UnInstall.log": the log's name in the install directory.
extern const char kLogFileName[];

// A code page's lead-byte test (LeadByteTest, code_pages.h): in a
// double-byte code page a backslash or a letter can be the second byte of
// a character.
// A lead-byte test that knows no double-byte characters.
bool NoLeadBytes(unsigned char byte);

// True when an installed file of relative name `name` would be the log
// itself: at the top level, "UnInstall.log" in any case, also with the
// dots and blanks that the file system drops from a name's end, or the
// short (8.3) name such a file gets, "UNINST~<digits>.LOG". The
// installer would write that file over its own open log.
bool IsLogFileName(const char* name);

// One path component as the uninstaller reads it: a level that keeps the
// name rules (CheckLevel, names.h): not empty, not made of dots and blanks
// only, not ending with a dot or a blank (the file system drops those and
// would name another file), no control character, none of
// < > : " | ? *, no device name.
bool IsPlainComponent(const char* text, size_t length, LeadByteTest isLead);

// A destination whose text the uninstaller takes as its "Work" line: a
// drive letter, a colon and a separator ("/" or "\"), then components
// that are each plain, separated by runs of separators; a drive root
// ("T:\", or "T:" alone, which the installer joins to names as "T:\name")
// too.
bool IsPlainDestination(const char* path, LeadByteTest isLead);

// Keys that belong to the system or to other products and that no log may
// remove: every key at or below Software\Microsoft, Software\Classes,
// Software\Policies or Software\Wow6432Node (below HU: of any user), and
// every key of HCR (the classes of Software\Classes), except the
// product's own Add/Remove Programs entry
// Software\Microsoft\Windows\CurrentVersion\Uninstall\<appName>. ASCII
// letters compare without regard to case. `rootName` is one of the root
// names ("HLM", "HCR", "HCC", "HCU", "HU", any case).
bool IsProtectedKey(const char* rootName, const char* subkey, const char* appName);

#endif
