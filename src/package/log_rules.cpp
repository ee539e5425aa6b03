/*
 * Judges by their text which file names, destinations and registry keys the uninstall log's rules
 * accept. Destinations are split into levels, and each level goes to the shared name rules. Key
 * checks rest on ClassifyKey, which drops the user's level through JudgedKey and then compares
 * whole levels; UninstallEntryName and IsProtectedKey build on its verdict. A returned entry name
 * points into the caller's key and lasts only as long as that text.
 */
#include "package/log_rules.h"

#include <string.h>

#include "package/names.h"
#include "package/registry_names.h"

const char kLogFileName[] = "UnInstall.log";

namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// `text` [0, length) equals `word` without regard to ASCII case.
bool SameWord(const char* text, size_t length, const char* word) {
  // Equal lengths keep the loop inside `word`; `text` needs no NUL, so callers can pass a slice of
  // a longer string.
  if (strlen(word) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (FoldAscii(text[i]) != FoldAscii(word[i])) return false;
  }
  return true;
}

// `key` starts with `prefix` as whole levels: equal, or followed by a
// backslash. Case of ASCII letters aside.
bool StartsWithLevels(const char* key, const char* prefix) {
  size_t length = strlen(prefix);
  // The length test comes first, so neither the comparison nor key[length] reads past the key's
  // NUL. "SoftwareX" fails for "Software" because an X follows the prefix.
  if (strlen(key) < length || !SameWord(key, length, prefix)) return false;
  return key[length] == 0 || key[length] == '\\';
}

}  // namespace

// IsPlainDestination calls its test without checking for null, so a caller with a single-byte code
// page passes this one.
bool NoLeadBytes(unsigned char) { return false; }

bool IsLogFileName(const char* name) {
  if (!name) return false;
  if (strchr(name, '\\') || strchr(name, '/')) return false;
  size_t length = strlen(name);
  while (length > 0 && (name[length - 1] == '.' || name[length - 1] == ' ')) --length;
  if (SameWord(name, length, kLogFileName)) return true;
  // UNINST~<digits>.LOG
  const char kStem[] = "UNINST~";
  const size_t stem = sizeof kStem - 1;
  // The shortest match is 7 + 1 + 4 = 12 bytes, "UNINST~1.LOG". The check also keeps the
  // subtraction below from wrapping; "UNINST~12.LOG" leaves 13 - 7 - 4 = 2 digits.
  if (length < stem + 1 + 4 || !SameWord(name, stem, kStem)) return false;
  size_t digits = length - stem - 4;
  for (size_t i = 0; i < digits; ++i) {
    if (name[stem + i] < '0' || name[stem + i] > '9') return false;
  }
  return SameWord(name + length - 4, 4, ".LOG");
}

bool IsPlainComponent(const char* text, size_t length, LeadByteTest isLead) {
  return CheckLevel(text, length, isLead) == kNameOk;
}

bool IsPlainDestination(const char* path, LeadByteTest isLead) {
  if (!path) return false;
  char drive = FoldAscii(path[0]);
  if (drive < 'A' || drive > 'Z' || path[1] != ':' || (path[2] && !IsSeparator(path[2]))) {
    return false;
  }
  // For "T:" alone the NUL is at 2, so starting at 3 would read past the end.
  size_t i = path[2] ? 3 : 2;
  for (;;) {
    while (IsSeparator(path[i])) ++i;
    if (!path[i]) return true;
    size_t start = i;
    while (path[i] && !IsSeparator(path[i])) {
      // Steps over a double-byte character whole, so a backslash as its second byte does not split
      // the level. A lead byte just before the NUL counts as a single byte, which keeps the scan
      // from passing the end.
      if (isLead(static_cast<unsigned char>(path[i])) && path[i + 1]) ++i;
      ++i;
    }
    if (!IsPlainComponent(path + start, i - start, isLead)) return false;
  }
}

const char kUninstallEntriesKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

