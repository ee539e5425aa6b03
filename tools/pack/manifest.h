// The manifest (nep.toml) read into a plan of package records, checked as
// a whole before anything is written: every problem is reported, with its
// place in the manifest, in one run. See docs/manifest.md for the format.
#ifndef NEP_PACK_MANIFEST_H
#define NEP_PACK_MANIFEST_H

#include <stdint.h>

#include <string>
#include <vector>

#include "pack/diagnostics.h"
#include "package/format.h"

// One package record in package order. Texts are ANSI bytes as the
// installer reads them.
struct PlannedRecord {
  EntryTag tag = 0;
  std::string text;        // AppN/DirD/RunS/DelD/DelF text, installed name,
                           // link name, root name, value name, picture name
  std::string second;      // shortcut target, subkey, value data
  std::string hostPath;    // "Copy": the file to read
  uint64_t size = 0;       // "Copy": its size when planned
  std::vector<uint8_t> dib;  // "BmpT": the converted picture
  bool uninstaller = false;  // "Copy": the uninstaller, found when building
  bool quoted = false;       // "valr": of nep's quoted type (registry_names.h)
  std::vector<uint8_t> bytes;  // "Copy": the file as nep-pack made it (the uninstaller
                               // with the product's texts and code page), else empty
  SourcePos pos;
};

// What `uninstaller = true` adds: this file at the top of the install
// directory (where it finds UnInstall.log) and a Start-menu shortcut
// "Uninstall <name>" to it.
#define NEP_UNINSTALLER_NAME "nep-uninstall.exe"

// What goes into the installer's own resources besides the package.
struct ProductInfo {
  std::string version;      // e.g. "1.2.3" (UTF-8, as written)
  std::string company;
  std::string description;
  std::string productName;  // the application name
  std::string iconPath;     // host path of an .ico, or empty
  bool admin = false;       // elevation = "admin": the stub's manifest asks for it
  bool utf8 = false;        // codepage = "utf-8": the manifests of the stub and the
                            // uninstaller ask Windows for UTF-8 as their ANSI code page
  // The programs' texts when the manifest names a language or gives
  // [texts]: one per row of kProductTexts (package/product_texts.h), UTF-8;
  // empty otherwise, and the stub and the uninstaller keep their own.
  std::vector<std::string> texts;
  uint16_t languageId = 0;  // of the resources of those texts; 0: the stub's own
};

// A file that a [[files]] entry's source holds and its `exclude` leaves
// out (listed by nep-pack build --verbose).
struct ExcludedFile {
  std::string hostPath;
  std::string pattern;  // as written
  SourcePos pos;        // of the pattern
};

struct Plan {
  std::string manifestPath;
  std::string baseDir;      // folder of the manifest: sources are relative to it
  std::string packageName;  // header name, at most 15 characters
  std::vector<PlannedRecord> records;
  uint64_t totalBytes = 0;  // sum of the planned file sizes
  ProductInfo product;
  bool uninstaller = false;  // a record waits for the uninstaller's path
  int level = -1;           // deflate level from `level`, or -1: not given
  std::vector<ExcludedFile> excluded;
  // The installers of earlier versions that were read (`previous`,
  // --previous): inputs, which no output may replace.
  std::vector<std::string> previous;
};

// Fills the uninstaller's record with the file at `path`; false with the
// reason when it cannot be read.
bool ResolveUninstaller(Plan* plan, const std::string& path, std::string* error);

// Reads and checks the manifest at `path`. Returns true when there is no
// error (warnings may remain in `*diagnostics`); `*plan` is complete then.
// `previous`: installers of earlier versions named on the command line
// (--previous), read as those of the manifest's `previous`.
bool LoadManifest(const std::string& path, Plan* plan, Diagnostics* diagnostics,
                  const std::vector<std::string>& previous = {});

// The same from text, sources relative to `baseDir`; for tests.
bool LoadManifestText(const std::string& text, const std::string& displayName,
                      const std::string& baseDir, Plan* plan, Diagnostics* diagnostics,
                      const std::vector<std::string>& previous = {});

// Every key the manifest reader knows: the table it stands in ("" for
// the top level, "registry.values" for [[registry.values]]), its name and
// the type of its value. The reader refuses any other key, and
// docs/nep.schema.json describes the same keys with the same types (a
// test holds the two in step), so a new key goes here first. The keys of
// [texts] are not listed here: they are the keys of kProductTexts
// (package/product_texts.h), each a string.
//
// A section (a key of the top level) and a key of [application] also name
// the reader of their value, in the file of their section
// (manifest_<section>.cpp). The manifest and [application] are walked in
// the order the manifest writes them, and each value goes to its row's
// reader; a string or a boolean of [application] is first checked against
// the row's type. So a new section, or a new key of [application], is one
// row here and its reader. The keys of the other tables are read
// together, by their section's reader.
enum class ManifestType {
  kString,
  kInteger,
  kBoolean,
  kStringList,      // ["a", "b"]
  kStringOrList,    // "a" or ["a", "b"]
  kTable,           // [name]
  kTableList,       // [[name]]
  kIntegerOrString, // 1251 or "utf-8"
};
class ManifestReader;
struct ManifestValue;
struct ManifestKey {
  const char* table;
  const char* key;
  ManifestType type;
  void (ManifestReader::*read)(const ManifestValue& value) = nullptr;  // see above
};
extern const ManifestKey kManifestKeys[];
extern const size_t kManifestKeyCount;

// Limits that the installer's dialog sets on the application name: the
// folder browser's title "for install " + name must fit in 80 bytes.
enum { kPathLimit = kMaxPathLength, kPathWarnMargin = 20 };

#endif
