// The manifest reader: the table of every key it knows, the top level
// with its sections in the order the manifest writes them, what every
// section uses (key and type checks, code-page conversion, names below the
// install directory), the checks across sections and the loading itself.
// Each section is read in a file of its own (manifest_<section>.cpp).
#include "pack/manifest.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <toml++/toml.h>

#include "pack/manifest_reader.h"
#include "pack/product_resources.h"
#include "package/code_pages.h"
#include "package/names.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"

namespace fs = std::filesystem;

using MT = ManifestType;
// The order of the rows shows in messages: checkKeys lists the known keys of a table in it and, of
// two equally close suggestions, names the earlier one. A row that ends after its type leaves
// `read` null, which ManifestReader::read tests before it calls through the pointer.
const ManifestKey kManifestKeys[] = {
    {"", "application", MT::kTable, &ManifestReader::readApplication},
    {"", "pictures", MT::kTable, &ManifestReader::readPictures},
    {"", "files", MT::kTableList, &ManifestReader::readFiles},
    {"", "shortcuts", MT::kTableList, &ManifestReader::readShortcuts},
    {"", "registry", MT::kTable, &ManifestReader::readRegistry},
    {"", "remove", MT::kTable, &ManifestReader::readRemove},
    {"", "texts", MT::kTable, &ManifestReader::readTexts},
    {"application", "name", MT::kString, &ManifestReader::readAppNameRecords},
    {"application", "destination", MT::kString, &ManifestReader::readDestination},
    {"application", "run", MT::kString, &ManifestReader::readRun},
    {"application", "package", MT::kString, &ManifestReader::readPackageName},
    {"application", "version", MT::kString, &ManifestReader::readVersion},
    {"application", "company", MT::kString, &ManifestReader::readCompany},
    {"application", "description", MT::kString, &ManifestReader::readDescription},
    {"application", "icon", MT::kString, &ManifestReader::readIcon},
    {"application", "uninstaller", MT::kBoolean, &ManifestReader::readUninstaller},
    {"application", "elevation", MT::kString, &ManifestReader::readElevation},
    {"application", "codepage", MT::kIntegerOrString, &ManifestReader::readCodePageRecord},
    {"application", "language", MT::kString, &ManifestReader::readLanguage},
    {"application", "level", MT::kInteger, &ManifestReader::readLevel},
    {"application", "add_remove_programs", MT::kBoolean, &ManifestReader::readAddRemovePrograms},
    {"application", "homepage", MT::kString, &ManifestReader::readHomepage},
    {"application", "previous", MT::kStringList, &ManifestReader::readPrevious},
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
// Counted here, where the array's length is known; the header declares the array without one.
const size_t kManifestKeyCount = sizeof(kManifestKeys) / sizeof(kManifestKeys[0]);

// The keys of one table of kManifestKeys, in its order.
std::vector<const char*> KeysOf(const char* table) {
  // The pointers lead to the string literals of the table, so the list stays valid after the call.
  // A table name without rows gives an empty list.
  std::vector<const char*> keys;
  for (const ManifestKey& k : kManifestKeys) {
    if (strcmp(k.table, table) == 0) keys.push_back(k.key);
  }
  return keys;
}

// The match is exact, case included, and bound to the table: "name" of [application] and "name" of
// [[files]] are different rows. Returns nullptr for a key that the table does not have.
const ManifestKey* FindKey(const char* table, const std::string& key) {
  for (const ManifestKey& k : kManifestKeys) {
    if (strcmp(k.table, table) == 0 && key == k.key) return &k;
  }
  return nullptr;
}

// Keeps only where the region begins. The library counts lines and columns from 1.
SourcePos PosOf(const toml::source_region& region) {
  SourcePos pos;
  pos.line = int(region.begin.line);
  pos.column = int(region.begin.column);
  return pos;
}

// Each name carries its article because messages put it after "not", as in "must be a string, not
// an integer". The default case takes the date, time and date-time types.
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

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// The keys of a table in the order the manifest writes them.
std::vector<std::pair<const toml::key*, const toml::node*>> InSourceOrder(const toml::table& t) {
  // A toml::table iterates by key name, not by place in the file, so the order is rebuilt from the
  // source positions. The pairs point into the table, which must outlive the list.
  std::vector<std::pair<const toml::key*, const toml::node*>> items;
  for (auto&& [key, node] : t) items.push_back({&key, &node});
  std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
    const auto& x = a.first->source().begin;
    const auto& y = b.first->source().begin;
    return x.line != y.line ? x.line < y.line : x.column < y.column;
  });
  return items;
}

