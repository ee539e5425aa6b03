#include "pack/manifest.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include <toml++/toml.h>

#include "pack/ansi_text.h"
#include "pack/file_set.h"
#include "pack/package_view.h"
#include "pack/languages.h"
#include "pack/picture.h"
#include "pack/product_resources.h"
#include "package/code_pages.h"
#include "package/dialog_layout.h"
#include "package/log_rules.h"
#include "package/names.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "package/product_texts.h"
#include "package/registry_names.h"
#include "package/text_room.h"

namespace fs = std::filesystem;

using MT = ManifestType;
const ManifestKey kManifestKeys[] = {
    {"", "application", MT::kTable},
    {"", "pictures", MT::kTable},
    {"", "files", MT::kTableList},
    {"", "shortcuts", MT::kTableList},
    {"", "registry", MT::kTable},
    {"", "remove", MT::kTable},
    {"", "texts", MT::kTable},
    {"application", "name", MT::kString},
    {"application", "destination", MT::kString},
    {"application", "run", MT::kString},
    {"application", "package", MT::kString},
    {"application", "version", MT::kString},
    {"application", "company", MT::kString},
    {"application", "description", MT::kString},
    {"application", "icon", MT::kString},
    {"application", "uninstaller", MT::kBoolean},
    {"application", "elevation", MT::kString},
    {"application", "codepage", MT::kIntegerOrString},
    {"application", "language", MT::kString},
    {"application", "level", MT::kInteger},
    {"application", "add_remove_programs", MT::kBoolean},
    {"application", "homepage", MT::kString},
    {"application", "previous", MT::kStringList},
    {"pictures", "title", MT::kString},
    {"pictures", "side", MT::kString},
    {"pictures", "logo", MT::kString},
    {"pictures", "progress", MT::kString},
    {"pictures", "done", MT::kString},
    {"pictures", "fit", MT::kBoolean},
    {"files", "source", MT::kString},
    {"files", "destination", MT::kString},
    {"files", "name", MT::kString},
    {"files", "exclude", MT::kStringList},
    {"shortcuts", "name", MT::kString},
    {"shortcuts", "target", MT::kString},
    {"shortcuts", "place", MT::kStringOrList},
    {"registry", "root", MT::kString},
    {"registry", "key", MT::kString},
    {"registry", "values", MT::kTableList},
    {"registry.values", "name", MT::kString},
    {"registry.values", "data", MT::kString},
    {"remove", "directories", MT::kStringList},
    {"remove", "files", MT::kStringList},
};
const size_t kManifestKeyCount = sizeof(kManifestKeys) / sizeof(kManifestKeys[0]);

namespace {

// The keys of one table of kManifestKeys, in its order.
std::vector<const char*> KeysOf(const char* table) {
  std::vector<const char*> keys;
  for (const ManifestKey& k : kManifestKeys) {
    if (strcmp(k.table, table) == 0) keys.push_back(k.key);
  }
  return keys;
}

// The five pictures: manifest key, package name.
struct PictureKey {
  const char* key;
  const char* name;
};
const PictureKey kPictures[] = {
    {"title", NEP_PICTURE_TITLE},       {"side", NEP_PICTURE_SIDE},
    {"logo", NEP_PICTURE_LOGO},         {"progress", NEP_PICTURE_PROGRESS},
    {"done", NEP_PICTURE_DONE},
};

// [remove]: manifest key, the record each of its paths becomes.
struct RemoveKey {
  const char* key;
  EntryTag tag;
};
const RemoveKey kRemoveKeys[] = {{"directories", kTagDelDir}, {"files", kTagDelFile}};

// A guess for the destination base when the manifest gives none: the
// per-user application-data folder of a typical machine.
const size_t kTypicalAppDataLength = sizeof("C:\\users\\username\\Application Data") - 1;
// The same for the Start menu's Programs folder, where menu shortcuts go.
const size_t kTypicalProgramsLength =
    sizeof("C:\\users\\username\\Start Menu\\Programs") - 1;

SourcePos PosOf(const toml::source_region& region) {
  SourcePos pos;
  pos.line = int(region.begin.line);
  pos.column = int(region.begin.column);
  return pos;
}

std::string TypeName(const toml::node& node) {
  switch (node.type()) {
    case toml::node_type::table: return "a table";
    case toml::node_type::array: return "an array";
    case toml::node_type::string: return "a string";
    case toml::node_type::integer: return "an integer";
    case toml::node_type::floating_point: return "a number";
    case toml::node_type::boolean: return "a boolean";
    default: return "a date or time";
  }
}

size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The code page that has every character, for the messages that suggest it.
const std::string kUtf8Hint =
    "codepage = \"utf-8\" (Windows 10 version 1903 and later)";

// The first package code page other than 1252 that holds the character
// `quoted` (as toAnsi names it: in double quotes), or 0.
int CodePageHolding(const std::string& quoted) {
  if (quoted.size() < 3 || quoted.front() != '"' || quoted.back() != '"') return 0;
  std::string character = quoted.substr(1, quoted.size() - 2), ansi, bad;
  static const int kOrder[] = {1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258,
                               874,  932,  936,  949,  950};
  for (int codePage : kOrder) {
    if (Utf8ToAnsi(character, &ansi, &bad, codePage)) return codePage;
  }
  return 0;
}

// The keys of a table in the order the manifest writes them.
std::vector<std::pair<const toml::key*, const toml::node*>> InSourceOrder(const toml::table& t) {
  std::vector<std::pair<const toml::key*, const toml::node*>> items;
  for (auto&& [key, node] : t) items.push_back({&key, &node});
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    const auto& x = a.first->source().begin;
    const auto& y = b.first->source().begin;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  return items;
}

class ManifestReader {
 public:
  ManifestReader(Plan* plan, Diagnostics* diagnostics, const std::vector<std::string>& previous)
      : plan_(plan), diag_(diagnostics) {
    SetNameCodePage(kDefaultCodePage);
    for (const std::string& path : previous) previous_.push_back({path, "--previous " + path, {}});
  }
  void read(const toml::table& root);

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

  void error(SourcePos pos, const std::string& message) { diag_->error(pos, message); }
  void checkKeys(const toml::table& t, const std::string& where,
                 const std::vector<const char*>& known);
  // A key of `t` that checkKeys took for a slip of `key`.
  static bool misspelt(const toml::table& t, const char* key);
  bool getString(const toml::table& t, const char* key, const std::string& where, bool required,
                 std::string* value, SourcePos* pos);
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

  struct Section;
  static const Section kSections[];
  struct ApplicationKey;
  static const ApplicationKey kApplicationKeys[];
  void readApplication(const toml::node& node, SourcePos pos);
  void readAppName(const toml::table& t);
  void readAppNameRecords(const std::string& text, const toml::node& value, SourcePos pos);
  void readDestination(const std::string& text, const toml::node& value, SourcePos pos);
  void readRun(const std::string& text, const toml::node& value, SourcePos pos);
  void readPackageName(const std::string& text, const toml::node& value, SourcePos pos);
  void readVersion(const std::string& text, const toml::node& value, SourcePos pos);
  void readCompany(const std::string& text, const toml::node& value, SourcePos pos);
  void readDescription(const std::string& text, const toml::node& value, SourcePos pos);
  void readIcon(const std::string& text, const toml::node& value, SourcePos pos);
  void readUninstaller(const std::string& text, const toml::node& value, SourcePos pos);
  void readElevation(const std::string& text, const toml::node& value, SourcePos pos);
  void readCodePage(const toml::table& root);
  void readCodePageRecord(const std::string& text, const toml::node& value, SourcePos pos);
  void readLevel(const std::string& text, const toml::node& value, SourcePos pos);
  void readAddRemovePrograms(const std::string& text, const toml::node& value, SourcePos pos);
  void readHomepage(const std::string& text, const toml::node& value, SourcePos pos);
  void readPrevious(const std::string& text, const toml::node& value, SourcePos pos);
  void addRemoveProgramsEntry();
  void addEntryValue(const char* name, const std::string& data, SourcePos pos, bool quoted = false);
  bool valueText(const std::string& utf8, SourcePos pos, const std::string& what, std::string* ansi);
  void addPreviousRemovals();
  void readPictures(const toml::node& node, SourcePos pos);
  void readFiles(const toml::node& node, SourcePos pos);
  void readFileEntry(const toml::table& t, SourcePos pos);
  struct Exclude {
    std::string written;  // as the manifest gives it
    std::string pattern;  // '/' between levels
    SourcePos pos;
    bool used;
  };
  bool readExcludes(const toml::table& t, std::vector<Exclude>* excludes);
  void applyExcludes(std::vector<Exclude>* excludes, std::vector<FoundFile>* found);
  void warnLinksIntoExcluded(const std::vector<Exclude>& excludes,
                             const std::vector<FoundFile>& found, const std::string& source,
                             SourcePos pos);
  void readShortcuts(const toml::node& node, SourcePos pos);
  void readRegistry(const toml::node& node, SourcePos pos);
  void checkProductKey();
  void readValue(const toml::table& t, SourcePos pos, bool keep);
  void readRemove(const toml::node& node, SourcePos pos);
  void checkVersion(const std::string& version, SourcePos pos);
  void addUninstaller(const toml::node& value, SourcePos pos);
  void checkIcon(const std::string& path, SourcePos pos);
  void checkElevation();
  void crossCheck();
  // The product's language and its own texts (language, [texts]): read as
  // they come, made and checked once everything is read.
  void readLanguage(const std::string& text, const toml::node& value, SourcePos pos);
  void readTexts(const toml::node& node, SourcePos pos);
  void finishTexts();
  bool checkProductText(const ProductText& row, const std::string& utf8, SourcePos pos,
                        bool own);
  void checkNameInTexts();
  bool customTexts() const { return language_ || !textOverrides_.empty(); }
  // In a code page of more than one byte a character, each installed path
  // over the limit below the proposed destination (`base` bytes) is
  // reported; true when one was.
  bool warnPathsOver(size_t base);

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
    SourcePos pos;              // none for --previous
  };
  std::vector<Previous> previous_;
  const BuiltinLanguage* language_ = nullptr;  // none: English, the programs' own
  SourcePos languagePos_;
  bool textsGiven_ = false;  // the manifest has [texts] or language, wherever it stands
  bool languageFailed_ = false;  // its texts have been reported once
  struct TextOverride {
    std::string text;
    SourcePos pos;
  };
  std::map<std::string, TextOverride> textOverrides_;
  std::string uninstallerLink_;  // ANSI: the uninstaller's shortcut in the Start menu
  void nameUninstallerLink(const std::string& pattern);
};

