// A product's life: its Add/Remove Programs entry (add_remove_programs,
// homepage) and the removal of what its earlier versions installed
// (previous, --previous).
#include <string.h>
#include <strings.h>

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

#include <toml++/toml.h>

#include "pack/ansi_text.h"
#include "pack/manifest_reader.h"
#include "pack/package_view.h"
#include "package/format.h"
#include "package/log_rules.h"
#include "package/names.h"
#include "package/registry_names.h"

namespace fs = std::filesystem;

// `add_remove_programs = true`: the entry is made once the whole manifest
// is read (addRemoveProgramsEntry), from the keys it needs.
void ManifestReader::readAddRemovePrograms(const ManifestValue& value) {
  addRemovePrograms_ = value.flag;
  addRemoveProgramsPos_ = value.pos;
}

void ManifestReader::readHomepage(const ManifestValue& value) {
  haveHomepage_ = true;
  homepage_ = value.text;
  homepagePos_ = value.pos;
}

// `previous = [...]`: installers of earlier versions, relative to the
// manifest's folder; read once the whole manifest is (addPreviousRemovals).
void ManifestReader::readPrevious(const ManifestValue& value) {
  const toml::array* list = value.node.as_array();
  if (!list) {
    error(value.pos, "\"previous\" in [application] must be a list of the installers of earlier "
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

namespace {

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

}  // namespace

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
