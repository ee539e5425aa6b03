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

const char kInUse[] = " (in use or access denied)";

namespace {

const char kRefusedPath[] = " (not a plain absolute path: left alone)";
const char kRefusedPlace[] = " (outside the places the installer writes to: left alone)";
const char kThroughLink[] = " (reached through a link: left alone)";
const char kNotAFile[] = " (a directory, named as a file: left alone)";
const char kNotADirectory[] = " (a file, named as a directory: left alone)";
const char kBadKey[] = " (not a key the installer writes: left alone)";
const char kHasSubkeys[] = " (holds keys of its own: left alone)";
const char kProtectedKey[] = " (a key of the system or of other products: left alone)";
const char kUnreadable[] = " (could not be read again: the rest was not removed)";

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

// The wide-character path of a directory's contents. A listing is read
// with the wide functions and every removal goes through the path built
// from the wide names: the ANSI functions hand back a name that holds
// characters outside the code page converted best-fit (a full-width dot
// or backslash as "." or "\"), and a path rebuilt from such a name can
// name something outside the directory that was listed. The "\\?\"
// prefix takes every name as it is on disk (one ending in a dot or a
// blank too) and paths of any length the system takes.
enum { kWideCapacity = 32768 };
wchar_t widePath[kWideCapacity];

size_t WideLength(const wchar_t* text) {
  size_t length = 0;
  while (text[length]) ++length;
  return length;
}

bool IsDotName(const wchar_t* name) {
  return name[0] == L'.' && (name[1] == 0 || (name[1] == L'.' && name[2] == 0));
}

// "\\?\\" and canonical `path` (checked by the removal rules) into
// widePath; its length, or 0 when it cannot be converted.
size_t WidenPath(const char* path) {
  static const wchar_t kPrefix[] = L"\\\\?\\";
  const size_t prefixLength = 4;
  for (size_t i = 0; i < prefixLength; ++i) widePath[i] = kPrefix[i];
  int converted = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, path, -1,
                                      widePath + prefixLength,
                                      static_cast<int>(kWideCapacity - prefixLength));
  if (converted <= 1) return 0;
  return prefixLength + static_cast<size_t>(converted) - 1;
}

bool RemoveEmptyDirectoryWide(const wchar_t* path) {
  if (RemoveDirectoryW(path)) return true;
  if (IsMissing(GetLastError())) return true;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY)) {
    SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY);
    if (RemoveDirectoryW(path)) return true;
    SetFileAttributesW(path, attributes);
  }
  return false;
}

bool RemoveFileWide(const wchar_t* path) {
  if (DeleteFileW(path)) return true;
  if (IsMissing(GetLastError())) return true;
  DWORD attributes = GetFileAttributesW(path);
  if (attributes == INVALID_FILE_ATTRIBUTES || !(attributes & FILE_ATTRIBUTE_READONLY)) {
    return false;
  }
  if (!SetFileAttributesW(path, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
  if (DeleteFileW(path)) return true;
  SetFileAttributesW(path, attributes);
  return false;
}

// Removes the directory in widePath[0, length) and what it holds; a link
// inside is removed as a link, never followed. widePath is extended by
// each level and restored before returning. True when it is gone.
bool RemoveTreeWide(size_t length, int depth) {
  if (depth > kMaxDepth || length + 3 > kWideCapacity) return false;
  widePath[length] = L'\\';
  widePath[length + 1] = L'*';
  widePath[length + 2] = 0;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(widePath, &found);
  widePath[length] = 0;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const wchar_t* name = found.cFileName;
      if (IsDotName(name)) continue;
      size_t nameLength = WideLength(name);
      if (length + 1 + nameLength + 1 > kWideCapacity) continue;
      widePath[length] = L'\\';
      for (size_t i = 0; i <= nameLength; ++i) widePath[length + 1 + i] = name[i];
      DWORD attributes = found.dwFileAttributes;
      if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        RemoveFileWide(widePath);
      } else if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
        RemoveEmptyDirectoryWide(widePath);
      } else {
        RemoveTreeWide(length + 1 + nameLength, depth + 1);
      }
      widePath[length] = 0;
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  return RemoveEmptyDirectoryWide(widePath);
}

