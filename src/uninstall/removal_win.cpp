// Removing what the log names: files, directories with what they hold,
// and the registry key with its values.
//
// Every path is resolved first (ResolveLoggedPath), and where it lies is
// decided by the folders the rules name, held open: a path whose text
// continues the "Work" directory's, or one of whose leading folders is
// that directory by identity, is reached from the directory's handle, one
// level at a time, each opened relative to the one above without
// following a link (nt_files_win.h). A link on the way stops the line; a
// link that is itself the target, or that lies in a removed directory, is
// removed itself and never followed. Nothing that was checked can be
// swapped before it is used: the check and the use go through one handle.
#include <string.h>

#include "package/product_texts.h"
#include "package/registry_names.h"
#include "uninstall/uninstall_win.h"

namespace {

enum { kMaxDepth = 64, kListBytes = 16384, kMaxKeyValues = 100000 };

// ---- where a line lies -------------------------------------------------

enum LineKind { kFileLine, kDirectoryLine };

enum Where {
  kOutside,
  kWorkItself,  // the install directory (an empty removal string)
  kBelowWork,   // `rest`: where its levels below the directory start
  kOnDesktop,   // a shortcut directly in the desktop folder; `rest`: its name
  kGroup,       // the Start-menu group; `rest`: its name
};

struct Location {
  Where where;
  size_t rest;
};

// The leading folder of `line` that is `place` by identity: where the
// levels below it start, or 0 (`line` itself is `place`: its length).
size_t BelowByIdentity(const wchar_t* line, size_t length, const Place& place) {
  wchar_t prefix[kLineCapacity];
  for (size_t end = 3; end <= length; ++end) {
    if (end < length && line[end] != L'\\') continue;
    for (size_t i = 0; i < end; ++i) prefix[i] = line[i];
    prefix[end] = 0;
    FileIdentity identity;
    if (IdentityOfPath(prefix, &identity) && SameIdentity(identity, place.identity)) {
      return end == length ? length : end + 1;
    }
  }
  return 0;
}

// `line[0, end)` is `place`: the same text, or the same folder.
bool IsPlace(const wchar_t* line, size_t end, const Place& place) {
  if (!place.known) return false;
  size_t folder = FolderLength(line, end);
  if (SameFoldedText(line, folder, place.text, place.length)) return true;
  wchar_t prefix[kLineCapacity];
  for (size_t i = 0; i < end; ++i) prefix[i] = line[i];
  prefix[end] = 0;
  if (end == 2) {  // "X:": the drive's root
    prefix[2] = L'\\';
    prefix[3] = 0;
  }
  FileIdentity identity;
  return IdentityOfPath(prefix, &identity) && SameIdentity(identity, place.identity);
}

Location Locate(const wchar_t* line, size_t length, LineKind kind, const RemovalPlaces& places) {
  const Place& work = *places.work;
  length = FolderLength(line, length);
  size_t rest = TextBelow(line, length, work.text, work.length);
  if (rest) return {kBelowWork, rest};
  if (SameFoldedText(line, length, work.text, work.length)) return {kWorkItself, 0};
  size_t name = LastLevelStart(line, length);
  size_t nameLength = length - name;
  size_t folder = name > 3 ? name - 1 : name;  // "X:\" keeps its backslash
  if (kind == kFileLine && nameLength > 0 && EndsWithLinkSuffix(line + name, nameLength) &&
      IsPlace(line, folder, *places.desktop)) {
    return {kOnDesktop, name};
  }
  if (kind == kDirectoryLine && nameLength > 0 && places.appNameLength > 0 &&
      SameFoldedText(line + name, nameLength, places.appName, places.appNameLength) &&
      IsPlace(line, folder, *places.programs)) {
    return {kGroup, name};
  }
  // Another spelling of the install directory (a short name, a path
  // through a link to it): what follows it is reached from its handle.
  rest = BelowByIdentity(line, length, work);
  if (rest == length) return {kWorkItself, 0};
  if (rest) return {kBelowWork, rest};
  return {kOutside, 0};
}

// ---- the open levels below the install directory ------------------------

// The folders from the install directory down to where the last line led,
// held open, so that the lines of one folder open it once. Level 0 is the
// install directory; level i is the text levels [0, ends[i]) of `text`.
struct Cursor {
  HeldFolder levels[kMaxDepth + 1];
  size_t ends[kMaxDepth + 1];
  int depth;
  wchar_t text[kLineCapacity];
  // Each level's path is the start of this one text: a level's path is its
  // parent's, a backslash and its name (OpenChild checks it so).
  wchar_t path[kHandlePathCapacity];
  // Levels that are closed are removed when empty (after the files).
  bool removeEmpty;
  const ShellIdentities* shell;
};

Cursor cursor;

void StartCursor(const Place& work, bool removeEmpty, const ShellIdentities* shell) {
  cursor.depth = 0;
  cursor.ends[0] = 0;
  cursor.removeEmpty = removeEmpty;
  cursor.shell = shell;
  for (size_t i = 0; i < work.folder.length; ++i) cursor.path[i] = work.folder.path[i];
  cursor.levels[0] = {work.folder.handle, cursor.path, work.folder.length};
}

void PopLevel() {
  HeldFolder& level = cursor.levels[cursor.depth];
  if (cursor.removeEmpty) {
    // A folder that the files leave empty goes, unless it is one of the
    // shell's (an install directory in the profile, with a desktop in it).
    if (!IsShellFolder(*cursor.shell, level.handle)) MarkForDeletion(level.handle, 0);
  }
  ReleaseFolder(&level);
  --cursor.depth;
}

void EndCursor() {
  while (cursor.depth > 0) PopLevel();
}

enum Walk { kWalkOpen, kWalkMissing, kWalkThroughLink, kWalkFailed };

// Opens the folders of `line` from `rest` to `end` (the levels above the
// target), keeping those that the last line opened already.
Walk WalkTo(const wchar_t* line, size_t rest, size_t end) {
  // The levels of the line, each compared with the open level at its depth.
  size_t position = rest;
  int depth = 0;
  size_t start = 0, length = 0;
  while (depth < cursor.depth && NextLevel(line, end, &position, &start, &length)) {
    size_t from = cursor.ends[depth] + (depth > 0 ? 1 : 0);
    size_t openLength = cursor.ends[depth + 1] - from;
    if (openLength != length || memcmp(cursor.text + from, line + start, length * sizeof(wchar_t))) {
      position = start;
      break;
    }
    ++depth;
  }
  while (cursor.depth > depth) PopLevel();
  // Open the rest, one level at a time.
  while (NextLevel(line, end, &position, &start, &length)) {
    if (cursor.depth == kMaxDepth) return kWalkFailed;
    const HeldFolder& parent = cursor.levels[cursor.depth];
    size_t pathLength = 0;
    Child child = OpenChild(parent, line + start, length, cursor.path, &pathLength);
    if (child.kind == kChildDirectory) {
      size_t from = cursor.ends[cursor.depth] + (cursor.depth > 0 ? 1 : 0);
      if (from + length + 1 >= kLineCapacity) {
        CloseHandle(child.handle);
        return kWalkFailed;
      }
      if (cursor.depth > 0) cursor.text[from - 1] = L'\\';
      memcpy(cursor.text + from, line + start, length * sizeof(wchar_t));
      ++cursor.depth;
      cursor.ends[cursor.depth] = from + length;
      cursor.levels[cursor.depth] = {child.handle, cursor.path, pathLength};
      continue;
    }
    if (child.handle) CloseHandle(child.handle);
    switch (child.kind) {
      case kChildMissing: case kChildFile: return kWalkMissing;
      case kChildLink: case kChildElsewhere: return kWalkThroughLink;
      default: return kWalkFailed;
    }
  }
  return kWalkOpen;
}

// ---- removing a directory with what it holds -----------------------------

struct Tree {
  wchar_t path[kHandlePathCapacity];  // the system's path of the level walked
  char* lists;                        // one listing buffer per level
  bool failed, linkLeft;
  unsigned long visited;
  HWND progress;                      // kept answering while a tree goes
};

Tree* tree;

bool RemoveTreeLevel(HANDLE folder, size_t pathLength, int depth);

struct TreeVisit {
  HeldFolder folder;
  int depth;
};

void VisitTreeEntry(void* context, const wchar_t* name, size_t length, DWORD) {
  const TreeVisit& visit = *static_cast<const TreeVisit*>(context);
  if (++tree->visited % 64 == 0) KeepResponding(tree->progress);
  size_t childLength = 0;
  Child child = OpenChild(visit.folder, name, length, tree->path, &childLength);
  switch (child.kind) {
    case kChildMissing:
      return;
    case kChildElsewhere:
      tree->linkLeft = true;
      return;
    case kChildFailed:
      tree->failed = true;
      return;
    case kChildDirectory:
      RemoveTreeLevel(child.handle, childLength, visit.depth + 1);
      break;
    default:  // a file, or a link removed as itself
      break;
  }
  if (!MarkForDeletion(child.handle, child.attributes)) tree->failed = true;
  CloseHandle(child.handle);
}

// Removes everything in the directory of `folder` (its path the first
// `pathLength` characters of tree->path); the directory itself is left
// to its caller.
bool RemoveTreeLevel(HANDLE folder, size_t pathLength, int depth) {
  if (depth > kMaxDepth) {
    tree->failed = true;
    return false;
  }
  TreeVisit visit = {{folder, tree->path, pathLength}, depth};
  if (!ListFolder(folder, tree->lists + static_cast<size_t>(depth) * kListBytes, kListBytes,
                  VisitTreeEntry, &visit)) {
    tree->failed = true;
  }
  return !tree->failed;
}

// Removes the directory `child` (open, checked) with what it holds.
// `parent` is where it was opened, `name` its name there. The reason for
// the report, or none when it is gone.
const char* RemoveTree(const HeldFolder& parent, const wchar_t* name, size_t length,
                       const Child& child, HWND progress) {
  if (!tree) {
    tree = static_cast<Tree*>(VirtualAlloc(nullptr, sizeof(Tree), MEM_COMMIT | MEM_RESERVE,
                                           PAGE_READWRITE));
    if (tree) {
      tree->lists = static_cast<char*>(VirtualAlloc(nullptr, (kMaxDepth + 2) * size_t(kListBytes),
                                                    MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
    }
    if (!tree || !tree->lists) return UninstallText(NEP_UTEXT_IN_USE);
  }
  size_t base = parent.length == 1 && parent.path[0] == L'\\' ? 0 : parent.length;
  if (base + 1 + length > kHandlePathCapacity) return UninstallText(NEP_UTEXT_IN_USE);
  for (size_t i = 0; i < base; ++i) tree->path[i] = parent.path[i];
  tree->path[base] = L'\\';
  for (size_t i = 0; i < length; ++i) tree->path[base + 1 + i] = name[i];
  tree->failed = false;
  tree->linkLeft = false;
  tree->visited = 0;
  tree->progress = progress;
  RemoveTreeLevel(child.handle, base + 1 + length, 0);
  if (MarkForDeletion(child.handle, child.attributes)) return nullptr;
  return tree->linkLeft && !tree->failed ? UninstallText(NEP_UTEXT_HOLDS_LINK) : UninstallText(NEP_UTEXT_IN_USE);
}

// ---- the lines ---------------------------------------------------------

// Carries out a line on the name `name` in `folder`: a file, or a
// directory with what it holds. The reason for the report, or none.
const char* RemoveNamed(const HeldFolder& folder, const wchar_t* name, size_t length,
                        LineKind kind, const ShellIdentities& shell, HWND progress) {
  Child child = OpenChild(folder, name, length, nullptr, nullptr);
  const char* why = nullptr;
  switch (child.kind) {
    case kChildMissing:
      return nullptr;
    case kChildElsewhere:
      return UninstallText(NEP_UTEXT_THROUGH_LINK);
    case kChildFailed:
      return UninstallText(NEP_UTEXT_IN_USE);
    case kChildLink:
      // A link named by a line: the link goes, what it leads to stays.
      if (!MarkForDeletion(child.handle, child.attributes)) why = UninstallText(NEP_UTEXT_IN_USE);
      break;
    case kChildFile:
      if (kind == kDirectoryLine) {
        why = UninstallText(NEP_UTEXT_NOT_A_DIRECTORY);
      } else if (!MarkForDeletion(child.handle, child.attributes)) {
        why = UninstallText(NEP_UTEXT_IN_USE);
      }
      break;
    case kChildDirectory: {
      if (kind == kFileLine) {
        why = UninstallText(NEP_UTEXT_NOT_A_FILE);
      } else if (IsShellFolder(shell, child.handle)) {
        why = UninstallText(NEP_UTEXT_OUTSIDE);
      } else {
        why = RemoveTree(folder, name, length, child, progress);
      }
      break;
    }
  }
  CloseHandle(child.handle);
  return why;
}

void RemovePathLine(const char* text, LineKind kind, const RemovalPlaces& places,
                    HWND progress, FailureReport* report) {
  wchar_t line[kLineCapacity];
  size_t length = ResolveLoggedPath(text, line);
  if (length == 0) {
    AddFailure(report, text, UninstallText(NEP_UTEXT_NOT_PLAIN));
    return;
  }
  Location location = Locate(line, length, kind, places);
  length = FolderLength(line, length);
  const char* why = nullptr;
  switch (location.where) {
    case kOutside:
      AddFailure(report, text, UninstallText(NEP_UTEXT_OUTSIDE));
      return;
    case kWorkItself:
      // Nothing to do: the install directory goes at the end, when empty.
      return;
    case kOnDesktop:
      why = RemoveNamed(places.desktop->folder, line + location.rest, length - location.rest, kind,
                        *places.shell, progress);
      break;
    case kGroup:
      why = RemoveNamed(places.programs->folder, line + location.rest, length - location.rest,
                        kind, *places.shell, progress);
      break;
    case kBelowWork: {
      size_t name = LastLevelStart(line, length);
      size_t end = name > location.rest ? name - 1 : location.rest;
      Walk walk = WalkTo(line, location.rest, end);
      if (walk == kWalkMissing) return;  // already gone
      if (walk == kWalkThroughLink) {
        why = UninstallText(NEP_UTEXT_THROUGH_LINK);
      } else if (walk == kWalkFailed) {
        why = UninstallText(NEP_UTEXT_IN_USE);
      } else {
        why = RemoveNamed(cursor.levels[cursor.depth], line + name, length - name, kind,
                          *places.shell, progress);
      }
      break;
    }
  }
  if (why == UninstallText(NEP_UTEXT_OUTSIDE)) {
    AddFailure(report, text, why);
  } else if (why) {
    AddWideFailure(report, line, length, why);
  }
}

// The folders above a "DelF" line's file below the install directory,
// opened in turn: the cursor removes those it leaves empty.
void VisitFileFolders(const char* text, const RemovalPlaces& places) {
  wchar_t line[kLineCapacity];
  size_t length = ResolveLoggedPath(text, line);
  if (length == 0) return;
  Location location = Locate(line, length, kFileLine, places);
  if (location.where != kBelowWork) return;
  length = FolderLength(line, length);
  size_t name = LastLevelStart(line, length);
  if (name > location.rest) WalkTo(line, location.rest, name - 1);
}

// ---- the key -------------------------------------------------------------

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
// above the logged key that are left empty go with it, down to
// Software\<name> (never Software itself).
void RemoveEmptyParents(const char* rootName, HKEY root, char* subkey) {
  while (ParentKey(subkey) && ClassifyKey(rootName, subkey) == kKeyOfProduct &&
         IsEmptyKey(root, subkey)) {
    if (RegDeleteKeyA(root, subkey) != ERROR_SUCCESS) return;
  }
}

// The value `name` of `key` as a path or command, in `text`
// (kLineCapacity); its length, or 0.
size_t ReadTextValue(HKEY key, const wchar_t* name, wchar_t* text) {
  DWORD type = 0;
  DWORD bytes = (kLineCapacity - 1) * sizeof(wchar_t);
  if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &bytes) !=
          ERROR_SUCCESS ||
      (type != REG_SZ && type != REG_EXPAND_SZ)) {
    return 0;
  }
  size_t length = bytes / sizeof(wchar_t);
  text[length] = 0;
  length = PathLength(text);
  if (type == REG_EXPAND_SZ) {
    wchar_t expanded[kLineCapacity];
    DWORD size = ExpandEnvironmentStringsW(text, expanded, kLineCapacity);
    if (size == 0 || size > kLineCapacity) return 0;
    for (DWORD i = 0; i < size; ++i) text[i] = expanded[i];
    length = PathLength(text);
  }
  return length;
}

// `text[start, start + length)` names the folder `work`: resolved, it is
// the same folder.
bool NamesWork(const wchar_t* text, size_t start, size_t length, const Place& work) {
  wchar_t folder[kLineCapacity], resolved[kLineCapacity];
  if (length == 0 || length >= kLineCapacity) return false;
  for (size_t i = 0; i < length; ++i) folder[i] = text[start + i];
  folder[length] = 0;
  DWORD full = GetFullPathNameW(folder, kLineCapacity, resolved, nullptr);
  FileIdentity identity;
  return full > 0 && full < kLineCapacity && IsResolvedDrivePath(resolved, full) &&
         IdentityOfPath(resolved, &identity) && SameIdentity(identity, work.identity);
}

// An Add/Remove Programs entry is this installation's when its
// InstallLocation is the install directory, or its UninstallString starts
// a program in it.
bool IsOwnUninstallEntry(HKEY root, const char* subkey, const Place& work) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, subkey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return false;
  wchar_t text[kLineCapacity];
  size_t length = ReadTextValue(key, L"InstallLocation", text);
  bool own = length > 0 && NamesWork(text, 0, length, work);
  size_t start = 0, folder = 0;
  if (!own) {
    length = ReadTextValue(key, L"UninstallString", text);
    own = length > 0 && CommandFolder(text, length, &start, &folder) &&
          NamesWork(text, start, folder, work);
  }
  RegCloseKey(key);
  return own;
}

