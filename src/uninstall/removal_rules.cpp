#include "uninstall/removal_rules.h"

#include <string.h>

#include "package/registry_names.h"

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char FoldAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Appends the component path[start, end) to target (after a backslash).
// Checks the component's characters on the way.
bool AppendComponent(const char* path, size_t start, size_t end, char* target, size_t* length,
                     size_t capacity, LeadByteTest isLead) {
  if (!IsPlainComponent(path + start, end - start, isLead)) return false;
  size_t size = end - start;
  if (*length + 1 + size + 1 > capacity) return false;
  target[(*length)++] = '\\';
  memcpy(target + *length, path + start, size);
  *length += size;
  target[*length] = 0;
  return true;
}

bool Fail(char* target, size_t capacity) {
  if (capacity > 0) target[0] = 0;
  return false;
}

// Compares the first `length` bytes of a and b (canonical texts).
bool SamePrefix(const char* a, const char* b, size_t length, LeadByteTest isLead) {
  for (size_t i = 0; i < length; ++i) {
    if (isLead(static_cast<unsigned char>(a[i])) && i + 1 < length) {
      if (a[i] != b[i] || a[i + 1] != b[i + 1]) return false;
      ++i;
      continue;
    }
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// Position of the last backslash of a canonical path that is not a
// second byte, or -1.
long LastSeparator(const char* path, LeadByteTest isLead) {
  long last = -1;
  for (long i = 0; path[i]; ++i) {
    if (isLead(static_cast<unsigned char>(path[i])) && path[i + 1]) {
      ++i;
      continue;
    }
    if (path[i] == '\\') last = i;
  }
  return last;
}

bool EndsWithLink(const char* path) {
  size_t length = strlen(path);
  if (length < 4) return false;
  const char* tail = path + length - 4;
  return tail[0] == '.' && FoldAscii(tail[1]) == 'L' && FoldAscii(tail[2]) == 'N' &&
         FoldAscii(tail[3]) == 'K';
}

}  // namespace

bool CanonicalPath(const char* path, char* target, size_t capacity, LeadByteTest isLead) {
  if (!path || capacity < 3) return Fail(target, capacity);
  char drive = FoldAscii(path[0]);
  // "X:" alone is the drive's root too: the installer's spelling of a
  // destination typed as a drive letter and a colon.
  if (drive < 'A' || drive > 'Z' || path[1] != ':' || (path[2] && !IsSeparator(path[2]))) {
    return Fail(target, capacity);
  }
  target[0] = drive;
  target[1] = ':';
  target[2] = 0;
  size_t length = 2;
  size_t i = path[2] ? 3 : 2;
  for (;;) {
    while (IsSeparator(path[i])) ++i;
    if (!path[i]) break;
    size_t start = i;
    while (path[i] && !IsSeparator(path[i])) {
      if (isLead(static_cast<unsigned char>(path[i])) && path[i + 1]) ++i;
      ++i;
    }
    if (!AppendComponent(path, start, i, target, &length, capacity, isLead)) {
      return Fail(target, capacity);
    }
  }
  return true;
}

bool SamePath(const char* a, const char* b, LeadByteTest isLead) {
  size_t length = strlen(a);
  return length == strlen(b) && SamePrefix(a, b, length, isLead);
}

bool IsBelow(const char* path, const char* dir, LeadByteTest isLead) {
  size_t length = strlen(dir);
  if (length == 0 || strlen(path) <= length + 1) return false;
  return path[length] == '\\' && SamePrefix(path, dir, length, isLead);
}

bool IsDirectlyIn(const char* path, const char* dir, LeadByteTest isLead) {
  return IsBelow(path, dir, isLead) &&
         LastSeparator(path, isLead) == static_cast<long>(strlen(dir));
}

bool ParentPath(char* path, LeadByteTest isLead) {
  long last = LastSeparator(path, isLead);
  if (last < 0) return false;
  path[last] = 0;
  return true;
}

RemovalVerdict CheckFileLine(const char* text, const RemovalPlaces& places, char* canonical,
                             LeadByteTest isLead) {
  if (!CanonicalPath(text, canonical, kPathCapacity, isLead)) return kRemovalBadPath;
  if (places.work[0] && IsBelow(canonical, places.work, isLead)) return kRemovalAllowed;
  if (places.desktop[0] && IsDirectlyIn(canonical, places.desktop, isLead) &&
      EndsWithLink(canonical)) {
    return kRemovalAllowed;
  }
  return kRemovalOutside;
}

// `path` is one of the shell's folders or holds one.
static bool HoldsShellFolder(const char* path, const RemovalPlaces& places, LeadByteTest isLead) {
  for (int i = 0; i < places.shellFolderCount; ++i) {
    const char* folder = places.shellFolders[i];
    if (folder && folder[0] &&
        (SamePath(path, folder, isLead) || IsBelow(folder, path, isLead))) {
      return true;
    }
  }
  return false;
}

RemovalVerdict CheckDirectoryLine(const char* text, const RemovalPlaces& places,
                                  char* canonical, LeadByteTest isLead) {
  if (!CanonicalPath(text, canonical, kPathCapacity, isLead)) return kRemovalBadPath;
  if (HoldsShellFolder(canonical, places, isLead)) return kRemovalOutside;
  if (places.work[0] && IsBelow(canonical, places.work, isLead)) return kRemovalAllowed;
  if (places.programs[0] && places.appName[0] && IsDirectlyIn(canonical, places.programs, isLead)) {
    const char* last = canonical + strlen(places.programs) + 1;
    if (SamePath(last, places.appName, isLead)) return kRemovalAllowed;
  }
  return kRemovalOutside;
}

bool ParseKeyLine(const char* text, int* root, char* subkey, size_t capacity) {
  *root = -1;
  if (capacity > 0) subkey[0] = 0;
  const char* blank = strchr(text, ' ');
  if (!blank || blank - text >= 8) return false;
  char rootName[8];
  memcpy(rootName, text, static_cast<size_t>(blank - text));
  rootName[blank - text] = 0;
  int found = FindRootName(rootName);
  if (found < 0) return false;
  const char* key = blank + 1;
  size_t length = strlen(key);
  if (length == 0 || length + 1 > capacity) return false;
  if (key[0] == '\\' || key[length - 1] == '\\' || strstr(key, "\\\\")) return false;
  if (!strchr(key, '\\')) return false;  // one level: a key such as "Software"
  memcpy(subkey, key, length + 1);
  *root = found;
  return true;
}

bool ParentKey(char* subkey) {
  char* last = strrchr(subkey, '\\');
  if (!last) return false;
  *last = 0;
  return true;
}

KeyVerdict CheckKeyLine(const char* text, const char* appName, int* root, char* subkey,
                        size_t capacity) {
  if (!ParseKeyLine(text, root, subkey, capacity)) return kKeyBadLine;
  char rootName[8];
  size_t length = static_cast<size_t>(strchr(text, ' ') - text);
  memcpy(rootName, text, length);
  rootName[length] = 0;
  return IsProtectedKey(rootName, subkey, appName) ? kKeyProtected : kKeyAllowed;
}