void ManifestReader::checkKeys(const toml::table& t, const std::string& where,
                               const std::vector<const char*>& known) {
  for (auto&& [key, node] : t) {
    std::string name(key.str());
    bool found = false;
    for (const char* k : known) found |= name == k;
    if (found) continue;
    std::string message = "unknown key " + Quoted(name) + " in " + where;
    const char* best = nullptr;
    size_t bestDistance = 3;
    for (const char* k : known) {
      size_t d = EditDistance(name, k);
      if (d < bestDistance) bestDistance = d, best = k;
    }
    if (best) {
      message += "; did you mean " + Quoted(best) + "?";
    } else {
      message += "; known keys are";
      const char* sep = " ";
      for (const char* k : known) message += sep + std::string(k), sep = ", ";
    }
    error(PosOf(key.source()), message);
    (void)node;
  }
}

bool ManifestReader::misspelt(const toml::table& t, const char* key) {
  for (auto&& [name, node] : t) {
    std::string text(name.str());
    if (text != key && EditDistance(text, key) < 3) return true;
    (void)node;
  }
  return false;
}

bool ManifestReader::getString(const toml::table& t, const char* key, const std::string& where,
                               bool required, std::string* value, SourcePos* pos) {
  const toml::node* node = t.get(key);
  if (!node) {
    if (required) {
      error(PosOf(t.source()), where + " needs " + Quoted(key) + " = \"...\"");
    }
    return false;
  }
  *pos = PosOf(node->source());
  const toml::value<std::string>* text = node->as_string();
  if (!text) {
    error(*pos, Quoted(key) + " in " + where + " must be a string, not " + TypeName(*node) +
                    "; write it in double quotes");
    return false;
  }
  *value = text->get();
  return true;
}

bool ManifestReader::toAnsi(const std::string& utf8, SourcePos pos, const std::string& what,
                            std::string* ansi, bool name) {
  std::string bad;
  if (!Utf8ToAnsi(utf8, ansi, &bad, codePage_)) {
    if (codePage_ == kDefaultCodePage) {
      int other = CodePageHolding(bad);
      error(pos, what + " holds " + bad +
                     ", which the installer's Western (Windows-1252) code page cannot show; " +
                     (other ? "codepage = " + std::to_string(other) + " in [application] (" +
                                  CodePageName(other) + ") has it, as has " + kUtf8Hint +
                                  ", or use another character"
                            : kUtf8Hint + " in [application] has it, or use another character"));
    } else if (bad.front() == '"' && codePage_ != kUtf8CodePage) {
      error(pos, what + " holds " + bad + ", which the installer's code page, " +
                     CodePageName(codePage_) + ", cannot show; " + kUtf8Hint +
                     " has it, or use another character");
    } else {
      error(pos, what + " holds " + bad + ", which the installer's code page, " +
                     CodePageName(codePage_) + ", cannot show; use another character");
    }
    return false;
  }
  int32_t at = name ? FindTrailBackslash(codePage_, ansi->data(), uint32_t(ansi->size())) : -1;
  if (at < 0) return true;
  // The character whose bytes hold that backslash.
  std::string character, one, ignored;
  size_t bytes = 0;
  for (size_t i = 0; i < utf8.size() && bytes <= size_t(at); i += character.size()) {
    size_t length = 1;
    while (i + length < utf8.size() && (uint8_t(utf8[i + length]) & 0xC0) == 0x80) ++length;
    character = utf8.substr(i, length);
    Utf8ToAnsi(character, &one, &ignored, codePage_);
    bytes += one.size();
  }
  error(pos, what + " holds \"" + character + "\", whose second byte in " + CodePageName(codePage_) +
                 " is a backslash, where a program that reads the name byte by byte would cut it "
                 "in two; use another character");
  return false;
}

bool ManifestReader::checkShortText(const std::string& ansi, SourcePos pos,
                                    const std::string& what) {
  if (ansi.size() <= kMaxShortText) return true;
  error(pos, what + " is " + std::to_string(ansi.size()) +
                 " characters long; the package holds at most 254");
  return false;
}

// A path below the install directory: '/' or '\' between levels, no drive,
// no leading separator, no empty, "." or ".." level, no character that
// Windows refuses in a file name. Yields the name with backslashes.
bool ManifestReader::checkRelativePath(const std::string& ansi, SourcePos pos,
                                       const std::string& what, std::string* normalised) {
  std::string name = ansi;
  std::replace(name.begin(), name.end(), '/', '\\');
  NameFault fault = CheckRelativeName(name.c_str());
  if (fault == kNameOk) {
    *normalised = name;
    return true;
  }
  std::string named = what + " " + Quoted(utf8(ansi)) + " ";
  if (fault == kNameEmpty) {
    error(pos, what + " is empty; name a path below the install directory");
  } else if (fault == kNameAbsolute || (fault == kNameColon && name.size() >= 2 && name[1] == ':')) {
    error(pos, named + "is absolute; write it relative to the install directory, e.g. \"bin/tool.exe\"");
  } else if (fault == kNameParentLevel) {
    error(pos, named + "climbs out of the install directory with \"..\"; remove the \"..\" level");
  } else if (fault == kNameEmptyLevel || fault == kNameDotsLevel) {
    error(pos, named + NameFaultText(fault) +
                   "; write each folder once, e.g. \"docs/readme.txt\"");
  } else {
    error(pos, named + NameFaultText(fault) + "; rename it");
  }
  return false;
}

std::string ManifestReader::singleBytes(const std::string& ansi) const {
  std::string masked = ansi;
  for (size_t i = 0; i < masked.size(); ++i) {
    if (!IsLeadByte(codePage_, uint8_t(masked[i]))) continue;
    masked[i] = char(0x80);
    if (i + 1 < masked.size()) masked[++i] = char(0x80);
  }
  return masked;
}

PlannedRecord& ManifestReader::add(EntryTag tag, SourcePos pos) {
  plan_->records.emplace_back();
  PlannedRecord& r = plan_->records.back();
  r.tag = tag;
  r.pos = pos;
  return r;
}

void ManifestReader::checkVersion(const std::string& version, SourcePos pos) {
  int parts = 0;
  size_t start = 0;
  bool ok = !version.empty();
  while (ok && start <= version.size()) {
    size_t end = version.find('.', start);
    if (end == std::string::npos) end = version.size();
    std::string part = version.substr(start, end - start);
    ok = !part.empty() && part.size() <= 5 &&
         part.find_first_not_of("0123456789") == std::string::npos && std::stoul(part) <= 65535;
    ++parts;
    start = end + 1;
  }
  if (!ok || parts > 4) {
    error(pos, "version " + Quoted(version) +
                   " is not one to four numbers of 0 to 65535 separated by dots, e.g. \"1.2.0\"");
  }
}

void ManifestReader::checkIcon(const std::string& path, SourcePos pos) {
  std::vector<uint8_t> bytes;
  std::vector<IconImage> images;
  std::string why;
  if (!ReadWholeFile(path, &bytes)) {
    error(pos, "icon " + Quoted(path) + " cannot be opened; check the path");
  } else if (!ReadIconFile(bytes, &images, &why)) {
    error(pos, "icon " + Quoted(path) + " " + why + "; give a Windows .ico file");
  }
}

// `uninstaller = true`: the uninstaller's file (its host path is filled
// in when building) and its Start-menu shortcut, here in record order.
void ManifestReader::addUninstaller(const toml::node& value, SourcePos pos) {
  const toml::value<bool>* flag = value.as_boolean();
  if (!flag) {
    error(pos, "\"uninstaller\" in [application] must be true or false, not " + TypeName(value));
    return;
  }
  if (!flag->get()) return;
  std::string name = NEP_UNINSTALLER_NAME;
  for (const Installed& other : installed_) {
    if (other.key == fold(name)) {
      error(other.pos, Quoted(name) + " is the uninstaller's name; install this file under another one");
    }
  }
  installed_.push_back({name, pos, fold(name)});
  installedLine_.emplace(fold(name), pos.line);
  PlannedRecord& file = add(kTagCopy, pos);
  file.text = name;
  file.uninstaller = true;
  plan_->uninstaller = true;
  if (!appName_.empty()) {
    PlannedRecord& link = add(kTagGroupLink, pos);
    link.text = "Uninstall " + appName_;
    uninstallerLink_ = link.text;
    link.second = name;
  }
}

// [application]: each key with its reader, in one table. A string key's
// value has been checked to be a string (with the error "... must be a
// string") before its reader runs; the others read the node themselves.
// The name is read before the table is walked, since other keys use it.
struct ManifestReader::ApplicationKey {
  const char* key;
  bool isString;
  void (ManifestReader::*read)(const std::string& text, const toml::node& value, SourcePos pos);
};

const ManifestReader::ApplicationKey ManifestReader::kApplicationKeys[] = {
    {"name", false, &ManifestReader::readAppNameRecords},
    {"destination", true, &ManifestReader::readDestination},
    {"run", true, &ManifestReader::readRun},
    {"package", true, &ManifestReader::readPackageName},
    {"version", true, &ManifestReader::readVersion},
    {"company", true, &ManifestReader::readCompany},
    {"description", true, &ManifestReader::readDescription},
    {"icon", true, &ManifestReader::readIcon},
    {"uninstaller", false, &ManifestReader::readUninstaller},
    {"elevation", true, &ManifestReader::readElevation},
    {"codepage", false, &ManifestReader::readCodePageRecord},
    {"language", true, &ManifestReader::readLanguage},
    {"level", false, &ManifestReader::readLevel},
    {"add_remove_programs", false, &ManifestReader::readAddRemovePrograms},
    {"homepage", true, &ManifestReader::readHomepage},
    {"previous", false, &ManifestReader::readPrevious},
};