void RemoveKeyLine(const char* text, const RemovalPlaces& places, FailureReport* report) {
  int root = -1;
  char subkey[kSubkeyCapacity];
  if (!ParseKeyLine(text, &root, subkey, sizeof subkey)) {
    AddFailure(report, text, UninstallText(NEP_UTEXT_BAD_KEY));
    return;
  }
  const char* rootName = kRootNames[root];
  KeyClass kind = ClassifyKey(rootName, subkey);
  if (kind == kKeyOfSystem || kind == kKeyLeft) {
    AddFailure(report, text, kind == kKeyOfSystem ? UninstallText(NEP_UTEXT_PROTECTED_KEY) : UninstallText(NEP_UTEXT_NOT_PRODUCT_KEY));
    return;
  }
  HKEY rootKey = RootKey(root);
  if (kind == kKeyUninstallEntry && !IsOwnUninstallEntry(rootKey, subkey, *places.work)) {
    // A missing entry is not another product's: it counts as removed.
    HKEY key = nullptr;
    if (RegOpenKeyExA(rootKey, subkey, 0, KEY_QUERY_VALUE, &key) == ERROR_FILE_NOT_FOUND) return;
    if (key) RegCloseKey(key);
    AddFailure(report, text, UninstallText(NEP_UTEXT_FOREIGN_ENTRY));
    return;
  }
  KeyResult result = RemoveKeyWithValues(rootKey, subkey);
  if (result == kKeyHasSubkeys || result == kKeyFailed) {
    AddFailure(report, text, result == kKeyHasSubkeys ? UninstallText(NEP_UTEXT_HAS_SUBKEYS) : UninstallText(NEP_UTEXT_IN_USE));
  } else if (kind == kKeyOfProduct) {
    RemoveEmptyParents(rootName, rootKey, subkey);
  }
}

