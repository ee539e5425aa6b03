// Removing what the log names: files, directories with what they hold,
// and the registry key with its values. Every target has passed the
// removal rules (removal_rules.h) first; below the install directory no
// directory on the way may be a junction or symbolic link, so that no
// line reaches through one into another part of the disk, and a
// directory's contents are removed without following any such link.
#include <string.h>

#include "common/bounded_text.h"
#include "common/path_text.h"
#include "package/registry_names.h"
#include "uninstall/uninstall_win.h"

namespace {

const char kInUse[] = " (in use or access denied)";
const char kRefusedPath[] = " (not a plain absolute path: left alone)";
const char kRefusedPlace[] = " (outside the places the installer writes to: left alone)";
const char kThroughLink[] = " (reached through a link: left alone)";
const char kNotAFile[] = " (a directory, named as a file: left alone)";
const char kNotADirectory[] = " (a file, named as a directory: left alone)";
const char kBadKey[] = " (not a key the installer writes: left alone)";
const char kHasSubkeys[] = " (holds keys of its own: left alone)";

enum { kMaxDepth = 64, kMaxKeyValues = 100000 };

bool IsMissing(DWORD error) {
  return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

bool IsLink(DWORD attributes) {
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT);
}

// True when no directory from below `work` down to the parent of `path`
// is a reparse point. `path` is canonical and strictly below `work`.
bool NoLinkOnTheWay(const char* path, const char* work) {
  char partial[kPathCapacity];
  size_t start = strlen(work) + 1;
  size_t length = strlen(path);
  for (size_t i = start; i < length; ++i) {
    if (AnsiLeadByte(static_cast<unsigned char>(path[i])) && i + 1 < length) {
      ++i;
      continue;
    }
    if (path[i] != '\\') continue;
    memcpy(partial, path, i);
    partial[i] = 0;
    if (IsLink(GetFileAttributesA(partial))) return false;
  }
  return true;
}

bool RemoveEmptyDirectory(const char* path) {
  if (RemoveDirectoryA(path)) return true;
  if (IsMissing(GetLastError())) return true;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    if (RemoveDirectoryA(path)) return true;
    SetFileAttributesA(path, attributes);
  }
  return false;
}

// Removes `dir` and what it holds; a link inside is removed as a link,
// never followed. True when `dir` is gone.
bool RemoveTree(const char* dir, int depth) {
  if (depth > kMaxDepth) return false;
  char pattern[kPathCapacity];
  if (!JoinPathBounded(pattern, sizeof pattern, dir, "*")) return false;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const char* name = found.cFileName;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      char child[kPathCapacity];
      if (!JoinPathBounded(child, sizeof child, dir, name)) continue;
      DWORD attributes = found.dwFileAttributes;
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        RemoveFile(child);
      } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveEmptyDirectory(child);
      } else {
        RemoveTree(child, depth + 1);
      }
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  return RemoveEmptyDirectory(dir);
}

// What both kinds of line must pass before anything is removed: the
// line's own rule, and no link on the way down from Work. Yields false,
// with the reason reported, when the line is left alone.
bool MayRemove(RemovalVerdict verdict, const char* text, const char* path,
               const RemovalPlaces& places, FailureReport* report) {
  if (verdict != kRemovalAllowed) {
    AddFailure(report, text, verdict == kRemovalBadPath ? kRefusedPath : kRefusedPlace);
    return false;
  }
  if (IsBelow(path, places.work, AnsiLeadByte) && !NoLinkOnTheWay(path, places.work)) {
    AddFailure(report, path, kThroughLink);
    return false;
  }
  return true;
}

void RemoveFileLine(const char* text, const RemovalPlaces& places, FailureReport* report) {
  char path[kPathCapacity];
  RemovalVerdict verdict = CheckFileLine(text, places, path, AnsiLeadByte);
  if (!MayRemove(verdict, text, path, places, report)) return;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    AddFailure(report, path, kNotAFile);
    return;
  }
  if (!RemoveFile(path)) AddFailure(report, path, kInUse);
}

void RemoveDirectoryLine(const char* text, const RemovalPlaces& places, FailureReport* report) {
  char path[kPathCapacity];
  RemovalVerdict verdict = CheckDirectoryLine(text, places, path, AnsiLeadByte);
  if (!MayRemove(verdict, text, path, places, report)) return;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;  // already gone
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    AddFailure(report, path, kNotADirectory);
    return;
  }
  bool removed = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) ? RemoveEmptyDirectory(path)
                                                             : RemoveTree(path, 0);
  if (!removed) AddFailure(report, path, kInUse);
}

HKEY RootKey(int root) {
  switch (root) {
    case kRootLocalMachine: return HKEY_LOCAL_MACHINE;
    case kRootClassesRoot: return HKEY_CLASSES_ROOT;
    case kRootCurrentConfig: return HKEY_CURRENT_CONFIG;
    case kRootCurrentUser: return HKEY_CURRENT_USER;
    case kRootUsers: return HKEY_USERS;
    default: return nullptr;
  }
}

