// The uninstall log's rules that the installer, nep-pack and nep-uninstall
// share: the log's file name, which installed names would be that file,
// the destinations that a log's "Work" line can name unambiguously, and
// which registry keys a log may remove. Portable: no Win32.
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

// What the uninstaller does with a registry key that a log names, by where
// the key lies. `rootName` is a root name of the table ("HLM", "HCR",
// "HCC", "HCU", "HU"; ASCII letters in any case); below "HU" the first
// level is the user's and the rules apply to what follows it. Levels
// compare without regard to the case of ASCII letters.
enum KeyClass {
  // At or below Software\<name> of HCU, HLM or HU\<user>, where <name>
  // is none of Microsoft, Classes, Policies, Wow6432Node or Windows: a
  // product's key. Removed, with the levels above it that are left empty
  // down to Software\<name>.
  kKeyOfProduct,
  // Software\Microsoft\Windows\CurrentVersion\Uninstall\<entry>, one
  // level below Uninstall, of HCU, HLM or HU\<user>: a product's Add/Remove
  // Programs entry. Removed only when its InstallLocation or
  // UninstallString names the install directory of the log.
  kKeyUninstallEntry,
  // Every other key at or below Software\Microsoft, Software\Classes,
  // Software\Policies or Software\Wow6432Node, every key of HCR and of a
  // user's classes (HU\<user>_Classes): the system's and other products'.
  kKeyOfSystem,
  // Everything else (HCC, keys outside Software, Software itself,
  // Software\Windows, an unknown root): left where it is.
  kKeyLeft,
};
KeyClass ClassifyKey(const char* rootName, const char* subkey);

// The key below which Windows lists the installed programs, each as an
// entry of its own: "Software\Microsoft\Windows\CurrentVersion\Uninstall".
extern const char kUninstallEntriesKey[];

// The entry name of a kKeyUninstallEntry key (after "...\Uninstall\").
const char* UninstallEntryName(const char* rootName, const char* subkey);

// A key that no package may name, as nep-pack refuses it: one of the
// system's or other products' (kKeyOfSystem), or an Add/Remove Programs
// entry of another name than `appName`. A missing root or key counts as
// protected.
bool IsProtectedKey(const char* rootName, const char* subkey, const char* appName);

#endif