// Removes canonical `dir` with what it holds (a link: only the link).
bool RemoveDirectoryAndContents(const char* dir, bool isLink) {
  size_t length = WidenPath(dir);
  if (length == 0) return false;
  return isLink ? RemoveEmptyDirectoryWide(widePath) : RemoveTreeWide(length, 0);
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
  bool removed =
      RemoveDirectoryAndContents(path, (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0);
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
// including) the first level below the root, such as "Software", and
// never one of the system's or other products' keys (an empty
// ...\CurrentVersion\Uninstall above the product's own entry stays).
void RemoveEmptyParents(const char* rootName, HKEY root, char* subkey) {
  while (ParentKey(subkey) && strchr(subkey, '\\') && !IsProtectedKey(rootName, subkey, "") &&
         IsEmptyKey(root, subkey)) {
    if (RegDeleteKeyA(root, subkey) != ERROR_SUCCESS) return;
  }
}

void RemoveKeyLine(const char* text, const RemovalPlaces& places, FailureReport* report) {
  int root = -1;
  char subkey[kSubkeyCapacity];
  KeyVerdict verdict = CheckKeyLine(text, places.appName, &root, subkey, sizeof subkey);
  if (verdict != kKeyAllowed) {
    AddFailure(report, text, verdict == kKeyProtected ? kProtectedKey : kBadKey);
    return;
  }
  KeyResult result = RemoveKeyWithValues(RootKey(root), subkey);
  if (result == kKeyRemoved || result == kKeyMissing) {
    char rootName[8];
    size_t length = static_cast<size_t>(strchr(text, ' ') - text);  // checked: below 8
    memcpy(rootName, text, length);
    rootName[length] = 0;
    RemoveEmptyParents(rootName, RootKey(root), subkey);
  } else {
    AddFailure(report, text, result == kKeyHasSubkeys ? kHasSubkeys : kInUse);
  }
}

// The file step creates the directories that a file's name asks for and
// logs none of them: those below the install directory that the removed
// files leave empty go with them, each file's levels from the deepest up
// (every walk goes up to the install directory, so the order of the
// files does not matter). A directory that still holds anything stays,
// unreported (no line named it).
void RemoveEmptyFileDirectories(const char* text, const RemovalPlaces& places) {
  char path[kPathCapacity];
  if (CheckFileLine(text, places, path, AnsiLeadByte) != kRemovalAllowed ||
      !IsBelow(path, places.work, AnsiLeadByte) || !NoLinkOnTheWay(path, places.work)) {
    return;
  }
  while (ParentPath(path, AnsiLeadByte) && IsBelow(path, places.work, AnsiLeadByte) &&
         RemoveDirectoryA(path)) {
  }
}

// One removal pass: the lines of one kind, or (kEmptyDirectories) the
// levels that the files of the "DelF" lines leave empty.
enum { kEmptyDirectories = kLineDelK + 1 };

struct RemovalPass {
  int kind;
  const RemovalPlaces* places;
  HWND progress;
  FailureReport* report;
};

void VisitLine(void* context, LogLineKind kind, const char* text) {
  RemovalPass* pass = static_cast<RemovalPass*>(context);
  if (pass->kind == kEmptyDirectories) {
    if (kind == kLineDelF) RemoveEmptyFileDirectories(text, *pass->places);
    return;
  }
  if (kind != pass->kind) return;
  StepProgress(pass->progress, text);
  if (kind == kLineDelF) {
    RemoveFileLine(text, *pass->places, pass->report);
  } else if (kind == kLineDelD) {
    RemoveDirectoryLine(text, *pass->places, pass->report);
  } else {
    RemoveKeyLine(text, *pass->places, pass->report);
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

void RemoveLoggedItems(OpenLog* log, const RemovalPlaces& places, HWND progress,
                       FailureReport* report) {
  // Files first, then directories (a group folder holds its links), then
  // the key: the order in which the installer made them, reversed. Each
  // pass reads the log again; the file is shared for reading only, so it
  // reads as it was checked.
  static const int kOrder[] = {kLineDelF, kLineDelD, kLineDelK, kEmptyDirectories};
  for (int kind : kOrder) {
    RemovalPass pass = {kind, &places, progress, report};
    if (!RewindLog(log) || !ForEachLogItem(LogPass(), ReadLogFile, log, VisitLine, &pass)) {
      AddFailure(report, kLogFileName, kUnreadable);
      return;
    }
  }
}
