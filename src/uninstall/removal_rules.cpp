/*
 * Judges paths, commands and registry key lines purely as text, with no system call. Most path
 * functions take a length beside the pointer and answer with positions in the caller's own text,
 * so nothing is copied and a result holds only while that text stays unchanged. ParseKeyLine and
 * ParentKey work on terminated strings instead and write to the caller's buffer.
 */
#include "uninstall/removal_rules.h"

#include <string.h>

#include "package/registry_names.h"

namespace {

PathChar FoldAscii(PathChar c) {
  return c >= 'a' && c <= 'z' ? static_cast<PathChar>(c - 'a' + 'A') : c;
}

bool IsLetter(PathChar c) { return FoldAscii(c) >= 'A' && FoldAscii(c) <= 'Z'; }

// A character no level of a path the uninstaller works with may hold:
// control characters, a separator other than the backslash, the stream
// colon and the wildcards (which a listing's name filter would read).
bool IsForbidden(PathChar c) {
  if (c < 0x20) return true;
  switch (c) {
    case '<': case '>': case ':': case '"': case '|': case '?': case '*': case '/':
      return true;
    default:
      return false;
  }
}

bool SameFoldedPrefix(const PathChar* a, const PathChar* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

}  // namespace

size_t PathLength(const PathChar* text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}

bool IsResolvedDrivePath(const PathChar* path, size_t length) {
  if (length < 3 || !IsLetter(path[0]) || path[1] != ':' || path[2] != '\\') return false;
  if (length > 3 && path[length - 1] == '\\') --length;  // a folder, written with its backslash
  size_t start = 3;
  if (start == length) return true;  // the drive's root
  // The loop runs one step past the last character, so that the end closes the last level as a
  // backslash does. "C:\a\\" loses one backslash above and still fails here on an empty level.
  for (size_t i = start; i <= length; ++i) {
    if (i < length && path[i] != '\\') {
      if (IsForbidden(path[i])) return false;
      continue;
    }
    size_t level = i - start;
    if (level == 0) return false;
    if (path[start] == '.' && (level == 1 || (level == 2 && path[start + 1] == '.'))) {
      return false;
    }
    start = i + 1;
  }
  return true;
}

size_t FolderLength(const PathChar* path, size_t length) {
  if (length > 0 && path[length - 1] == '\\') --length;
  return length;
}

bool SameFoldedText(const PathChar* a, size_t aLength, const PathChar* b, size_t bLength) {
  return aLength == bLength && SameFoldedPrefix(a, b, aLength);
}

size_t TextBelow(const PathChar* path, size_t length, const PathChar* base, size_t baseLength) {
  // With the base "C:\App" (6), "C:\App\a" gives 7, while "C:\Apple" has no backslash at index 6
  // and "C:\App\" has nothing after it: both give 0. A drive root as "C:" works the same way and
  // gives 3.
  if (baseLength == 0 || length <= baseLength + 1 || path[baseLength] != '\\') return 0;
  return SameFoldedPrefix(path, base, baseLength) ? baseLength + 1 : 0;
}

bool NextLevel(const PathChar* path, size_t length, size_t* position, size_t* start,
               size_t* levelLength) {
  size_t i = *position;
  while (i < length && path[i] == '\\') ++i;
  // At the end the position and both outputs stay as they were.
  if (i >= length) return false;
  *start = i;
  while (i < length && path[i] != '\\') ++i;
  *levelLength = i - *start;
  *position = i;
  return true;
}

// A trailing backslash gives `length`, an empty last level, so callers shorten the path with
// FolderLength first.
size_t LastLevelStart(const PathChar* path, size_t length) {
  size_t start = length;
  while (start > 0 && path[start - 1] != '\\') --start;
  return start;
}

bool EndsWithLinkSuffix(const PathChar* name, size_t length) {
  static const PathChar kSuffix[] = {'.', 'L', 'N', 'K'};
  // The name needs at least one character before the suffix: ".lnk" alone is refused.
  return length > 4 && SameFoldedPrefix(name + length - 4, kSuffix, 4);
}

bool CommandFolder(const PathChar* command, size_t length, size_t* start, size_t* folderLength) {
  size_t begin = 0, end = length;
  while (begin < length && command[begin] == ' ') ++begin;
  if (begin < length && command[begin] == '"') {
    ++begin;
    end = begin;
    while (end < length && command[end] != '"') ++end;
    if (end == length) return false;  // no closing quote
  }
  size_t last = end;
  while (last > begin && command[last - 1] != '\\') --last;
  if (last <= begin + 1) return false;  // no folder before the program's name
  *start = begin;
  *folderLength = last - 1 - begin;
  // A program at a drive's root: its folder is "X:\", not "X:" (which
  // names the drive's current directory).
  if (*folderLength == 2 && command[begin + 1] == ':') *folderLength = 3;
  return true;
}

bool ParseKeyLine(const char* text, int* root, char* subkey, size_t capacity) {
  *root = -1;
  if (capacity > 0) subkey[0] = 0;
  const char* blank = strchr(text, ' ');
  // At most 7 characters may precede the first blank, so the name and its terminator fit in
  // rootName. Later blanks belong to the subkey.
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

// "Software\A\B" becomes "Software\A", then "Software"; the next call returns false and leaves the
// text alone, which ends a caller's climb.
bool ParentKey(char* subkey) {
  char* last = strrchr(subkey, '\\');
  if (!last) return false;
  *last = 0;
  return true;
}