enum KeyResult { kKeyRemoved, kKeyMissing, kKeyHasSubkeys, kKeyFailed };

// Deletes every value of `subkey` and then the key; a key that holds keys
// of its own was not made by the installer alone and stays as it is.
KeyResult RemoveKeyWithValues(HKEY root, const char* subkey) {
  HKEY key = nullptr;
  LONG opened = RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  if (opened == ERROR_FILE_NOT_FOUND) return kKeyMissing;
  if (opened != ERROR_SUCCESS) return kKeyFailed;
  DWORD subkeys = 0;
  KeyResult result = kKeyFailed;
  if (RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr,
                       nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS) {
    if (subkeys > 0) {
      result = kKeyHasSubkeys;
    } else {
      for (int i = 0; i < kMaxKeyValues; ++i) {
        char name[16384];
        DWORD length = sizeof name;
        if (RegEnumValueA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr) !=
                ERROR_SUCCESS ||
            RegDeleteValueA(key, name) != ERROR_SUCCESS) {
          break;
        }
      }
      result = kKeyRemoved;
    }
  }
  RegCloseKey(key);
  key = nullptr;
  if (result != kKeyRemoved) return result;
  return RegDeleteKeyA(root, subkey) == ERROR_SUCCESS ? kKeyRemoved : kKeyFailed;
}

// True when `subkey` exists with neither values nor keys of its own.
bool IsEmptyKey(HKEY root, const char* subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  DWORD subkeys = 1, values = 1;
  bool empty = RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr,
                                &values, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS &&
               subkeys == 0 && values == 0;
  RegCloseKey(key);
  return empty;
}

// The registry step creates every missing level of its key; the levels
// above the logged key that are left empty go with it, down to (never
// including) the first level below the root, such as "Software".
void RemoveEmptyParents(HKEY root, char* subkey) {
  while (ParentKey(subkey) && strchr(subkey, '\\') && IsEmptyKey(root, subkey)) {
    if (RegDeleteKeyA(root, subkey) != ERROR_SUCCESS) return;
  }
}

void RemoveKeyLine(const char* text, FailureReport* report) {
  int root = -1;
  char subkey[kSubkeyCapacity];
  if (!ParseKeyLine(text, &root, subkey, sizeof subkey)) {
    AddFailure(report, text, kBadKey);
    return;
  }
  KeyResult result = RemoveKeyWithValues(RootKey(root), subkey);
  if (result == kKeyRemoved || result == kKeyMissing) {
    RemoveEmptyParents(RootKey(root), subkey);
  } else {
    AddFailure(report, text, result == kKeyHasSubkeys ? kHasSubkeys : kInUse);
  }
}

// The file step creates the directories that a file's name asks for and
// logs none of them: those below the install directory that the removed
// files leave empty go with them, deepest first. A directory that still
// holds anything stays, unreported (no line named it).
void RemoveEmptyFileDirectories(const UninstallLog& log, const RemovalPlaces& places) {
  for (int i = log.itemCount - 1; i >= 0; --i) {
    if (log.items[i].kind != kLineDelF) continue;
    char path[kPathCapacity];
    if (CheckFileLine(log.items[i].text, places, path, AnsiLeadByte) != kRemovalAllowed ||
        !IsBelow(path, places.work, AnsiLeadByte) || !NoLinkOnTheWay(path, places.work)) {
      continue;
    }
    while (ParentPath(path, AnsiLeadByte) && IsBelow(path, places.work, AnsiLeadByte) &&
           RemoveDirectoryA(path)) {
    }
  }
}

}  // namespace

bool RemoveFile(const char* path) {
  if (DeleteFileA(path)) return true;
  DWORD error = GetLastError();
  if (IsMissing(error)) return true;
  DWORD attributes = GetFileAttributesA(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  if (!SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
  if (DeleteFileA(path)) return true;
  SetFileAttributesA(path, attributes);
  return false;
}

void RemoveLoggedItems(const UninstallLog& log, const RemovalPlaces& places, HWND progress,
                       FailureReport* report) {
  // Files first, then directories (a group folder holds its links), then
  // the key: the order in which the installer made them, reversed.
  static const LogLineKind kOrder[] = {kLineDelF, kLineDelD, kLineDelK};
  for (LogLineKind kind : kOrder) {
    for (int i = 0; i < log.itemCount; ++i) {
      const LogItem& item = log.items[i];
      if (item.kind != kind) continue;
      StepProgress(progress, item.text);
      if (kind == kLineDelF) {
        RemoveFileLine(item.text, places, report);
      } else if (kind == kLineDelD) {
        RemoveDirectoryLine(item.text, places, report);
      } else {
        RemoveKeyLine(item.text, report);
      }
    }
  }
  RemoveEmptyFileDirectories(log, places);
}