namespace {

// A guess for the destination base when the manifest gives none: the
// per-user application-data folder of a typical machine.
const size_t kTypicalAppDataLength = sizeof("C:\\users\\username\\Application Data") - 1;

// The number of single-byte insertions, deletions and replacements that turn `a` into `b`, worked
// out with one row of the usual matrix. Case counts, and two swapped letters cost 2: "nmae" is 2
// away from "name", "exlude" 1 away from "exclude".
size_t EditDistance(const std::string& a, const std::string& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    // `diagonal` holds the previous row's value one column to the left, which the loop has already
    // overwritten in `row` by the time it is needed.
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      // At this point row[j] is still the previous row's value (drop a byte of `a`), row[j - 1] is
      // already this row's (insert a byte of `b`), and `diagonal` grows by 1 only when the two
      // bytes differ.
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] != b[j - 1])});
      diagonal = up;
    }
  }
  return row[b.size()];
}

// The code page that has every character, for the messages that suggest it.
const std::string kUtf8Hint =
    "codepage = \"utf-8\" (Windows 10 version 1903 and later)";

// The first package code page other than 1252 that holds the character
// `quoted` (as toAnsi names it: in double quotes), or 0.
int CodePageHolding(const std::string& quoted) {
  // Needs a quote on each side and at least one byte between them; a description in any other form
  // names no character to look up.
  if (quoted.size() < 3 || quoted.front() != '"' || quoted.back() != '"') return 0;
  std::string character = quoted.substr(1, quoted.size() - 2), ansi, bad;
  static const int kOrder[] = {1250, 1251, 1253, 1254, 1255, 1256, 1257, 1258,
                               874,  932,  936,  949,  950};
  // The first page that converts the character wins, so the order of the list decides. Cyrillic
  // letters exist in 932 too, but 1251 is tried earlier and is the one suggested.
  for (int codePage : kOrder) {
    if (Utf8ToAnsi(character, &ansi, &bad, codePage)) return codePage;
  }
  return 0;
}

}  // namespace

// Returns nullptr once the error is reported, so a caller only has to stop. Both `application =
// "x"` and [[application]] end up here, since neither is a table.
const toml::table* ManifestReader::sectionTable(const toml::node& node, const char* name,
                                               SourcePos at) {
  const toml::table* t = node.as_table();
  if (!t) {
    error(at, "\"" + std::string(name) + "\" must be a table: write [" + name +
                  "] on a line of its own");
  }
  return t;
}