void ManifestReader::readAppName(const toml::table& t) {
  std::string text;
  SourcePos at;
  if (!getString(t, "name", "[application]", true, &text, &at)) appName_ = "";
  plan_->product.productName = text;
  std::string ansi;
  appNameOk_ = t.get("name") && t.get("name")->is_string() &&
               toAnsi(text, at, "the application name", &ansi);
  if (!appNameOk_) return;
  appName_ = ansi;
  appNamePos_ = at;
  if (ansi.empty()) {
    error(at, "the application name is empty; give the product's name");
  } else if (!textsGiven_ && ansi.size() > kMaxAppNameLength) {
    error(at, "the application name is " + std::to_string(ansi.size()) +
                  " characters long; the setup dialog shows at most " +
                  std::to_string(kMaxAppNameLength) + " (in \"for install <name>\"); shorten it");
  }
}

void ManifestReader::readAppNameRecords(const std::string&, const toml::node&, SourcePos pos) {
  if (!appNameOk_) return;
  add(kTagAppName, pos).text = appName_;
  add(kTagSum, pos);
}

// A token of another installer's scripts in value data, "$INSTDIR" or
// "${INSTDIR}", or none.
std::string DollarToken(const std::string& data) {
  for (size_t at = data.find('$'); at != std::string::npos; at = data.find('$', at + 1)) {
    size_t start = at + 1 + (at + 1 < data.size() && data[at + 1] == '{');
    size_t end = start;
    while (end < data.size() && (isalnum(uint8_t(data[end])) || data[end] == '_')) ++end;
    if (end == start || !isalpha(uint8_t(data[start]))) continue;
    if (start == at + 2 && end < data.size() && data[end] == '}') ++end;
    return data.substr(at, end - at);
  }
  return "";
}

// A Windows environment variable written as %NAME%, or none.
std::string VariableIn(const std::string& text) {
  size_t open = text.find('%');
  while (open != std::string::npos) {
    size_t close = text.find('%', open + 1);
    if (close == std::string::npos) return "";
    std::string name = text.substr(open + 1, close - open - 1);
    bool word = !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
      return isalnum(uint8_t(c)) || c == '_' || c == '(' || c == ')' || c == ' ';
    });
    if (word) return text.substr(open, close - open + 1);
    open = close;
  }
  return "";
}

void ManifestReader::readDestination(const std::string& text, const toml::node&, SourcePos p) {
  std::string ansi;
  // The installer takes the text literally and joins any text that is not
  // a full path to its own folder.
  std::string variable = VariableIn(text);
  if (!variable.empty()) {
    error(p, "the destination " + Quoted(text) + " holds " + variable +
                 ", which the installer takes literally (it expands no variable): it would "
                 "install into a folder of that name beside setup.exe; give a full path such as "
                 "\"C:\\Tools\", or leave the destination out to propose the user's "
                 "application-data folder");
    return;
  }
  bool full = text.size() >= 3 && isalpha(uint8_t(text[0])) && text[1] == ':' &&
              (text[2] == '\\' || text[2] == '/');
  if (!full) {
    error(p, "the destination " + Quoted(text) + " is not a full path (a drive, a colon and a "
                 "backslash): the installer would take it as a folder beside setup.exe; give "
                 "one such as \"C:\\Tools\", or leave the destination out to propose the "
                 "user's application-data folder");
    return;
  }
  if (toAnsi(text, p, "the destination", &ansi) && checkShortText(ansi, p, "the destination")) {
    std::string last = ansi;
    while (!last.empty() && (last.back() == '\\' || last.back() == '/')) last.pop_back();
    size_t cut = last.find_last_of("\\/");
    last = cut == std::string::npos ? last : last.substr(cut + 1);
    if (appNameOk_ && !appName_.empty() && fold(last) == fold(appName_)) {
      std::string made = utf8(ansi);
      if (made.back() != '\\' && made.back() != '/') made += "\\";
      diag_->warning(p, "the destination " + Quoted(text) + " already ends with the application's "
                        "name, which the installer adds to it: it would install into " +
                        Quoted(made + utf8(appName_)) + "; give the folder above it");
    }
    haveDestination_ = true;
    destination_ = ansi;
    destinationPos_ = p;
    add(kTagDefaultDir, p).text = ansi;
  }
}

void ManifestReader::readRun(const std::string& text, const toml::node&, SourcePos p) {
  std::string ansi, normalised;
  if (!toAnsi(text, p, "the program to run", &ansi)) return;
  if (ansi.find(':') != std::string::npos) {
    normalised = ansi;  // an absolute program outside the install directory
  } else if (!checkRelativePath(ansi, p, "the program to run", &normalised)) {
    return;
  } else {
    references_.push_back({normalised, p, "the program to run"});
    runInstalled_ = normalised;
  }
  if (checkShortText(normalised, p, "the program to run")) add(kTagRun, p).text = normalised;
}

void ManifestReader::readPackageName(const std::string& text, const toml::node&, SourcePos p) {
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
  if (!ascii || text.size() >= size_t(kNameFieldSize)) {
    error(p, "package name " + Quoted(text) + " must be at most 15 plain ASCII characters; shorten it");
  } else {
    plan_->packageName = text;
  }
}

void ManifestReader::readVersion(const std::string& text, const toml::node&, SourcePos p) {
  checkVersion(text, p);
  plan_->product.version = text;
}

void ManifestReader::readCompany(const std::string& text, const toml::node&, SourcePos p) {
  plan_->product.company = text;
  companyPos_ = p;
}

void ManifestReader::readDescription(const std::string& text, const toml::node&, SourcePos) {
  plan_->product.description = text;
}

void ManifestReader::readIcon(const std::string& text, const toml::node&, SourcePos p) {
  std::string path = (fs::path(plan_->baseDir) / text).string();
  checkIcon(path, p);
  plan_->product.iconPath = path;
}

void ManifestReader::readUninstaller(const std::string&, const toml::node& value, SourcePos p) {
  addUninstaller(value, p);
}

void ManifestReader::readElevation(const std::string& text, const toml::node&, SourcePos p) {
  if (text == "admin") {
    plan_->product.admin = true;
  } else if (text != "user") {
    error(p, "elevation must be \"user\" (the installer runs with the user's rights) or "
             "\"admin\" (Windows asks for an administrator first), not " + Quoted(text));
  }
}

// `codepage` is read before anything else: every text is converted into it.
void ManifestReader::readCodePage(const toml::table& root) {
  const toml::table* application = root.get_as<toml::table>("application");
  const toml::node* node = application ? application->get("codepage") : nullptr;
  if (!node) return;
  const toml::value<int64_t>* number = node->as_integer();
  const toml::value<std::string>* name = node->as_string();
  if (name && strcasecmp(name->get().c_str(), "utf-8") == 0) {
    codePage_ = kUtf8CodePage;
  } else if (!number || !IsPackageCodePage(int(number->get())) ||
             number->get() != int(number->get())) {
    error(PosOf(node->source()),
          "codepage must be \"utf-8\" (any character, on Windows 10 version 1903 and later) "
          "or a Windows ANSI code page: 874 (Thai), 932 (Japanese), 936 (Simplified Chinese), "
          "949 (Korean), 950 (Traditional Chinese) or 1250 to 1258 (e.g. 1251 for Cyrillic), "
          "written as a number");
    return;
  } else {
    codePage_ = int(number->get());
  }
  SetNameCodePage(codePage_);
}

// The package records its code page unless it is the default one, so that
// a package for Windows-1252 stays as it always was.
void ManifestReader::readCodePageRecord(const std::string&, const toml::node&, SourcePos p) {
  if (codePage_ == kDefaultCodePage) return;
  add(kTagCodePage, p).text = std::to_string(codePage_);
  // UTF-8 shows as meant on any Windows that runs the installer in it;
  // on an older one the installer says so and does nothing.
  plan_->product.utf8 = codePage_ == kUtf8CodePage;
  if (plan_->product.utf8) return;
  diag_->warning(p, "the installer shows its texts as meant only on a Windows whose ANSI code "
                    "page (the language for non-Unicode programs) is " + CodePageName(codePage_) +
                    "; on any other, names and texts come out as other characters");
}

// `level = N`: the deflate level of every packed piece.
void ManifestReader::readLevel(const std::string&, const toml::node& value, SourcePos pos) {
  const toml::value<int64_t>* number = value.as_integer();
  if (!number || number->get() < 0 || number->get() > kMaxPackLevel) {
    error(pos, "\"level\" in [application] must be a whole number from 0 (no compression) to " +
                   std::to_string(kMaxPackLevel) + " (smallest), not " +
                   (number ? std::to_string(number->get()) : TypeName(value)));
    return;
  }
  plan_->level = int(number->get());
}

void ManifestReader::readApplication(const toml::node& node, SourcePos pos) {
  const toml::table* t = node.as_table();
  if (!t) {
    error(pos, "\"application\" must be a table: write [application] on a line of its own");
    return;
  }
  haveApplication_ = true;
  const std::string where = "[application]";
  checkKeys(*t, where, KeysOf("application"));
  readAppName(*t);
  for (auto [key, value] : InSourceOrder(*t)) {
    const ApplicationKey* entry = nullptr;
    for (const ApplicationKey& k : kApplicationKeys) entry = key->str() == k.key ? &k : entry;
    if (!entry) continue;  // reported as unknown
    SourcePos p = PosOf(value->source());
    std::string text;
    if (entry->isString && !getString(*t, entry->key, where, false, &text, &p)) continue;
    (this->*entry->read)(text, *value, p);
  }
}

