// Names in the registry entries of a package: the root names of a "root"
// entry and the value type that is written.
#ifndef NEP_PACKAGE_REGISTRY_NAMES_H
#define NEP_PACKAGE_REGISTRY_NAMES_H

// Position of `rootName` in the root-name table "HLM", "HCR", "HCC", "HCU",
// "HU" (compared without regard to ASCII case, first match), or -1.
enum RootName { kRootLocalMachine, kRootClassesRoot, kRootCurrentConfig, kRootCurrentUser,
                kRootUsers, kRootNameCount };
int FindRootName(const char* rootName);

// True when a value's type string is "REG_SZ" in any case: the only type
// that is written.
bool IsStringValueType(const char* typeString);

#endif