// Reports each key of `t` that is not in `known`, at the place of the key itself, and goes on, so
// one run shows all of them. `where` is the phrase that ends the first part of the message, such
// as "the manifest".
void ManifestReader::checkKeys(const toml::table& t, const std::string& where,
                               const std::vector<const char*>& known) {
  for (auto&& [key, node] : t) {
    std::string name(key.str());
    bool found = false;
    for (const char* k : known) found |= name == k;
    if (found) continue;
    std::string message = "unknown key " + Quoted(name) + " in " + where;
    const char* best = nullptr;
    // Starting at 3 means that only a key at most 2 edits away is suggested. "shortcut" is 1 from
    // "shortcuts" and gets the hint; a word that is far from all of them gets the full list
    // instead.
    size_t bestDistance = 3;
    for (const char* k : known) {
      size_t d = EditDistance(name, k);
      // The strict comparison keeps the earlier of two keys at the same distance.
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

// Whether the table holds a key that checkKeys could take for a slip of `key`: the same limit of 2
// edits, and not the key itself. read() uses it to keep quiet about a missing section whose
// misspelt name has been reported already.
bool ManifestReader::misspelt(const toml::table& t, const char* key) {
  for (auto&& [name, node] : t) {
    std::string text(name.str());
    if (text != key && EditDistance(text, key) < 3) return true;
    (void)node;
  }
  return false;
}

// False means either that the key is absent or that its value has the wrong type; an absent key is
// an error only when `required`. `*value` is written only on success, while `*pos` is set as soon
// as the key exists, and is the place of the value, not of the key.
bool ManifestReader::getString(const toml::table& t, const char* key, const std::string& where,
                               bool required, std::string* value, SourcePos* pos) {
  const toml::node* node = t.get(key);
  if (!node) {
    if (required) {
      // An absent key has no place of its own, so the error points to the start of the table that
      // lacks it.
      error(PosOf(t.source()), where + " needs " + Quoted(key) + " = \"...\"");
    }
    return false;
  }
  *pos = PosOf(node->source());
  return stringOf(*node, key, where, value);
}

// Takes the node rather than the table, so that a caller that already holds a value can use the
// same check. There is no conversion: `version = 2` is refused and must be written "2".
bool ManifestReader::stringOf(const toml::node& node, const char* key, const std::string& where,
                              std::string* text) {
  const toml::value<std::string>* value = node.as_string();
  if (!value) {
    error(PosOf(node.source()), Quoted(key) + " in " + where + " must be a string, not " +
                                    TypeName(node) + "; write it in double quotes");
    return false;
  }
  *text = value->get();
  return true;
}

// Only the TOML literals true and false pass; 1 and "true" are reported like any other type, and
// `*flag` then keeps its value.
bool ManifestReader::flagOf(const toml::node& node, const char* key, const std::string& where,
                            bool* flag) {
  const toml::value<bool>* value = node.as_boolean();
  if (!value) {
    error(PosOf(node.source()),
          Quoted(key) + " in " + where + " must be true or false, not " + TypeName(node));
    return false;
  }
  *flag = value->get();
  return true;
}

// Converts `utf8` to the code page of the package, reporting at most one error. With `name` set,
// the result must also have no character whose second byte is a backslash. `*ansi` may already be
// filled when that second check fails, so callers must go by the return value.
bool ManifestReader::toAnsi(const std::string& utf8, SourcePos pos, const std::string& what,
                            std::string* ansi, bool name) {
  std::string bad;
  if (!Utf8ToAnsi(utf8, ansi, &bad, codePage_)) {
    if (codePage_ == kDefaultCodePage) {
      // Only under the default page is a particular other page looked up; 0 leaves UTF-8 as the
      // one suggestion.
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
      // Reached when the code page is UTF-8 already, or when `bad` is not a quoted character: no
      // other code page is suggested then.
      error(pos, what + " holds " + bad + ", which the installer's code page, " +
                     CodePageName(codePage_) + ", cannot show; use another character");
    }
    return false;
  }
  // In a double-byte code page the second byte of a character can be 0x5C, the backslash. In 932
  // the character U+8868 is 0x95 0x5C, so code that goes byte by byte would see a folder separator
  // inside it.
  int32_t at = name ? FindTrailBackslash(codePage_, ansi->data(), uint32_t(ansi->size())) : -1;
  if (at < 0) return true;
  // The character whose bytes hold that backslash.
  std::string character, one, ignored;
  size_t bytes = 0;
  // Walks the UTF-8 text one character at a time, converting each to count its bytes in the code
  // page, until the count passes `at`. For "a" followed by U+8868 in 932, with `at` 2, the count
  // goes 1, then 3, and `character` is left holding U+8868, the one to name in the message.
  for (size_t i = 0; i < utf8.size() && bytes <= size_t(at); i += character.size()) {
    size_t length = 1;
    while (i + length < utf8.size() && (uint8_t(utf8[i + length]) & 0xC0) == 0x80) ++length;
    // The bytes of the form 10xxxxxx just counted continue the character, so the slice is one
    // whole code point.
    character = utf8.substr(i, length);
    Utf8ToAnsi(character, &one, &ignored, codePage_);
    bytes += one.size();
  }
  error(pos, what + " holds \"" + character + "\", whose second byte in " + CodePageName(codePage_) +
                 " is a backslash, where a program that reads the name byte by byte would cut it "
                 "in two; use another character");
  return false;
}

// Measures the converted text in bytes, so a double-byte character counts twice. It has to be
// called after toAnsi, on its result.
bool ManifestReader::checkShortText(const std::string& ansi, SourcePos pos,
                                    const std::string& what) {
  if (ansi.size() <= kMaxShortText) return true;
  error(pos, what + " is " + std::to_string(ansi.size()) +
                 " characters long; the package holds at most 254");
  return false;
}

// A path below the install directory: '/' or '\' between levels, no drive,
// no leading separator, no empty, "." or ".." level, no character that
// Windows refuses in a file name. Returns the name with backslashes.
bool ManifestReader::checkRelativePath(const std::string& ansi, SourcePos pos,
                                       const std::string& what, std::string* normalised) {
  // Works on a copy, so messages quote the path with the slashes the vendor wrote. Replacing byte
  // by byte cannot split a character: no second byte in the code pages 932, 936, 949 and 950 is
  // 0x2F.
  std::string name = ansi;
  std::replace(name.begin(), name.end(), '/', '\\');
  NameFault fault = CheckRelativeName(name.c_str());
  if (fault == kNameOk) {
    *normalised = name;
    return true;
  }
  // The text is converted back to UTF-8 for the message, as `ansi` is in the code page of the
  // package.
  std::string named = what + " " + Quoted(utf8(ansi)) + " ";
  if (fault == kNameEmpty) {
    error(pos, what + " is empty; name a path below the install directory");
  } else if (fault == kNameAbsolute || (fault == kNameColon && name.size() >= 2 && name[1] == ':')) {
    // A colon as second character is taken for a drive, so "C:tool.exe" gets this message although
    // it has no separator; a colon further on, as in "docs:a.txt", falls to the last branch.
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

// Masks both bytes of each double-byte character with 0x80, so that what is left can be searched
// byte by byte for ASCII. The length stays the same, so offsets in the result fit `ansi` too. In
// 932 the bytes 41 95 5C become 41 80 80, and the false backslash is gone.
std::string ManifestReader::singleBytes(const std::string& ansi) const {
  std::string masked = ansi;
  for (size_t i = 0; i < masked.size(); ++i) {
    if (!IsLeadByte(codePage_, uint8_t(masked[i]))) continue;
    masked[i] = char(0x80);
    // Steps over the second byte as well, so it is never tested as a lead byte itself; a lead byte
    // at the very end is masked alone.
    if (i + 1 < masked.size()) masked[++i] = char(0x80);
  }
  return masked;
}

// Appends to the plan, so the order of the calls is the order of the records. The reference points
// into the vector and is invalid after the next add().
PlannedRecord& ManifestReader::add(EntryTag tag, SourcePos pos) {
  plan_->records.emplace_back();
  PlannedRecord& r = plan_->records.back();
  r.tag = tag;
  r.pos = pos;
  return r;
}

// The checks that need more than one section. They must run after all sections are read, because
// the manifest may write these in any order.
void ManifestReader::crossCheck() {
  checkElevation();
  // The uninstaller's shortcut takes its name in the Start-menu folder; a
  // shortcut of the manifest under that name would replace it there.
  if (plan_->uninstaller && !appName_.empty()) {
    // Names are compared in folded form on both sides. The link that leads to the uninstaller
    // itself is let through by its target, or it would clash with its own name.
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
  // The references are only collected while the sections are read and are looked up here, since
  // the [[files]] entry that installs a target may stand below the entry that names it.
  // `installedLine_` is searched by the folded name.
  for (const Reference& ref : references_) {
    std::string folded = fold(ref.target);
    bool found = installedLine_.count(folded) != 0;
    if (!found) {
      error(ref.pos, ref.what + " points to " + Quoted(utf8(ref.target)) +
                         ", which no [[files]] entry installs; install it or fix the path");
    }
  }
  // The limit is the largest 32-bit number; a sum of exactly 4294967295 still passes. The error
  // belongs to no single line, so it has an empty position.
  if (plan_->totalBytes > 0xFFFFFFFFull) {
    error(SourcePos(), "the files add up to " + std::to_string(plan_->totalBytes) +
                           " bytes; a package counts at most 4294967295: split the product");
  }
  warnPathLengths();
}

// The installer builds every path in 260 bytes: destination base, the
// application's folder, then the file's own name. The longest installed
// path is warned about near the limit; in a code page of more than one
// byte a character, every path over it.
void ManifestReader::warnPathLengths() {
  // Without a destination the base is the length of the typical folder, 34 characters, which is
  // why the messages say "about".
  size_t base = haveDestination_ ? destination_.size() : kTypicalAppDataLength;
  const Installed* longest = nullptr;
  for (const Installed& i : installed_) {
    if (!longest || i.name.size() > longest->name.size()) longest = &i;
  }
  // The paths over the limit have then been named one by one, so the longest is not reported a
  // second time.
  if (!appName_.empty() && warnPathsOver(base)) longest = nullptr;
  if (longest && !appName_.empty()) {
    // The two ones are the separators around the application's folder. With the guessed base of
    // 34, a name of 10 and a file name of 200 this gives 34 + 1 + 10 + 1 + 200 = 246, which is
    // within 20 of the limit and is warned about as "near".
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

// Runs the whole reading in a fixed order: what all sections depend on, the unknown keys, each
// section, then the steps that need the complete picture. Errors do not stop it, so later steps
// must cope with missing or partly read sections.
void ManifestReader::read(const toml::table& root) {
  const toml::table* application = root.get_as<toml::table>("application");
  // Looked up ahead of the walk, because a section may be read before [texts] or the `language`
  // key comes up in the file.
  textsGiven_ = root.get("texts") || (application && application->get("language"));
  // toAnsi converts with `codePage_`, so the code page has to be settled before the first section
  // is read, even when [application] is the last one in the manifest.
  readCodePage(root);
  checkKeys(root, "the manifest", KeysOf(""));
  // Each section by the reader its row names, in the order the manifest
  // writes them, with the place of its name.
  for (auto [key, node] : InSourceOrder(root)) {
    const ManifestKey* row = FindKey("", std::string(key->str()));
    // An unknown key has no row; checkKeys has reported it, and it is passed over here.
    if (row && row->read) (this->*row->read)(ManifestValue{*node, PosOf(key->source()), "", false});
  }
  // A section whose name is a slip of a known one is reported once, as an
  // unknown key with its likely meaning: nothing that follows from the
  // missing section is reported besides.
  if (!haveApplication_ && !misspelt(root, "application")) {
    error(SourcePos{1, 1}, "the manifest has no [application] table; add one with name = \"...\"");
  }
  // From here on the whole manifest has been read.
  checkProductKey();
  finishTexts();
  crossCheck();
  addRemoveProgramsEntry();
  addPreviousRemovals();
  // Not said when [application] is missing too, as the error about that comes first.
  if (haveApplication_ && !haveFiles_ && !misspelt(root, "files")) {
    diag_->warning(SourcePos{1, 1}, "the manifest installs no file: add a [[files]] entry, "
                                    "or the installer only makes its shortcuts and registry key");
  }
  // No package name was given, so one is made from the application name: its printable ASCII
  // characters, cut to what the header field holds beside its final zero. In code page 1252 "Zoë
  // 2" becomes "Zo 2". An application name without such characters leaves it empty.
  if (plan_->packageName.empty()) {
    std::string ascii;
    // singleBytes turns double-byte characters into 0x80 bytes, which the test below drops;
    // otherwise a second byte in the ASCII range would stay behind as a stray letter or backslash.
    for (char c : singleBytes(appName_)) {
      if (c >= 0x20 && c < 0x7F && ascii.size() < size_t(kNameFieldSize) - 1) ascii += c;
    }
    plan_->packageName = ascii;
  }
}

// Warns of each path over the limit and tells whether there was one. warnPathLengths calls it
// first and, on true, leaves out its own warning about the longest path.
bool ManifestReader::warnPathsOver(size_t base) {
  // In a code page with one byte a character, bytes and characters are the same count, and the
  // warning about the longest path is enough.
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

// Puts the uninstaller's file into the records that wait for it. If the product has its own texts
// or asks for UTF-8, the file is first rebuilt in memory with changed resources. The plan is
// touched only after every step that can fail, so it is unchanged when false is returned.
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
  // Otherwise `made` stays empty, which marks the record as one to be read from `hostPath`.
  if (product.utf8 || !product.texts.empty()) {
    std::vector<uint8_t> original;
    std::vector<ResourceChange> changes;
    if (!ReadWholeFile(path, &original)) {
      *error = path + ": the uninstaller cannot be read";
      return false;
    }
    // The helper leaves its reason in `*error`, and the path is then put in front of it.
    if (!PlanUninstallerResources(original, product, &changes, error)) {
      *error = path + ": " + *error;
      return false;
    }
    if (!EditPeResourcesBytes(original, PeEditsOf(&changes), &made, error)) {
      *error = path + ": " + *error;
      return false;
    }
    // The rebuilt file can differ in length from the one on disk, and the records and the total
    // must count the bytes that are packed.
    size = made.size();
  }
  for (PlannedRecord& r : plan->records) {
    if (!r.uninstaller) continue;
    // Swaps the old size for the new one, so a repeated call does not count the file twice. If the
    // new file is smaller, the unsigned difference wraps and the sum still comes out right: from
    // 40000 to 30000 takes 10000 off the total.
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
  // The library reports these slips only as text, so they are recognised by phrases of its
  // messages. An error with other wording falls through to the general report at the end.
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
      // On a last line without a line break, find gives npos, and the size of the text is the
      // smaller.
      size_t end = std::min(text.find('\n', start), text.size());
      std::string line = text.substr(start, end - start);
      // Columns count from 1 and indexes from 0, so column - 2 is the character before the error.
      // For `name = "abc` with the error at column 12, the search starts at index 10, finds the
      // quote at index 7 and reports column 8.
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

// Starts from an empty plan, whatever `*plan` held. After a syntax error nothing but the two paths
// is filled in; after errors in the content the plan may be partly filled and must not be used.
bool LoadManifestText(const std::string& text, const std::string& displayName,
                      const std::string& baseDir, Plan* plan, Diagnostics* diagnostics,
                      const std::vector<std::string>& previous) {
  *plan = Plan();
  plan->manifestPath = displayName;
  // An empty folder stands for the current one, as when the manifest is given as plain "nep.toml".
  plan->baseDir = baseDir.empty() ? "." : baseDir;
  toml::table root;
  try {
    root = toml::parse(text, displayName);
  } catch (const toml::parse_error& e) {
    // Syntax errors end the run at the first one, because there is no table to check; the reader's
    // own checks go on and report all they find.
    ReportParseError(text, e, diagnostics);
    return false;
  }
  ManifestReader reader(plan, diagnostics, previous);
  reader.read(root);
  // Warnings do not make the load fail.
  return diagnostics->errorCount() == 0;
}

bool LoadManifest(const std::string& path, Plan* plan, Diagnostics* diagnostics,
                  const std::vector<std::string>& previous) {
  // Binary mode hands the bytes to the parser as they are, without any translation of line ends.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    diagnostics->error(SourcePos(), "cannot be opened; give the manifest's path, or run "
                                    "nep-pack in the folder that holds nep.toml");
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  // Sources are relative to the manifest's folder, not to the folder nep-pack is run in.
  std::string dir = fs::path(path).parent_path().string();
  return LoadManifestText(text.str(), path, dir, plan, diagnostics, previous);
}