void ManifestReader::readPictures(const toml::node& node, SourcePos) {
  const toml::table* t = node.as_table();
  if (!t) {
    error(PosOf(node.source()), "\"pictures\" must be a table: write [pictures] on a line of its own");
    return;
  }
  checkKeys(*t, "[pictures]", KeysOf("pictures"));
  bool fit = false;
  if (const toml::node* value = t->get("fit")) {
    if (const toml::value<bool>* flag = value->as_boolean()) {
      fit = flag->get();
    } else {
      error(PosOf(value->source()), "\"fit\" in [pictures] must be true or false, not " + TypeName(*value));
    }
  }
  for (auto [key, value] : InSourceOrder(*t)) {
    std::string name(key->str());
    const PictureKey* picture = nullptr;
    for (const PictureKey& p : kPictures) picture = name == p.key ? &p : picture;
    if (!picture) continue;
    std::string text;
    SourcePos p;
    if (!getString(*t, picture->key, "[pictures]", false, &text, &p)) continue;
    std::string path = (fs::path(plan_->baseDir) / text).string();
    DialogRect place;
    if (!FindPicturePlace(picture->name, &place)) continue;  // each picture has its place
    PictureRoom room = PictureRoomOf(place);
    PictureSize original, made;
    std::vector<uint8_t> dib;
    std::string why;
    if (!LoadPictureDib(path, PictureSize{room.width, room.height}, fit, &dib, &original, &made, &why)) {
      error(p, "picture " + Quoted(text) + " " + why);
      continue;
    }
    if (made.width != original.width || made.height != original.height) {
      diag_->warning(p, "picture " + Quoted(text) + " is " + std::to_string(original.width) + " x " +
                            std::to_string(original.height) + " pixels, more than the " +
                            std::to_string(room.width) + " x " + std::to_string(room.height) +
                            " its place in the dialog holds: scaled down to " +
                            std::to_string(made.width) + " x " + std::to_string(made.height));
    }
    PlannedRecord& r = add(kTagPicture, p);
    r.text = picture->name;
    r.hostPath = path;
    r.dib = std::move(dib);
  }
}

void ManifestReader::readFileEntry(const toml::table& t, SourcePos pos) {
  const std::string where = "[[files]]";
  checkKeys(t, where, KeysOf("files"));
  std::string source, destination, name;
  SourcePos sourcePos, destPos, namePos;
  std::vector<Exclude> excludes;
  bool excludesOk = readExcludes(t, &excludes);
  if (!getString(t, "source", where, true, &source, &sourcePos) || !excludesOk) return;
  std::string destAnsi;
  if (getString(t, "destination", where, false, &destination, &destPos)) {
    std::string ansi;
    if (!toAnsi(destination, destPos, "the destination folder", &ansi)) return;
    if (!ansi.empty() && ansi != "." && !checkRelativePath(ansi, destPos, "the destination folder", &destAnsi)) {
      return;
    }
  }
  bool haveName = getString(t, "name", where, false, &name, &namePos);
  std::vector<FoundFile> found;
  std::string why;
  std::vector<SourceNote> notes;
  SourceKind kind = FindSourceFiles(plan_->baseDir, source, &found, &why, &notes);
  for (const SourceNote& note : notes) {
    if (note.isError) {
      error(sourcePos, "source " + Quoted(source) + ": " + note.text);
    } else {
      diag_->warning(sourcePos, "source " + Quoted(source) + ": " + note.text);
    }
  }
  if (kind == SourceKind::kMissing) {
    error(sourcePos, "source " + Quoted(source) + ": " + why +
                         " (paths are relative to the manifest's folder)");
    return;
  }
  if (haveName && kind != SourceKind::kFile) {
    error(namePos, "\"name\" renames a single file, but source " + Quoted(source) +
                       " is a folder or pattern; use \"destination\" for the folder instead");
    return;
  }
  if (found.empty()) {
    diag_->warning(sourcePos, "folder " + Quoted(source) + " holds no file; nothing is installed from it");
  } else if (!excludes.empty()) {
    applyExcludes(&excludes, &found);
    warnLinksIntoExcluded(excludes, found, source, sourcePos);
    for (const Exclude& e : excludes) {
      if (e.used) continue;
      diag_->warning(e.pos, "exclude " + Quoted(e.pattern) + " matches no file of source " +
                                Quoted(source) + "; patterns are matched against paths relative "
                                "to the source, e.g. \"*.pdb\" or \"tests/**\"");
    }
    if (found.empty()) {
      diag_->warning(sourcePos, "every file of source " + Quoted(source) +
                                    " is excluded; nothing is installed from it");
    }
  }
  (void)pos;
  for (const FoundFile& f : found) {
    std::string relative = haveName ? name : f.relativePath;
    std::string ansi;
    if (!toAnsi(relative, haveName ? namePos : sourcePos,
                haveName ? "the installed name" : "the file name " + Quoted(relative), &ansi)) {
      continue;
    }
    std::string installed;
    std::string joined = destAnsi.empty() ? ansi : destAnsi + "\\" + ansi;
    if (!checkRelativePath(joined, haveName ? namePos : sourcePos, "the installed name", &installed)) {
      continue;
    }
    if (IsLogFileName(installed.c_str())) {
      error(haveName ? namePos : sourcePos,
            "installed name " + Quoted(AnsiToUtf8(installed)) +
                " is the uninstall log's (" + kLogFileName +
                "), which the installer writes there; install this file under another name");
      continue;
    }
    if (installed.size() > size_t(kMaxFileNameLength)) {
      error(sourcePos, "installed name " + Quoted(utf8(installed)) + " is " +
                           std::to_string(installed.size()) +
                           " characters long; the package holds at most 255: shorten it");
      continue;
    }
    if (f.size > 0xFFFFFFFFull) {
      error(sourcePos, "file " + Quoted(f.hostPath) +
                           " is 4 GiB or larger; a package holds files below 4 GiB");
      continue;
    }
    std::string folded = fold(installed);
    auto added = installedLine_.emplace(folded, sourcePos.line);
    if (!added.second) {
      error(sourcePos, Quoted(utf8(installed)) + " is installed twice (also from line " +
                           std::to_string(added.first->second) +
                           "); give one of them another destination or name");
      continue;
    }
    installed_.push_back({installed, sourcePos, folded});
    PlannedRecord& r = add(kTagCopy, sourcePos);
    r.text = installed;
    r.hostPath = f.hostPath;
    r.size = f.size;
    plan_->totalBytes += f.size;
  }
}

// `exclude = [...]` of a [[files]] entry: glob patterns, '/' or '\\'
// between levels. false (with the errors given) when it is not a list of
// non-empty strings.
bool ManifestReader::readExcludes(const toml::table& t, std::vector<Exclude>* excludes) {
  const toml::node* node = t.get("exclude");
  if (!node) return true;
  const toml::array* list = node->as_array();
  if (!list) {
    error(PosOf(node->source()), "\"exclude\" in [[files]] must be a list of patterns, e.g. "
                                 "[\"*.pdb\", \"tests\"]");
    return false;
  }
  bool ok = true;
  for (const toml::node& item : *list) {
    SourcePos p = PosOf(item.source());
    std::string pattern = item.is_string() ? item.as_string()->get() : std::string();
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    if (!item.is_string()) {
      error(p, "\"exclude\" in [[files]] must hold strings, not " + TypeName(item));
      ok = false;
    } else if (pattern.empty() || pattern == "/") {
      error(p, "an exclude pattern is empty; write one such as \"*.pdb\"");
      ok = false;
    } else {
      excludes->push_back({item.as_string()->get(), pattern, p, false});
    }
  }
  return ok;
}

