// The manifest reader's own header, shared by the files that read the
// manifest: manifest.cpp (the top level, the checks every section uses and
// those across sections) and one file per section (manifest_<section>.cpp).
// Nothing outside them includes it: the rest of nep-pack uses manifest.h.
#ifndef NEP_PACK_MANIFEST_READER_H
#define NEP_PACK_MANIFEST_READER_H

#include <stddef.h>

#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <toml++/toml.h>

#include "pack/ansi_text.h"
#include "pack/diagnostics.h"
#include "pack/file_set.h"
#include "pack/languages.h"
#include "pack/manifest.h"
#include "package/code_pages.h"
#include "package/format.h"
#include "package/names.h"
#include "package/product_texts.h"

// The place of a TOML node in the manifest.
SourcePos PosOf(const toml::source_region& region);
// "a string", "an integer", ...: the type of a value, for messages.
std::string TypeName(const toml::node& node);
// The text in double quotes.
std::string Quoted(const std::string& text);
// The keys of a table in the order the manifest writes them.
std::vector<std::pair<const toml::key*, const toml::node*>> InSourceOrder(const toml::table& t);
// The keys of one table of kManifestKeys, in its order.
std::vector<const char*> KeysOf(const char* table);
// The row of kManifestKeys for `key` of `table`, or nullptr.
const ManifestKey* FindKey(const char* table, const std::string& key);

// A value as its reader (the row's `read` in kManifestKeys) gets it: the
// node and its place (of a section: the place of its name). For a key of
// [application] of a string or boolean type, also its value, checked to
// be one: a value of another type has been reported, and its reader is
// not called.
struct ManifestValue {
  const toml::node& node;
  SourcePos pos;
  std::string text;   // ManifestType::kString
  bool flag = false;  // ManifestType::kBoolean
};

class ManifestReader {
 public:
  ManifestReader(Plan* plan, Diagnostics* diagnostics, const std::vector<std::string>& previous)
      : plan_(plan), diag_(diagnostics) {
    SetNameCodePage(kDefaultCodePage);
    for (const std::string& path : previous) previous_.push_back({path, "--previous " + path, {}});
  }
  void read(const toml::table& root);

  // The readers of the sections and of [application]'s keys, each named
  // by its row of kManifestKeys (so they are public), in the file of its
  // section.
  void readApplication(const ManifestValue& value);
  void readPictures(const ManifestValue& value);
  void readFiles(const ManifestValue& value);
  void readShortcuts(const ManifestValue& value);
  void readRegistry(const ManifestValue& value);
  void readRemove(const ManifestValue& value);
  void readTexts(const ManifestValue& value);
  void readAppNameRecords(const ManifestValue& value);
  void readDestination(const ManifestValue& value);
  void readRun(const ManifestValue& value);
  void readPackageName(const ManifestValue& value);
  void readVersion(const ManifestValue& value);
  void readCompany(const ManifestValue& value);
  void readDescription(const ManifestValue& value);
  void readIcon(const ManifestValue& value);
  void readUninstaller(const ManifestValue& value);
  void readElevation(const ManifestValue& value);
  void readCodePageRecord(const ManifestValue& value);
  void readLevel(const ManifestValue& value);
  void readAddRemovePrograms(const ManifestValue& value);  // manifest_lifecycle.cpp
  void readHomepage(const ManifestValue& value);           // manifest_lifecycle.cpp
  void readPrevious(const ManifestValue& value);           // manifest_lifecycle.cpp
  void readLanguage(const ManifestValue& value);           // manifest_texts.cpp

 private:
  struct Installed {
    std::string name;  // ANSI, backslashes
    SourcePos pos;
    std::string key;   // fold(name), made once: comparisons are many
  };
  struct Reference {
    std::string target;  // ANSI, as written (backslashes)
    SourcePos pos;
    std::string what;
  };

  // manifest.cpp: what every section uses, and the checks across them.
  void error(SourcePos pos, const std::string& message) { diag_->error(pos, message); }
  // Section `name` as a table; nullptr after its error at `at` when it is
  // something else.
  const toml::table* sectionTable(const toml::node& node, const char* name, SourcePos at);
  void checkKeys(const toml::table& t, const std::string& where,
                 const std::vector<const char*>& known);
  // A key of `t` that checkKeys took for a slip of `key`.
  static bool misspelt(const toml::table& t, const char* key);
  bool getString(const toml::table& t, const char* key, const std::string& where, bool required,
                 std::string* value, SourcePos* pos);
  // The value of `node`, the key `key` of the table `where`, as a string or
  // a boolean; false, with the error, when it is not one.
  bool stringOf(const toml::node& node, const char* key, const std::string& where,
                std::string* text);
  bool flagOf(const toml::node& node, const char* key, const std::string& where, bool* flag);
  // Converts a text into the product's code page; `name`: it names a file,
  // folder or key, which the installer splits at backslash bytes.
  bool toAnsi(const std::string& utf8, SourcePos pos, const std::string& what, std::string* ansi,
              bool name = true);
  // The text with each byte of a double-byte character replaced by 0x80,
  // for checks that look for single-byte characters (a trail byte may be
  // '|' or a letter).
  std::string singleBytes(const std::string& ansi) const;
  std::string fold(const std::string& ansi) const { return FoldAnsiCase(ansi, codePage_); }
  std::string utf8(const std::string& ansi) const { return AnsiToUtf8(ansi, codePage_); }
  bool checkRelativePath(const std::string& ansi, SourcePos pos, const std::string& what,
                         std::string* normalised);
  bool checkShortText(const std::string& ansi, SourcePos pos, const std::string& what);
  PlannedRecord& add(EntryTag tag, SourcePos pos);
  void crossCheck();
  void warnPathLengths();
  // In a code page of more than one byte a character, each installed path
  // over the limit below the proposed destination (`base` bytes) is
  // reported; true when one was.
  bool warnPathsOver(size_t base);

