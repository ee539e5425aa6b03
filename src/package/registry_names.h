// Names in the registry entries of a package: the root names of a "root"
// entry, the value type that is written, and the keywords of value data.
// The writer, nep-pack, the installer and nep-uninstall use these tables.
#ifndef NEP_PACKAGE_REGISTRY_NAMES_H
#define NEP_PACKAGE_REGISTRY_NAMES_H

// The root-name table "HLM", "HCR", "HCC", "HCU", "HU", in this order.
enum RootName { kRootLocalMachine, kRootClassesRoot, kRootCurrentConfig, kRootCurrentUser,
                kRootUsers, kRootNameCount };
// Arrays of characters, not of pointers, here and below: the installer
// then needs no relocation for each name.
extern const char kRootNames[kRootNameCount][4];

// Position of `rootName` in the root-name table, compared without regard
// to the case of the ASCII letters a to z and nothing else (first match),
// or -1: the test of the writer and nep-pack, stricter than the system's
// own case-insensitive comparison, which ignores some bytes altogether (a
// soft hyphen, 0xAD): here a name holding anything but these letters is
// never taken for a root ("H" soft-hyphen "CU" is not "HCU").
int FindRootName(const char* rootName);

// The same with `same` as the comparison (first match), for a program that
// compares as the system does: the installer takes root names as
// lstrcmpiA compares them, soft hyphens and all.
typedef bool (*SameRootName)(const char* rootName, const char* tableName);
int FindRootName(const char* rootName, SameRootName same);

// The type strings that are written, each as a REG_SZ value: "REG_SZ",
// the value text as it is, and nep's own "REG_SZ_QUOTED", the value text
// in double quotes, for a path that a program is started from and that
// may hold blanks (an Add/Remove Programs entry's UninstallString). The
// design's installers write only "REG_SZ" and pass every other type
// over, so a package gives a quoted value right after an unquoted one of
// the same name: they write the one, nep's installer both, the quoted
// last. Compared without regard to the case of ASCII letters.
enum ValueType { kValueNotWritten, kValueString, kValueQuotedString };
extern const char kStringValueType[];        // "REG_SZ"
extern const char kQuotedStringValueType[];  // "REG_SZ_QUOTED"
ValueType ValueTypeOf(const char* typeString);

// True when a value's type string is "REG_SZ" in any case.
inline bool IsStringValueType(const char* typeString) {
  return ValueTypeOf(typeString) == kValueString;
}

// The keywords that value data may start with, replaced by the setup
// folder, the install directory and the install date; tried in this
// order, case-sensitive.
enum ValueKeyword { kKeywordSourceDir, kKeywordInstallDir, kKeywordDate, kValueKeywordCount };
extern const char kValueKeywords[kValueKeywordCount][12];  // "SRCDIR", "DESTDIR", "DATEINSTALL"

#endif
