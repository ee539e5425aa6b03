// [registry] and its [[registry.values]]: the package's one registry key
// and its values.
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>

#include <toml++/toml.h>

#include "pack/manifest_reader.h"
#include "package/format.h"
#include "package/log_rules.h"
#include "package/registry_names.h"

namespace {

// A token of another installer's scripts in value data, "$INSTDIR" or
// "${INSTDIR}", or an empty text.
std::string DollarToken(const std::string& data) {
  // Tries each '$' in turn until one begins a token, so "costs $5 in $INSTDIR" gives "$INSTDIR":
  // the first '$' is followed by a digit and is passed over.
  for (size_t at = data.find('$'); at != std::string::npos; at = data.find('$', at + 1)) {
    // The comparison adds 1 when a brace follows, so the name starts one or two characters after
    // the '$'. In "${INSTDIR}" at is 0, start is 2, the scan stops with end at 9, and the closing
    // brace makes it 10: the whole text is returned.
    size_t start = at + 1 + (at + 1 < data.size() && data[at + 1] == '{');
    // The scan below casts each char to uint8_t because isalnum is undefined for negative values,
    // which the bytes of UTF-8 text can be.
    size_t end = start;
    while (end < data.size() && (isalnum(uint8_t(data[end])) || data[end] == '_')) ++end;
    if (end == start || !isalpha(uint8_t(data[start]))) continue;
    // A closing brace belongs to the token only when one was opened: "$NAME}" gives "$NAME". An
    // unclosed "${NAME" is still returned, without a brace.
    if (start == at + 2 && end < data.size() && data[end] == '}') ++end;
    return data.substr(at, end - at);
  }
  return "";
}

}  // namespace