  // manifest_application.cpp: [application], its readers above.
  void readAppName(const toml::table& t);
  void readCodePage(const toml::table& root);
  void checkVersion(const std::string& version, SourcePos pos);
  void checkIcon(const std::string& path, SourcePos pos);
  void checkElevation();

  // manifest_lifecycle.cpp: the Add/Remove Programs entry, earlier versions.
  void addRemoveProgramsEntry();
  void addEntryValue(const char* name, const std::string& data, SourcePos pos, bool quoted = false);
  bool valueText(const std::string& utf8, SourcePos pos, const std::string& what, std::string* ansi);
  void addPreviousRemovals();

  // manifest_pictures.cpp: [pictures].

  // manifest_files.cpp: [[files]].
  void readFileEntry(const toml::table& t);
  // One [[files]] entry's keys, as read.
  struct FileEntry {
    std::string source;
    SourcePos sourcePos;
    std::string destAnsi;  // the destination folder, backslashes; empty: the top
    bool haveName = false;
    std::string name;      // UTF-8, as written
    SourcePos namePos;
  };
  struct Exclude {
    std::string written;  // as the manifest gives it
    std::string pattern;  // '/' between levels
    SourcePos pos;
    bool used;
  };
  bool findSourceFiles(const FileEntry& e, std::vector<FoundFile>* found);
  void excludeFiles(std::vector<Exclude>* excludes, std::vector<FoundFile>* found,
                    const FileEntry& e);
  void addFile(const FileEntry& e, const FoundFile& f);
  bool readExcludes(const toml::table& t, std::vector<Exclude>* excludes);
  void applyExcludes(std::vector<Exclude>* excludes, std::vector<FoundFile>* found);
  void warnLinksIntoExcluded(const std::vector<Exclude>& excludes,
                             const std::vector<FoundFile>& found, const std::string& source,
                             SourcePos pos);

  // manifest_shortcuts.cpp: [[shortcuts]].
  void readShortcut(const toml::table& t);
  bool readLinkName(const toml::table& t, std::string* name, std::string* ansi, SourcePos* pos);
  bool readLinkPlaces(const toml::table& t, std::vector<EntryTag>* tags);

  // manifest_registry.cpp: [registry] and [[registry.values]].
  bool readRoot(const toml::table& t, std::string* root, SourcePos* pos);
  void checkProductKey();
  void readValue(const toml::table& t, SourcePos pos, bool keep);

  // manifest_remove.cpp: [remove].

  // manifest_texts.cpp: the product's language and its own texts
  // (language, [texts]): read as they come, made and checked once
  // everything is read.
  void finishTexts();
  bool checkProductText(const ProductText& row, const std::string& utf8, SourcePos pos,
                        bool own);
  void checkNameInTexts();
  bool customTexts() const { return language_ || !textOverrides_.empty(); }
  void nameUninstallerLink(const std::string& pattern);

  Plan* plan_;
  Diagnostics* diag_;
  bool haveApplication_ = false;
  std::string appName_;         // ANSI
  std::string destination_;     // ANSI, empty when not given
  bool haveDestination_ = false;
  SourcePos destinationPos_;
  bool appNameOk_ = false;      // the name is a string the code page holds
  int codePage_ = kDefaultCodePage;  // of every text in the package
  bool machineKey_ = false;     // the registry key is below HLM
  SourcePos machineKeyPos_;
  SourcePos appNamePos_;
  std::vector<Installed> installed_;
  bool haveFiles_ = false;  // a [[files]] entry is written, whatever became of it
  // Folded installed name -> its line: the duplicate and reference checks
  // look names up here, so that they stay linear in the number of files.
  std::unordered_map<std::string, int> installedLine_;
  // The product's registry key, checked once the application name is
  // known (the tables may come in any order).
  struct ProductKey {
    std::string root, keyAnsi, key;
    SourcePos pos;
    bool present = false;
  } productKey_;
  std::vector<Reference> references_;
  // Folded menu shortcut name -> its line.
  std::unordered_map<std::string, int> menuLinkLine_;
  // The keys of a product's life: its Add/Remove Programs entry and the
  // installers of its earlier versions.
  std::string runInstalled_;    // `run` when it is an installed file (ANSI)
  SourcePos companyPos_;
  bool haveRegistry_ = false;   // a [registry] table, at registryPos_
  SourcePos registryPos_;
  bool addRemovePrograms_ = false;
  SourcePos addRemoveProgramsPos_;
  bool haveHomepage_ = false;
  std::string homepage_;        // UTF-8, as written
  SourcePos homepagePos_;
  struct Previous {
    std::string hostPath;
    std::string written;        // as the manifest or the command line gives it
    SourcePos pos;              // line 0 for --previous
  };
  std::vector<Previous> previous_;
  const BuiltinLanguage* language_ = nullptr;  // nullptr: English, the programs' own
  SourcePos languagePos_;
  bool textsGiven_ = false;  // the manifest has [texts] or language, wherever it stands
  bool languageFailed_ = false;  // its texts have been reported once
  struct TextOverride {
    std::string text;
    SourcePos pos;
  };
  std::map<std::string, TextOverride> textOverrides_;
  std::string uninstallerLink_;  // ANSI: the uninstaller's shortcut in the Start menu
};

#endif
