#include "package/log_rules.h"

#include <string.h>

#include "package/names.h"

const char kLogFileName[] = "UnInstall.log";

namespace {

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// `text` [0, length) equals `word` without regard to ASCII case.
bool SameWord(const char* text, size_t length, const char* word) {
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
  if (strlen(key) < length || !SameWord(key, length, prefix)) return false;
  return key[length] == 0 || key[length] == '\\';
}

}  // namespace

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
  size_t i = path[2] ? 3 : 2;
  for (;;) {
    while (IsSeparator(path[i])) ++i;
    if (!path[i]) return true;
    size_t start = i;
    while (path[i] && !IsSeparator(path[i])) {
      if (isLead(static_cast<unsigned char>(path[i])) && path[i + 1]) ++i;
      ++i;
    }
    if (!IsPlainComponent(path + start, i - start, isLead)) return false;
  }
}

bool IsProtectedKey(const char* rootName, const char* subkey, const char* appName) {
  if (!rootName || !subkey) return true;
  size_t rootLength = strlen(rootName);
  if (SameWord(rootName, rootLength, "HCR")) return true;
  const char* key = subkey;
  if (SameWord(rootName, rootLength, "HU")) {
    // HU\<user>\Software\...: the rules apply below the user's level.
    const char* level = strchr(subkey, '\\');
    if (!level) return false;
    key = level + 1;
  }
  static const char* const kProtected[] = {"Software\\Microsoft", "Software\\Classes",
                                           "Software\\Policies", "Software\\Wow6432Node"};
  bool below = false;
  for (const char* prefix : kProtected) below = below || StartsWithLevels(key, prefix);
  if (!below) return false;
  static const char kUninstall[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  const size_t length = sizeof kUninstall - 1;
  if (!appName || !appName[0] || strchr(appName, '\\') ||
      strlen(key) <= length || !SameWord(key, length, kUninstall)) {
    return true;
  }
  const char* rest = key + length;
  return !SameWord(rest, strlen(rest), appName);
}