// A pattern without '/' is matched against every level of the relative
// path (so "*.pdb" and "tests" exclude at any depth); one with '/' against
// the path from its start, and against each folder on the way (so
// "build/tmp" excludes everything below that folder).
bool ExcludeMatches(const std::string& pattern, const std::string& relative) {
  bool anyLevel = pattern.find('/') == std::string::npos;
  size_t start = 0;
  for (;;) {
    size_t end = relative.find('/', start);
    std::string piece = anyLevel ? relative.substr(start, end == std::string::npos ? end : end - start)
                                 : relative.substr(0, end);
    if (GlobMatches(pattern, piece)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

void ManifestReader::applyExcludes(std::vector<Exclude>* excludes, std::vector<FoundFile>* found) {
  std::vector<FoundFile> kept;
  for (FoundFile& f : *found) {
    Exclude* hit = nullptr;
    for (Exclude& e : *excludes) {
      if (ExcludeMatches(e.pattern, f.relativePath)) {
        hit = &e;
        break;
      }
    }
    if (!hit) {
      kept.push_back(std::move(f));
      continue;
    }
    hit->used = true;
    plan_->excluded.push_back({f.hostPath, hit->written, hit->pos});
  }
  *found = std::move(kept);
}

// A file kept only because a link leads to it: under its own place it
// would be excluded. One warning per link, naming its first such file.
void ManifestReader::warnLinksIntoExcluded(const std::vector<Exclude>& excludes,
                                           const std::vector<FoundFile>& found,
                                           const std::string& source, SourcePos pos) {
  std::map<std::string, std::pair<const FoundFile*, const Exclude*>> first;
  std::map<std::string, size_t> count;
  for (const FoundFile& f : found) {
    if (f.link.empty()) continue;
    for (const Exclude& e : excludes) {
      if (!ExcludeMatches(e.pattern, f.realRelative)) continue;
      first.emplace(f.link, std::make_pair(&f, &e));
      ++count[f.link];
      break;
    }
  }
  for (const auto& [link, hit] : first) {
    size_t more = count[link] - 1;
    diag_->warning(pos, "source " + Quoted(source) + ": the link " + link + " leads to " +
                            Quoted(hit.first->realRelative) + ", which exclude " +
                            Quoted(hit.second->written) + " leaves out, and installs it as " +
                            Quoted(hit.first->relativePath) +
                            (more ? " (and " + std::to_string(more) + " more such file" +
                                        (more == 1 ? "" : "s") + ")"
                                  : "") +
                            "; exclude the link too if they should stay out");
  }
}

void ManifestReader::readFiles(const toml::node& node, SourcePos) {
  const toml::array* list = node.as_array();
  if (!list || !list->is_array_of_tables()) {
    error(PosOf(node.source()), "\"files\" must be a list of tables: write each as [[files]]");
    return;
  }
  haveFiles_ = !list->empty();
  for (const toml::node& entry : *list) readFileEntry(*entry.as_table(), PosOf(entry.source()));
}

void ManifestReader::readShortcuts(const toml::node& node, SourcePos) {
  const toml::array* list = node.as_array();
  if (!list || !list->is_array_of_tables()) {
    error(PosOf(node.source()), "\"shortcuts\" must be a list of tables: write each as [[shortcuts]]");
    return;
  }
  for (const toml::node& entry : *list) {
    const toml::table& t = *entry.as_table();
    const std::string where = "[[shortcuts]]";
    checkKeys(t, where, KeysOf("shortcuts"));
    std::string name, target, nameAnsi, targetAnsi, targetName;
    SourcePos namePos, targetPos;
    bool ok = getString(t, "name", where, true, &name, &namePos) &&
              toAnsi(name, namePos, "the shortcut name", &nameAnsi);
    NameFault fault = ok ? CheckLinkName(nameAnsi.c_str()) : kNameOk;
    if (fault != kNameOk) {
      error(namePos, "shortcut name " + Quoted(name) + " " + NameFaultText(fault) +
                         "; it must be a plain file name");
      ok = false;
    }
    if (ok && nameAnsi.size() >= 4 && strcasecmp(nameAnsi.c_str() + nameAnsi.size() - 4, ".lnk") == 0) {
      error(namePos, "shortcut name " + Quoted(name) + " ends in \".lnk\", which the installer "
                         "adds itself: it would become " + Quoted(name + ".lnk") +
                         "; leave the extension out");
      ok = false;
    }
    ok = ok && checkShortText(nameAnsi, namePos, "the shortcut name");
    bool targetOk = getString(t, "target", where, true, &target, &targetPos) &&
                    toAnsi(target, targetPos, "the shortcut target", &targetAnsi) &&
                    checkRelativePath(targetAnsi, targetPos, "the shortcut target", &targetName) &&
                    checkShortText(targetName, targetPos, "the shortcut target");
    std::vector<EntryTag> tags;
    const toml::node* place = t.get("place");
    SourcePos placePos = place ? PosOf(place->source()) : PosOf(t.source());
    std::vector<std::pair<std::string, SourcePos>> places;
    bool placeOk = true;
    if (!place) {
      error(placePos, "[[shortcuts]] needs \"place\" = \"menu\", \"desktop\" or [\"menu\", \"desktop\"]");
      placeOk = false;
    } else if (place->is_string()) {
      places.push_back({place->as_string()->get(), placePos});
    } else if (place->is_array()) {
      for (const toml::node& p : *place->as_array()) {
        places.push_back({p.is_string() ? p.as_string()->get() : std::string("?"), PosOf(p.source())});
      }
      if (places.empty()) {
        error(placePos, "\"place\" is an empty list, so the shortcut would be made nowhere; "
                        "write \"menu\", \"desktop\" or both");
        placeOk = false;
      }
    } else {
      places.push_back({"?", placePos});
    }
    for (const auto& p : places) {
      EntryTag tag = p.first == "menu" ? EntryTag(kTagGroupLink)
                   : p.first == "desktop" ? EntryTag(kTagDeskLink) : EntryTag(0);
      if (!tag) {
        error(p.second, "\"place\" must be \"menu\" (the Start menu's program folder), "
                        "\"desktop\", or a list of both, not " + Quoted(p.first));
        placeOk = false;
      } else if (std::find(tags.begin(), tags.end(), tag) != tags.end()) {
        error(p.second, "\"place\" lists " + Quoted(p.first) + " twice; write each place once");
        placeOk = false;
      } else {
        tags.push_back(tag);
      }
    }
    // The target is checked whatever is wrong with the place.
    if (targetOk) references_.push_back({targetName, targetPos, "shortcut " + Quoted(name)});
    if (ok && placeOk && std::find(tags.begin(), tags.end(), EntryTag(kTagGroupLink)) != tags.end()) {
      auto added = menuLinkLine_.emplace(fold(nameAnsi), namePos.line);
      if (!added.second) {
        error(namePos, "a menu shortcut named " + Quoted(name) + " is made twice (also at line " +
                           std::to_string(added.first->second) +
                           "); the second would replace the first: give it another name");
        placeOk = false;
      }
    }
    if (!ok || !targetOk || !placeOk) continue;
    size_t linkPath = kTypicalProgramsLength + 1 + appName_.size() + 1 + nameAnsi.size() + 4;
    if (linkPath + kPathWarnMargin > size_t(kPathLimit)) {
      diag_->warning(namePos, "shortcut " + Quoted(name) + " makes a path of about " +
                                  std::to_string(linkPath) +
                                  " characters in the Start menu, near or over the 259 that "
                                  "Windows allows; shorten it");
    }
    for (EntryTag tag : tags) {
      PlannedRecord& r = add(tag, namePos);
      r.text = nameAnsi;
      r.second = targetName;
    }
  }
}

void ManifestReader::readValue(const toml::table& t, SourcePos pos, bool keep) {
  const std::string where = "[[registry.values]]";
  checkKeys(t, where, KeysOf("registry.values"));
  std::string name, data, nameAnsi, dataAnsi;
  SourcePos namePos, dataPos;
  bool ok = getString(t, "name", where, true, &name, &namePos) &&
            toAnsi(name, namePos, "the value name", &nameAnsi, false) &&
            checkShortText(nameAnsi, namePos, "the value name");
  ok = getString(t, "data", where, true, &data, &dataPos) &&
       toAnsi(data, dataPos, "the value data", &dataAnsi, false) && ok;
  if (!ok) return;
  if (dataAnsi.size() > size_t(kPathLimit)) {
    error(dataPos, "the value data is " + std::to_string(dataAnsi.size()) +
                       " characters long; the installer writes at most 259");
    return;
  }
  std::string token = DollarToken(data);
  if (!token.empty()) {
    diag_->warning(dataPos, Quoted(token) + " is stored as written: the installer replaces only "
                                "\"DESTDIR\", \"SRCDIR\" or \"DATEINSTALL\" at the very start of "
                                "the data, e.g. \"DESTDIR\\\\tool.exe\"");
  }
  for (const char* keyword : kValueKeywords) {
    size_t at = dataAnsi.find(keyword);
    if (at != std::string::npos && at != 0) {
      diag_->warning(dataPos, Quoted(keyword) +
                                  " is replaced only at the very start of the data; here it stays as written");
    }
    if (at == std::string::npos && data.size() >= strlen(keyword) &&
        strncasecmp(data.c_str(), keyword, strlen(keyword)) == 0) {
      diag_->warning(dataPos, "the data starts with " + Quoted(data.substr(0, strlen(keyword))) +
                                  "; only " + Quoted(keyword) + " in capitals is replaced");
    }
  }
  if (!keep) return;  // the key itself is in error
  PlannedRecord& r = add(kTagValue, pos);
  r.text = nameAnsi;
  r.second = dataAnsi;
}

void ManifestReader::readRegistry(const toml::node& node, SourcePos pos) {
  const toml::table* t = node.as_table();
  if (!t) {
    error(PosOf(node.source()), "\"registry\" must be a table: write [registry] on a line of its own");
    return;
  }
  haveRegistry_ = true;
  registryPos_ = pos;
  const std::string where = "[registry]";
  checkKeys(*t, where, KeysOf("registry"));
  std::string root, key, keyAnsi;
  SourcePos rootPos, keyPos;
  bool ok = getString(*t, "root", where, true, &root, &rootPos);
  if (ok) {
    if (FindRootName(root.c_str()) < 0) {
      std::string hint;
      if (strcasecmp(root.c_str(), "HKCU") == 0 || strcasecmp(root.c_str(), "HKEY_CURRENT_USER") == 0) hint = " (for the current user: \"HCU\")";
      if (strcasecmp(root.c_str(), "HKLM") == 0 || strcasecmp(root.c_str(), "HKEY_LOCAL_MACHINE") == 0) hint = " (for the machine: \"HLM\")";
      std::string known;
      for (int i = 0; i < kRootNameCount; ++i) {
        known += std::string(i == 0 ? "" : i + 1 == kRootNameCount ? " or " : ", ") +
                 Quoted(kRootNames[i]);
      }
      error(rootPos, "registry root " + Quoted(root) + " is unknown; use " + known + hint);
      ok = false;
    } else if (FindRootName(root.c_str()) == kRootLocalMachine) {
      machineKey_ = true;
      machineKeyPos_ = rootPos;
    }
  }
  if (getString(*t, "key", where, true, &key, &keyPos) && toAnsi(key, keyPos, "the registry key", &keyAnsi)) {
    std::replace(keyAnsi.begin(), keyAnsi.end(), '/', '\\');
    if (keyAnsi.empty() || keyAnsi[0] == '\\') {
      error(keyPos, "registry key " + Quoted(key) +
                        " must name a key below the root, e.g. \"Software\\\\Vendor\\\\Product\"");
      ok = false;
    } else if (root.size() + 1 + keyAnsi.size() > size_t(kPathLimit)) {
      error(keyPos, "registry key is too long: root, a space and key must fit in 259 characters");
      ok = false;
    }
  } else {
    ok = false;
  }
  if (ok) productKey_ = {root, keyAnsi, key, keyPos, true};
  if (ok) {
    PlannedRecord& r = add(kTagRoot, rootPos);
    r.text = root;
    r.second = keyAnsi;
  }
  const toml::node* values = t->get("values");
  if (!values) return;
  const toml::array* list = values->as_array();
  if (!list || !list->is_array_of_tables()) {
    error(PosOf(values->source()), "\"values\" must be a list of tables: write each as [[registry.values]]");
    return;
  }
  for (const toml::node& entry : *list) {
    readValue(*entry.as_table(), PosOf(entry.source()), ok);
  }
}

void ManifestReader::readRemove(const toml::node& node, SourcePos) {
  const toml::table* t = node.as_table();
  if (!t) {
    error(PosOf(node.source()), "\"remove\" must be a table: write [remove] on a line of its own");
    return;
  }
  checkKeys(*t, "[remove]", KeysOf("remove"));
  for (auto [key, value] : InSourceOrder(*t)) {
    std::string name(key->str());
    EntryTag tag = 0;
    for (const RemoveKey& k : kRemoveKeys) tag = name == k.key ? k.tag : tag;
    if (!tag) continue;
    const toml::array* list = value->as_array();
    if (!list) {
      error(PosOf(value->source()), Quoted(name) + " in [remove] must be a list of strings, e.g. [\"logs\"]");
      continue;
    }
    for (const toml::node& item : *list) {
      SourcePos p = PosOf(item.source());
      if (!item.is_string()) {
        error(p, Quoted(name) + " in [remove] must hold strings, not " + TypeName(item));
        continue;
      }
      std::string ansi, path;
      if (toAnsi(item.as_string()->get(), p, "the removal path", &ansi) &&
          checkRelativePath(ansi, p, "the removal path", &path) &&
          checkShortText(path, p, "the removal path")) {
        add(tag, p).text = path;
      }
    }
  }
}

// A destination such as C:\Program Files\... or c:/windows: the folders
// of the system that only an administrator may write to.
bool IsSystemFolder(const std::string& ansi) {
  if (ansi.size() < 3 || ansi[1] != ':' || (ansi[2] != '\\' && ansi[2] != '/')) return false;
  size_t end = ansi.find_first_of("\\/", 3);
  std::string level = ansi.substr(3, end == std::string::npos ? std::string::npos : end - 3);
  while (!level.empty() && level.back() == ' ') level.pop_back();  // the installer drops them
  for (const char* system : {"Program Files", "Program Files (x86)", "Windows"}) {
    if (strcasecmp(level.c_str(), system) == 0) return true;
  }
  return false;
}

// Without elevation the installer has the user's rights, which do not
// reach the system's folders or the machine's part of the registry (an
// administrator's neither, under UAC): the install would end in an error.
void ManifestReader::checkElevation() {
  if (plan_->product.admin) return;
  if (haveDestination_ && IsSystemFolder(destination_)) {
    diag_->warning(destinationPos_,
                   "the destination " + Quoted(utf8(destination_)) +
                       " is a system folder, which only an administrator may write to; add "
                       "elevation = \"admin\" to [application], or leave the destination out "
                       "to propose the user's own application-data folder");
  }
  if (machineKey_) {
    diag_->warning(machineKeyPos_,
                   "a key below \"HLM\" can be made only by an administrator; add elevation = "
                   "\"admin\" to [application], or use \"HCU\" for the current user");
  }
}

void ManifestReader::crossCheck() {
  checkElevation();
  // The uninstaller's shortcut takes its name in the Start-menu folder; a
  // shortcut of the manifest under that name would replace it there.
  if (plan_->uninstaller && !appName_.empty()) {
    std::string link = fold(uninstallerLink_);
    for (const PlannedRecord& r : plan_->records) {
      if (r.tag == kTagGroupLink && fold(r.text) == link &&
          r.second != NEP_UNINSTALLER_NAME) {
        error(r.pos, "shortcut " + Quoted(utf8(r.text)) +
                         " is the uninstaller's Start-menu shortcut; give it another name");
      }
    }
  }
  // Start-menu shortcuts go into a folder named after the application.
  bool menu = std::any_of(plan_->records.begin(), plan_->records.end(),
                          [](const PlannedRecord& r) { return r.tag == kTagGroupLink; });
  // A trailing dot or blank is no fault here: the system drops it from the
  // folder it makes, and the installer logs the folder as it names it.
  NameFault appFault = CheckPlainName(appName_.c_str());
  if (menu && !appName_.empty() && appFault != kNameOk && appFault != kNameTrailingDot) {
    error(appNamePos_, "the application name " + Quoted(utf8(appName_)) +
                           " names the Start-menu folder of its shortcuts, so it must be a plain "
                           "folder name; it " + NameFaultText(appFault));
  }
  for (const Reference& ref : references_) {
    std::string folded = fold(ref.target);
    bool found = installedLine_.count(folded) != 0;
    if (!found) {
      error(ref.pos, ref.what + " points to " + Quoted(utf8(ref.target)) +
                         ", which no [[files]] entry installs; install it or fix the path");
    }
  }
  if (plan_->totalBytes > 0xFFFFFFFFull) {
    error(SourcePos(), "the files add up to " + std::to_string(plan_->totalBytes) +
                           " bytes; a package counts at most 4294967295: split the product");
  }
  // The installer builds every path in 260 bytes: destination base, the
  // application's folder, then the file's own name.
  size_t base = haveDestination_ ? destination_.size() : kTypicalAppDataLength;
  const Installed* longest = nullptr;
  for (const Installed& i : installed_) {
    if (!longest || i.name.size() > longest->name.size()) longest = &i;
  }
  if (!appName_.empty() && warnPathsOver(base)) longest = nullptr;
  if (longest && !appName_.empty()) {
    size_t length = base + 1 + appName_.size() + 1 + longest->name.size();
    if (length + kPathWarnMargin > size_t(kPathLimit)) {
      diag_->warning(longest->pos,
                     Quoted(utf8(longest->name)) + " makes an installed path of about " +
                         std::to_string(length) + " characters, " +
                         (length > size_t(kPathLimit) ? "over" : "near") +
                         " the 259 that Windows allows; shorten folder or file names");
    }
  }
}

// The key may not be one of the system's or another product's: the
// uninstaller never removes those (log_rules.h). One that the uninstaller
// would leave for where it lies, or an Add/Remove Programs entry that names
// no install directory, is warned about.
void ManifestReader::checkProductKey() {
  const ProductKey& k = productKey_;
  if (!k.present) return;
  if (IsProtectedKey(k.root.c_str(), k.keyAnsi.c_str(), appName_.c_str())) {
    error(k.pos, "registry key " + Quoted(k.key) + " below " + k.root +
                     " belongs to the system or to other products (Software\\Microsoft, "
                     "Software\\Classes, Software\\Policies, Software\\Wow6432Node, all of HCR), "
                     "which no uninstaller removes; use \"Software\\Vendor\\Product\", or "
                     "\"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" +
                     AnsiToUtf8(appName_) + "\" for the product's Add/Remove Programs entry");
    return;
  }
  KeyClass kind = ClassifyKey(k.root.c_str(), k.keyAnsi.c_str());
  if (kind == kKeyLeft) {
    diag_->warning(k.pos, "nep-uninstall leaves registry key " + Quoted(k.key) + " below " +
                              k.root + ": it removes only a product's key, at or below "
                              "\"Software\\<name>\" of HCU, HLM or HU (not Software\\Windows)");
  } else if (kind == kKeyUninstallEntry) {
    const std::string destination = kValueKeywords[kKeywordInstallDir];
    bool names = false;
    for (const PlannedRecord& r : plan_->records) {
      if (r.tag != kTagValue || r.second.compare(0, destination.size(), destination) != 0) continue;
      names = names || strcasecmp(r.text.c_str(), "InstallLocation") == 0 ||
              strcasecmp(r.text.c_str(), "UninstallString") == 0;
    }
    if (!names) {
      diag_->warning(k.pos, "nep-uninstall removes the Add/Remove Programs entry " + Quoted(k.key) +
                                " only when it names the install directory: add a value "
                                "\"InstallLocation\" with the data \"DESTDIR\"");
    }
  }
}

// ---- a product's life: its Add/Remove Programs entry, earlier versions ----

// `add_remove_programs = true`: the entry is made once the whole manifest
// is read (addRemoveProgramsEntry), from the keys it needs.
void ManifestReader::readAddRemovePrograms(const std::string&, const toml::node& value,
                                           SourcePos pos) {
  const toml::value<bool>* flag = value.as_boolean();
  if (!flag) {
    error(pos, "\"add_remove_programs\" in [application] must be true or false, not " +
                   TypeName(value));
    return;
  }
  addRemovePrograms_ = flag->get();
  addRemoveProgramsPos_ = pos;
}

void ManifestReader::readHomepage(const std::string& text, const toml::node&, SourcePos pos) {
  haveHomepage_ = true;
  homepage_ = text;
  homepagePos_ = pos;
}

// `previous = [...]`: installers of earlier versions, relative to the
// manifest's folder; read once the whole manifest is (addPreviousRemovals).
void ManifestReader::readPrevious(const std::string&, const toml::node& value, SourcePos pos) {
  const toml::array* list = value.as_array();
  if (!list) {
    error(pos, "\"previous\" in [application] must be a list of the installers of earlier "
               "versions, e.g. [\"releases/hello-1.0-setup.exe\"]");
    return;
  }
  for (const toml::node& item : *list) {
    SourcePos at = PosOf(item.source());
    if (!item.is_string()) {
      error(at, "\"previous\" in [application] must hold the paths of installers, not " +
                    TypeName(item));
      continue;
    }
    std::string written = item.as_string()->get();
    previous_.push_back({(fs::path(plan_->baseDir) / written).string(), Quoted(written), at});
  }
}

// A text of the manifest as registry data: in the code page, and no
// longer than the 259 characters the installer writes.
bool ManifestReader::valueText(const std::string& utf8, SourcePos pos, const std::string& what,
                               std::string* ansi) {
  if (!toAnsi(utf8, pos, what, ansi, false)) return false;
  if (ansi->size() <= size_t(kPathLimit)) return true;
  error(pos, what + " is " + std::to_string(ansi->size()) +
                 " characters long; its registry value holds at most 259");
  return false;
}

void ManifestReader::addEntryValue(const char* name, const std::string& data, SourcePos pos,
                                   bool quoted) {
  PlannedRecord& r = add(kTagValue, pos);
  r.text = name;
  r.second = data;
  r.quoted = quoted;
}

// The package's one key made the product's entry in Windows' list of
// installed programs, below HCU (HLM when the installer runs as an
// administrator), of string values only: the one type a package carries.
// Its UninstallString must be quoted (a path with blanks that Windows
// starts a program from), and the installer replaces a keyword only at
// the data's first character, so the value comes twice: unquoted as
// "REG_SZ", which every installer writes, then quoted as nep's
// "REG_SZ_QUOTED", which nep's installer writes over it and the design's
// pass over (registry_names.h). nep-uninstall removes the entry: its
// InstallLocation names the install directory (log_rules.h).
void ManifestReader::addRemoveProgramsEntry() {
  if (haveHomepage_ && !addRemovePrograms_) {
    diag_->warning(homepagePos_, "\"homepage\" is shown only in the product's Add/Remove "
                                 "Programs entry; add add_remove_programs = true to "
                                 "[application], or leave it out");
  }
  if (!addRemovePrograms_) return;
  const SourcePos pos = addRemoveProgramsPos_;
  bool ok = appNameOk_ && !appName_.empty();
  if (!plan_->uninstaller) {
    error(pos, "add_remove_programs = true needs uninstaller = true in [application]: the "
               "entry's Uninstall starts the installed nep-uninstall.exe");
    ok = false;
  }
  if (haveRegistry_) {
    error(pos, "add_remove_programs = true makes the package's one registry key the product's "
               "Add/Remove Programs entry, so it cannot also hold the [registry] key of line " +
               std::to_string(registryPos_.line) + "; leave one of them out");
    ok = false;
  }
  std::string publisher, homepage;
  if (!plan_->product.company.empty()) {
    ok = valueText(plan_->product.company, companyPos_, "the company", &publisher) && ok;
  }
  if (haveHomepage_) ok = valueText(homepage_, homepagePos_, "the homepage", &homepage) && ok;
  if (!ok) return;
  PlannedRecord& key = add(kTagRoot, pos);
  key.text = kRootNames[plan_->product.admin ? kRootLocalMachine : kRootCurrentUser];
  key.second = std::string(kUninstallEntriesKey) + "\\" + appName_;
  const std::string dest = kValueKeywords[kKeywordInstallDir];
  const std::string uninstaller = dest + "\\" NEP_UNINSTALLER_NAME;
  addEntryValue("DisplayName", appName_, pos);
  addEntryValue("UninstallString", uninstaller, pos);
  addEntryValue("UninstallString", uninstaller, pos, true);
  addEntryValue("DisplayIcon", runInstalled_.empty() ? uninstaller : dest + "\\" + runInstalled_,
                pos);
  addEntryValue("InstallLocation", dest, pos);
  if (!plan_->product.version.empty()) {
    addEntryValue("DisplayVersion", plan_->product.version, pos);
  }
  if (!publisher.empty()) addEntryValue("Publisher", publisher, pos);
  if (!homepage.empty()) addEntryValue("URLInfoAbout", homepage, pos);
}

// `name` (UTF-8) as Windows resolves it below the install directory, the
// form in which two names are the same file: '/' separates levels as '\'
// does, runs of separators count as one (a leading one too: the installer
// joins "%s\%s"), "." levels go, every level but the last loses one
// trailing dot and the last its trailing dots and blanks. Empty when
// nothing is left, or the name ends in a separator (it names no file).
// UTF-8 holds no separator, dot or blank inside a character.
std::string ResolvedFileName(const std::string& name) {
  if (name.empty() || name.back() == '\\' || name.back() == '/') return "";
  std::vector<std::string> levels;
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string level = name.substr(start, end - start);
    if (!level.empty() && level != ".") levels.push_back(level);
    start = end + 1;
  }
  std::string resolved;
  for (size_t i = 0; i < levels.size(); ++i) {
    std::string level = levels[i];
    if (i + 1 < levels.size()) {
      if (level.back() == '.') level.pop_back();
    } else {
      while (!level.empty() && (level.back() == '.' || level.back() == ' ')) level.pop_back();
    }
    if (level.empty()) return "";
    resolved += (resolved.empty() ? "" : "\\") + level;
  }
  return resolved;
}

// `previous` (and --previous): a "DelF" entry for every file that an
// earlier version installed and this one does not, so that uninstalling
// this version removes it too (the new log replaces the old one). Each
// installer is read as inspect reads it, never run. Names are compared as
// Windows compares them: resolved (ResolvedFileName), then without regard
// to case. A name that is a folder of this version's files now, or that
// the package could not carry as a removal path, is left out, with a
// warning. No "DelD" is added: the uninstaller removes the folders that
// the removed files leave empty, and a "DelD" would take what the user
// keeps there with it.
void ManifestReader::addPreviousRemovals() {
  if (previous_.empty()) return;
  std::unordered_set<std::string> folders, removed;  // folded names
  for (const Installed& file : installed_) {
    for (size_t at = file.name.find('\\'); at != std::string::npos;
         at = file.name.find('\\', at + 1)) {
      folders.insert(fold(file.name.substr(0, at)));
    }
  }
  for (const PlannedRecord& r : plan_->records) {
    if (r.tag == kTagDelFile) removed.insert(fold(r.text));
  }
  for (const Previous& p : previous_) {
    plan_->previous.push_back(p.hostPath);
    std::vector<std::string> names;
    std::string why;
    if (!ListInstalledNames(p.hostPath, &names, &why)) {
      error(p.pos, "previous installer " + p.written + ": " + why);
      continue;
    }
    std::string first;
    size_t leftOut = 0;
    for (const std::string& name : names) {
      std::string resolved = ResolvedFileName(name), ansi, bad;
      bool fits = !resolved.empty() && Utf8ToAnsi(resolved, &ansi, &bad, codePage_) &&
                  FindTrailBackslash(codePage_, ansi.data(), uint32_t(ansi.size())) < 0 &&
                  ansi.size() <= size_t(kMaxShortText) &&
                  CheckRelativeName(ansi.c_str()) == kNameOk && !IsLogFileName(ansi.c_str());
      std::string key = fits ? fold(ansi) : "";
      if (fits && installedLine_.count(key)) continue;  // this version installs it anew
      if (!fits || folders.count(key)) {
        if (leftOut++ == 0) first = name;
        continue;
      }
      if (removed.insert(key).second) add(kTagDelFile, p.pos).text = ansi;
    }
    if (leftOut) {
      diag_->warning(p.pos, "previous installer " + p.written + " installs " + Quoted(first) +
                                (leftOut > 1 ? " and " + std::to_string(leftOut - 1) + " more" : "") +
                                ", which cannot be named as a file to remove (a folder of this "
                                "version's files, or a name Windows would not keep as it is); "
                                "left out");
    }
  }
}

// The manifest's top level: each section with its reader.
struct ManifestReader::Section {
  const char* key;
  void (ManifestReader::*read)(const toml::node& node, SourcePos pos);
};

const ManifestReader::Section ManifestReader::kSections[] = {
    {"application", &ManifestReader::readApplication},
    {"pictures", &ManifestReader::readPictures},
    {"files", &ManifestReader::readFiles},
    {"shortcuts", &ManifestReader::readShortcuts},
    {"registry", &ManifestReader::readRegistry},
    {"remove", &ManifestReader::readRemove},
    {"texts", &ManifestReader::readTexts},
};

void ManifestReader::read(const toml::table& root) {
  const toml::table* application = root.get_as<toml::table>("application");
  textsGiven_ = root.get("texts") || (application && application->get("language"));
  readCodePage(root);
  checkKeys(root, "the manifest", KeysOf(""));
  for (auto [key, node] : InSourceOrder(root)) {
    for (const Section& section : kSections) {
      if (key->str() == section.key) (this->*section.read)(*node, PosOf(key->source()));
    }
  }
  // A section whose name is a slip of a known one is reported once, as an
  // unknown key with its likely meaning: nothing that follows from the
  // missing section is reported besides.
  if (!haveApplication_ && !misspelt(root, "application")) {
    error(SourcePos{1, 1}, "the manifest has no [application] table; add one with name = \"...\"");
  }
  checkProductKey();
  finishTexts();
  crossCheck();
  addRemoveProgramsEntry();
  addPreviousRemovals();
  if (haveApplication_ && !haveFiles_ && !misspelt(root, "files")) {
    diag_->warning(SourcePos{1, 1}, "the manifest installs no file: add a [[files]] entry, "
                                    "or the installer only makes its shortcuts and registry key");
  }
  if (plan_->packageName.empty()) {
    std::string ascii;
    for (char c : singleBytes(appName_)) {
      if (c >= 0x20 && c < 0x7F && ascii.size() < size_t(kNameFieldSize) - 1) ascii += c;
    }
    plan_->packageName = ascii;
  }
}

// ---- the product's language and texts --------------------------------

// `language = "de"`: one of the built-in languages; "en" (the programs'
// own texts) needs none.
void ManifestReader::readLanguage(const std::string& text, const toml::node&, SourcePos p) {
  languagePos_ = p;
  if (strcasecmp(text.c_str(), NEP_ENGLISH_TAG) == 0) return;
  language_ = FindBuiltinLanguage(text.c_str());
  if (language_) return;
  std::string known = Quoted(NEP_ENGLISH_TAG);
  for (size_t i = 0; i < kBuiltinLanguageCount; ++i) {
    known += std::string(i + 1 == kBuiltinLanguageCount ? " or " : ", ") +
             Quoted(kBuiltinLanguages[i].tag) + " (" + kBuiltinLanguages[i].name + ")";
  }
  error(p, "language " + Quoted(text) + " is not one nep-pack knows: use " + known +
               ", or give every text in [texts]");
}

// [texts]: any text of the programs by its key, as a string.
void ManifestReader::readTexts(const toml::node& node, SourcePos) {
  const toml::table* t = node.as_table();
  if (!t) {
    error(PosOf(node.source()), "\"texts\" must be a table: write [texts] on a line of its own");
    return;
  }
  std::vector<const char*> keys;
  for (size_t i = 0; i < kProductTextCount; ++i) keys.push_back(kProductTexts[i].key);
  checkKeys(*t, "[texts]", keys);
  for (auto [key, value] : InSourceOrder(*t)) {
    std::string name(key->str());
    if (!FindProductText(name.c_str())) continue;  // reported as unknown
    std::string text;
    SourcePos p;
    if (!getString(*t, name.c_str(), "[texts]", false, &text, &p)) continue;
    textOverrides_[name] = {text, p};
  }
}

// One text in the product's code page: every character there, at most
// 255 bytes, "%s" once where a value goes; one of the manifest's own
// that its control cannot hold is warned about. A built-in language's
// texts are reported once, at `language`.
bool ManifestReader::checkProductText(const ProductText& row, const std::string& utf8,
                                      SourcePos pos, bool own) {
  std::string ansi, bad;
  std::string what = "the text " + Quoted(row.key);
  // Line by line: a text may break its message into lines.
  bool converted = true;
  for (size_t start = 0; converted && start <= utf8.size();) {
    size_t end = std::min(utf8.find('\n', start), utf8.size());
    std::string line;
    converted = own ? toAnsi(utf8.substr(start, end - start), pos, what, &line, false)
                    : Utf8ToAnsi(utf8.substr(start, end - start), &line, &bad, codePage_);
    ansi += line + (end < utf8.size() ? "\n" : "");
    start = end + 1;
  }
  if (own && !converted) return false;
  if (!converted) {
    if (!languageFailed_) {
      std::string other = language_ && language_->codePage != codePage_
                              ? "codepage = " + std::to_string(language_->codePage) + " (" +
                                    CodePageName(language_->codePage) + ") or "
                              : "";
      error(pos, std::string("the ") + language_->name + " texts hold " + bad + ", which " +
                     CodePageName(codePage_) + " cannot show; write " + other +
                     "codepage = \"utf-8\" in [application]");
    }
    languageFailed_ = true;
    return false;
  }
  if (ansi.size() > size_t(kMaxProductTextBytes)) {
    error(pos, what + " is " + std::to_string(ansi.size()) + " bytes long; the programs hold " +
                   "at most " + std::to_string(kMaxProductTextBytes) + ": shorten it");
    return false;
  }
  int values = CountTextValues(utf8.c_str());
  if (row.takesValue && values != 1) {
    error(pos, what + " must hold \"%s\" once, where " +
                   (strcmp(row.key, "and_more") == 0 ? "the number" : "the application's name") +
                   " goes, e.g. " + Quoted(row.english));
    return false;
  }
  if (!row.takesValue && values > 0) {
    diag_->warning(pos, what + " shows \"%s\" as it stands: only " +
                            std::string("caption, browse_title, uninstall_question, removed, "
                                        "and_more and uninstall_shortcut take a value"));
  }
  int room = row.control ? TextRoomOf(row.control) : 0;
  int width = EstimatedTextWidth(utf8.c_str());
  if (own && room > 0 && width > room) {
    diag_->warning(pos, what + " is about " + std::to_string(width) +
                            " pixels wide, more than the " + std::to_string(room) +
                            " its place in the dialog holds: it would be cut; shorten it");
  }
  return true;
}

// The texts of the product: its language's (English where it has none),
// then the manifest's own in their place.
void ManifestReader::finishTexts() {
  if (!customTexts()) return;
  std::vector<std::string>& texts = plan_->product.texts;
  texts.assign(kProductTextCount, std::string());
  for (size_t i = 0; i < kProductTextCount; ++i) {
    const ProductText& row = kProductTexts[i];
    std::string text = row.english;
    const char* builtin = language_ ? BuiltinText(*language_, row.key) : nullptr;
    if (builtin) text = builtin;
    auto own = textOverrides_.find(row.key);
    bool mine = own != textOverrides_.end();
    if (mine) text = own->second.text;
    checkProductText(row, text, mine ? own->second.pos : languagePos_, mine);
    texts[i] = text;
  }
  plan_->product.languageId = language_ ? language_->languageId : 0;
  checkNameInTexts();
  nameUninstallerLink(texts[size_t(FindProductText("uninstall_shortcut") - kProductTexts)]);
}

// The uninstaller's Start-menu shortcut in the product's language.
void ManifestReader::nameUninstallerLink(const std::string& pattern) {
  if (uninstallerLink_.empty() || CountTextValues(pattern.c_str()) != 1) return;
  std::string ansi, bad;
  if (!Utf8ToAnsi(pattern, &ansi, &bad, codePage_)) return;  // reported
  size_t at = ansi.find(NEP_TEXT_VALUE);
  std::string name = ansi.substr(0, at) + appName_ + ansi.substr(at + strlen(NEP_TEXT_VALUE));
  const TextOverride* own = textOverrides_.count("uninstall_shortcut")
                                ? &textOverrides_.at("uninstall_shortcut")
                                : nullptr;
  NameFault fault = CheckLinkName(name.c_str());
  if (fault != kNameOk || name.size() > kMaxShortText) {
    error(own ? own->pos : languagePos_,
          "the uninstaller's shortcut " + Quoted(utf8(name)) + " " +
              (fault != kNameOk ? std::string(NameFaultText(fault)) : "is too long") +
              "; it must be a plain file name");
    return;
  }
  for (PlannedRecord& r : plan_->records) {
    if (r.tag == kTagGroupLink && r.second == NEP_UNINSTALLER_NAME && r.text == uninstallerLink_) {
      r.text = name;
    }
  }
  uninstallerLink_ = name;
}

bool ManifestReader::warnPathsOver(size_t base) {
  if (codePage_ != kUtf8CodePage && !IsDoubleByteCodePage(codePage_)) return false;
  bool any = false;
  for (const Installed& i : installed_) {
    size_t length = base + 1 + appName_.size() + 1 + i.name.size();
    if (length <= size_t(kPathLimit)) continue;
    diag_->warning(i.pos, Quoted(utf8(i.name)) + " makes an installed path of about " +
                              std::to_string(length) + " bytes, over the 259 that the "
                              "installer's paths hold (a character of " +
                              CodePageName(codePage_) + " takes more than one): it cannot be "
                              "installed there; shorten folder or file names");
    any = true;
  }
  return any;
}

// The caption and the folder browser's title hold the name in 80 bytes.
void ManifestReader::checkNameInTexts() {
  if (!appNameOk_ || appName_.empty()) return;
  for (const char* key : {"caption", "browse_title"}) {
    const ProductText* row = FindProductText(key);
    std::string ansi, bad;
    const std::string& text = plan_->product.texts[size_t(row - kProductTexts)];
    if (!Utf8ToAnsi(text, &ansi, &bad, codePage_)) continue;  // reported (no line breaks here)
    size_t length = ansi.size() - strlen(NEP_TEXT_VALUE) + appName_.size();
    if (CountTextValues(text.c_str()) == 1 && length > size_t(kMaxNameText)) {
      error(appNamePos_, "the application name makes the text " + Quoted(key) + " " +
                             std::to_string(length) + " bytes long; the installer holds " +
                             std::to_string(kMaxNameText) + ": shorten the name or the text");
    }
  }
}

}  // namespace

bool ResolveUninstaller(Plan* plan, const std::string& path, std::string* error) {
  std::error_code ec;
  uint64_t size = fs::file_size(path, ec);
  if (ec) {
    *error = path + ": no uninstaller there; build it (make cross) or give --uninstaller";
    return false;
  }
  // A product with its own texts or code page gets an uninstaller that
  // has them too.
  std::vector<uint8_t> made;
  const ProductInfo& product = plan->product;
  if (product.utf8 || !product.texts.empty()) {
    std::vector<uint8_t> original;
    std::vector<ResourceChange> changes;
    if (!ReadWholeFile(path, &original)) {
      *error = path + ": the uninstaller cannot be read";
      return false;
    }
    if (!PlanUninstallerResources(original, product, &changes, error)) {
      *error = path + ": " + *error;
      return false;
    }
    if (!EditPeResourcesBytes(original, PeEditsOf(&changes), &made, error)) {
      *error = path + ": " + *error;
      return false;
    }
    size = made.size();
  }
  for (PlannedRecord& r : plan->records) {
    if (!r.uninstaller) continue;
    plan->totalBytes += size - r.size;
    r.hostPath = path;
    r.size = size;
    r.bytes = made;
  }
  return true;
}

namespace {

// The TOML library's error, said plainly where a vendor's slip is a common
// one: a text without its closing quote (reported at its opening quote),
// a second [registry].
void ReportParseError(const std::string& text, const toml::parse_error& e,
                      Diagnostics* diagnostics) {
  std::string description(e.description());
  SourcePos pos = PosOf(e.source());
  bool inString = description.find("while parsing string") != std::string::npos ||
                  description.find("while parsing literal string") != std::string::npos;
  bool cut = description.find("control characters") != std::string::npos ||
             description.find("end-of-file") != std::string::npos;
  if (inString && cut && pos.line >= 1) {
    // The line of the error, and its last quote before the error's column.
    size_t start = 0;
    for (int line = 1; line < pos.line && start != std::string::npos; ++line) {
      start = text.find('\n', start);
      if (start != std::string::npos) ++start;
    }
    if (start != std::string::npos) {
      size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      size_t quote = line.find_last_of("\"'", pos.column > 1 ? size_t(pos.column - 2) : 0);
      if (quote != std::string::npos) pos.column = int(quote) + 1;
    }
    diagnostics->error(pos, "this text has no closing quote on its line; end it with the quote "
                            "it starts with");
    return;
  }
  if (description.find("cannot redefine existing table 'registry'") != std::string::npos) {
    diagnostics->error(pos, "a second [registry]: a package holds one registry key (with its "
                            "values); keep one [registry] table");
    return;
  }
  diagnostics->error(pos, description + " (the manifest is not valid TOML)");
}

}  // namespace

bool LoadManifestText(const std::string& text, const std::string& displayName,
                      const std::string& baseDir, Plan* plan, Diagnostics* diagnostics,
                      const std::vector<std::string>& previous) {
  *plan = Plan();
  plan->manifestPath = displayName;
  plan->baseDir = baseDir.empty() ? "." : baseDir;
  toml::table root;
  try {
    root = toml::parse(text, displayName);
  } catch (const toml::parse_error& e) {
    ReportParseError(text, e, diagnostics);
    return false;
  }
  ManifestReader reader(plan, diagnostics, previous);
  reader.read(root);
  return diagnostics->errorCount() == 0;
}

bool LoadManifest(const std::string& path, Plan* plan, Diagnostics* diagnostics,
                  const std::vector<std::string>& previous) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    diagnostics->error(SourcePos(), "cannot be opened; give the manifest's path, or run "
                                    "nep-pack in the folder that holds nep.toml");
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  std::string dir = fs::path(path).parent_path().string();
  return LoadManifestText(text.str(), path, dir, plan, diagnostics, previous);
}
