// Where nep-pack finds what it puts into installers when the command line
// names nothing: the stub (nep-stub.exe), the uninstaller
// (nep-uninstall.exe) and the manifest schema (nep.schema.json).
//
// Installed, they lie in ../share/nep from the folder of nep-pack itself
// (PREFIX/bin/nep-pack, PREFIX/share/nep/), so an installed tree works
// wherever it is put. In its build tree, nep-pack finds the file
// nep-pack.build-tree beside it, which CMake writes there (and never
// installs), naming each companion by a path relative to that folder.
// No path is compiled into nep-pack.
#ifndef NEP_PACK_COMPANIONS_H
#define NEP_PACK_COMPANIONS_H

#include <string>
#include <vector>

enum class Companion { kStub, kUninstaller, kSchema };

// Beside nep-pack in its build tree only.
#define NEP_BUILD_TREE_FILE "nep-pack.build-tree"

struct CompanionSearch {
  std::string found;               // the file, or empty
  std::vector<std::string> tried;  // every place looked at, in order
  bool inBuildTree = false;        // nep-pack runs in its build tree
};

// Looks for `which` from `executableDir`, the folder of the running
// nep-pack (empty: nothing is found).
CompanionSearch FindCompanion(const std::string& executableDir, Companion which);

// The file name of a companion, e.g. "nep-stub.exe".
const char* CompanionName(Companion which);

// nep's version that a stub carries (package/version_resource.h). Returns
// false with the reason when the file cannot be read or is no PE32 image;
// true with an empty `*version` when it records none.
bool ReadStubVersion(const std::string& path, std::string* version, std::string* error);

#endif