// Checks one entry and plans its kTagValue record. `keep` is false when the root or key was in
// error: the entry then gets the same checks and messages, but no record.
void ManifestReader::readValue(const toml::table& t, SourcePos pos, bool keep) {
  const std::string where = "[[registry.values]]";
  checkKeys(t, where, KeysOf("registry.values"));
  std::string name, data, nameAnsi, dataAnsi;
  SourcePos namePos, dataPos;
  // Each step needs the result of the one before, so the chain stops at the first failure and
  // gives one error for the name. The false tells toAnsi that this text is not a name to be split
  // at backslashes.
  bool ok = getString(t, "name", where, true, &name, &namePos) &&
            toAnsi(name, namePos, "the value name", &nameAnsi, false) &&
            checkShortText(nameAnsi, namePos, "the value name");
  // `ok` stands last so that the data is read and checked even when the name has failed; put
  // first, it would hide the errors in the data.
  ok = getString(t, "data", where, true, &data, &dataPos) &&
       toAnsi(data, dataPos, "the value data", &dataAnsi, false) && ok;
  if (!ok) return;
  // Measured on the converted text, whose length in bytes can differ from that of the UTF-8 in the
  // manifest.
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
  // A keyword at position 0 is the proper use and passes silently. In "x DESTDIR" it is found at 2
  // and warned about. These are warnings only: the record is still made with the data as written.
  for (const char* keyword : kValueKeywords) {
    size_t at = dataAnsi.find(keyword);
    if (at != std::string::npos && at != 0) {
      diag_->warning(dataPos, Quoted(keyword) +
                                  " is replaced only at the very start of the data; here it stays as written");
    }
    // Reached only when the exact spelling occurs nowhere in the data. "destdir\tool.exe" gives
    // npos above, matches here without regard to case, and is warned about.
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

// The key's `root`: one of the package's root names. false (with the
// error given) otherwise; a key below HLM is noted for the elevation check.
bool ManifestReader::readRoot(const toml::table& t, std::string* root, SourcePos* pos) {
  if (!getString(t, "root", "[registry]", true, root, pos)) return false;
  // The result is an index into the root names, negative when the name is not one of them.
  int found = FindRootName(root->c_str());
  if (found == kRootLocalMachine) {
    machineKey_ = true;
    machineKeyPos_ = *pos;
  }
  if (found >= 0) return true;
  const char* name = root->c_str();
  std::string hint;
  // The hints only help whoever writes the manifest: "HKCU" is still refused, with "HCU" suggested
  // in the message.
  if (strcasecmp(name, "HKCU") == 0 || strcasecmp(name, "HKEY_CURRENT_USER") == 0) {
    hint = " (for the current user: \"HCU\")";
  }
  if (strcasecmp(name, "HKLM") == 0 || strcasecmp(name, "HKEY_LOCAL_MACHINE") == 0) {
    hint = " (for the machine: \"HLM\")";
  }
  std::string known;
  for (int i = 0; i < kRootNameCount; ++i) {
    // Joins the names as a sentence would: three of them come out as "A", "B" or "C", with nothing
    // before the first and " or " before the last.
    known += std::string(i == 0 ? "" : i + 1 == kRootNameCount ? " or " : ", ") +
             Quoted(kRootNames[i]);
  }
  error(*pos, "registry root " + Quoted(*root) + " is unknown; use " + known + hint);
  return false;
}

// Reads root and key, then the values. A fault in root or key does not end the reading: `ok` drops
// to false, which withholds the root record and, through readValue's `keep`, those of the values.
void ManifestReader::readRegistry(const ManifestValue& value) {
  const toml::table* t = sectionTable(value.node, "registry", PosOf(value.node.source()));
  if (!t) return;
  // Set before the contents are checked, so a [registry] table counts as present even when its key
  // is refused.
  haveRegistry_ = true;
  registryPos_ = value.pos;
  const std::string where = "[registry]";
  checkKeys(*t, where, KeysOf("registry"));
  std::string root, key, keyAnsi;
  SourcePos rootPos, keyPos;
  bool ok = readRoot(*t, &root, &rootPos);
  if (getString(*t, "key", where, true, &key, &keyPos) && toAnsi(key, keyPos, "the registry key", &keyAnsi)) {
    // Slashes are turned first, so the test below catches "/Vendor" as well as "\Vendor".
    std::replace(keyAnsi.begin(), keyAnsi.end(), '/', '\\');
    if (keyAnsi.empty() || keyAnsi[0] == '\\') {
      error(keyPos, "registry key " + Quoted(key) +
                        " must name a key below the root, e.g. \"Software\\\\Vendor\\\\Product\"");
      // Root and key share one limit with the space between them: "HCU" and
      // "Software\Vendor\Product" take 3 + 1 + 23 = 27.
      ok = false;
    } else if (root.size() + 1 + keyAnsi.size() > size_t(kPathLimit)) {
      error(keyPos, "registry key is too long: root, a space and key must fit in 259 characters");
      ok = false;
    }
  } else {
    ok = false;
  }
  // Kept for checkProductKey, which needs more than this section. The ANSI key is for its tests,
  // the UTF-8 one for its messages.
  if (ok) productKey_ = {root, keyAnsi, key, keyPos, true};
  if (ok) {
    PlannedRecord& r = add(kTagRoot, rootPos);
    r.text = root;
    r.second = keyAnsi;
  }
  // "values" may be left out: the key is then planned without any.
  const toml::node* values = t->get("values");
  if (!values) return;
  const toml::array* list = values->as_array();
  // This test also lets the loop below use as_table() without checking for nullptr.
  if (!list || !list->is_array_of_tables()) {
    error(PosOf(values->source()), "\"values\" must be a list of tables: write each as [[registry.values]]");
    return;
  }
  for (const toml::node& entry : *list) {
    readValue(*entry.as_table(), PosOf(entry.source()), ok);
  }
}

// The key may not be one of the system's or another product's: the
// uninstaller never removes those (log_rules.h). One that the uninstaller
// would leave for where it lies, or an Add/Remove Programs entry that names
// no install directory, is warned about.
void ManifestReader::checkProductKey() {
  // Must run after [application] and [registry] have been read: it uses appName_ and searches the
  // planned records for the values. Without a key that passed readRegistry there is nothing to
  // check.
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
      // Only data that begins with the keyword counts, in its exact case: "DESTDIR\remove.exe"
      // does, "destdir" does not. The value's name is compared without regard to case. One
      // matching value is enough.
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