// ---- the passes ------------------------------------------------------------

// One removal pass: the lines of one kind, or (kEmptyDirectories) the
// folders that the files of the "DelF" lines leave empty.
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
    if (kind == kLineDelF) VisitFileFolders(text, *pass->places);
    return;
  }
  if (kind != pass->kind) return;
  StepProgress(pass->progress, text);
  if (kind == kLineDelF) {
    RemovePathLine(text, kFileLine, *pass->places, pass->progress, pass->report);
  } else if (kind == kLineDelD) {
    RemovePathLine(text, kDirectoryLine, *pass->places, pass->progress, pass->report);
  } else {
    RemoveKeyLine(text, *pass->places, pass->report);
  }
}

}  // namespace

bool RemoveFileIn(const HeldFolder& folder, const wchar_t* name, size_t length) {
  static const ShellIdentities kNone = {};
  return RemoveNamed(folder, name, length, kFileLine, kNone, nullptr) == nullptr;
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
    StartCursor(*places.work, kind == kEmptyDirectories, places.shell);
    bool read = RewindLog(log) && ForEachLogItem(LogPass(), ReadLogFile, log, VisitLine, &pass);
    EndCursor();
    if (!read) {
      AddFailure(report, kLogFileName, UninstallText(NEP_UTEXT_UNREADABLE));
      return;
    }
  }
}