namespace {

// The key that the rules judge: below HU, what follows the user's level;
// none for a key of a user's classes ("<user>_Classes") or a user alone.
// `classes`: it was a user's classes.
const char* JudgedKey(const char* rootName, const char* subkey, bool* classes) {
  *classes = false;
  if (!SameWord(rootName, strlen(rootName), "HU")) return subkey;
  const char* level = strchr(subkey, '\\');
  size_t userLength = level ? static_cast<size_t>(level - subkey) : strlen(subkey);
  const char kClasses[] = "_Classes";
  const size_t classesLength = sizeof kClasses - 1;
  // For "Bob_Classes\X" the user level is 11 bytes and its last 8 are compared. The length test
  // prevents wrapping on shorter names.
  if (userLength >= classesLength &&
      SameWord(subkey + userLength - classesLength, classesLength, kClasses)) {
    *classes = true;
    return nullptr;
  }
  return level ? level + 1 : nullptr;
}

// `key` is one level directly below `parent`: "parent\entry", the entry
// not empty and without a backslash. The entry, or none.
const char* OneLevelBelow(const char* key, const char* parent) {
  size_t length = strlen(parent);
  if (!StartsWithLevels(key, parent) || key[length] != '\\') return nullptr;
  const char* entry = key + length + 1;
  return entry[0] && !strchr(entry, '\\') ? entry : nullptr;
}

}  // namespace

KeyClass ClassifyKey(const char* rootName, const char* subkey) {
  if (!rootName || !subkey) return kKeyLeft;
  size_t rootLength = strlen(rootName);
  if (FindRootName(rootName) < 0) return kKeyLeft;
  if (SameWord(rootName, rootLength, "HCR")) return kKeyOfSystem;
  bool classes = false;
  const char* key = JudgedKey(rootName, subkey, &classes);
  // Tested before the null key, because JudgedKey returns null for a user's classes as well as for
  // a user alone.
  if (classes) return kKeyOfSystem;
  if (!key) return kKeyLeft;
  bool config = SameWord(rootName, rootLength, "HCC");
  static const char* const kSystem[] = {"Software\\Microsoft", "Software\\Classes",
                                        "Software\\Policies", "Software\\Wow6432Node"};
  for (const char* prefix : kSystem) {
    if (!StartsWithLevels(key, prefix)) continue;
    // The Uninstall key itself lies below Software\Microsoft, so its entries must be picked out
    // here, before the prefix makes them the system's. Deeper keys, and those of HCC, stay the
    // system's.
    return OneLevelBelow(key, kUninstallEntriesKey) && !config ? kKeyUninstallEntry : kKeyOfSystem;
  }
  if (config) return kKeyLeft;
  // Software\<name>, or below it: the level after Software decides.
  const size_t software = sizeof "Software" - 1;
  if (!StartsWithLevels(key, "Software") || key[software] != '\\') return kKeyLeft;
  const char* name = key + software + 1;
  if (!name[0] || name[0] == '\\') return kKeyLeft;
  // Only the level's own length is compared, so "Windows\X" is left while "WindowsX" counts as a
  // product.
  size_t nameLength = strcspn(name, "\\");
  if (SameWord(name, nameLength, "Windows")) return kKeyLeft;
  return kKeyOfProduct;
}

const char* UninstallEntryName(const char* rootName, const char* subkey) {
  if (ClassifyKey(rootName, subkey) != kKeyUninstallEntry) return nullptr;
  bool classes = false;
  return OneLevelBelow(JudgedKey(rootName, subkey, &classes), kUninstallEntriesKey);
}

bool IsProtectedKey(const char* rootName, const char* subkey, const char* appName) {
  if (!rootName || !subkey) return true;
  KeyClass kind = ClassifyKey(rootName, subkey);
  if (kind == kKeyOfSystem) return true;
  if (kind != kKeyUninstallEntry) return false;
  // Not null here, since the kind was just found to be an uninstall entry.
  const char* entry = UninstallEntryName(rootName, subkey);
  return !appName || !appName[0] || strchr(appName, '\\') ||
         !SameWord(entry, strlen(entry), appName);
}
