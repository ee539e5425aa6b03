// What the run creates below installDir, the uninstall log and every file
// with the levels its name asks for, made without ever writing through a
// link.
//
// A name is first resolved as the system resolves the text that the ANSI
// file functions would be given (GetFullPathNameW: trailing dots and
// blanks of a level dropped, doubled separators and "." levels gone), so
// that what is made is what CreateDirectoryA and CreateFileA would make
// of the same text. The resolved levels below installDir are then opened
// one by one, each relative to the handle of the level above it
// (NtCreateFile with a root directory) and without following a reparse
// point; a level that is one (a junction, a symbolic link) is not used,
// and nothing below it can be created. What was checked is what is used:
// no path is resolved again between the check of a level and the
// creation below it, and a level is held open without sharing delete, so
// it cannot be renamed or replaced meanwhile. installDir itself, and the
// levels above it, are opened by path as the user chose them: a
// redirected folder there is legitimate.
//
// Wine 8 follows a link of its host's file system even when asked not to,
// shows a link to a file as a plain file, and deletes a link's target
// when asked to delete the link. Every level opened, and every file
// found at a file's own name, must therefore also lie where it was
// looked for: its final path (GetFinalPathNameByHandleW) is the folder's
// own followed by one name. A file that fails this is neither deleted nor
// replaced.
#include <windows.h>
#include <string.h>

#include "common/nt_calls.h"
#include "install/install_steps.h"
#include "shell/setup_state.h"

namespace {

// Resolved paths: installDir (259 characters) and a name below it, each
// of at most 259 characters, with room for what a drive-relative
// destination adds.
enum {
  kWideSize = 2 * kSetupPathSize,
  kFinalSize = kWideSize + 16,  // "\\?\" and a longer form of the volume
  kMaxDepth = kWideSize / 2,    // levels of one character and a backslash
};

typedef DWORD(WINAPI* GetFinalPathFn)(HANDLE, LPWSTR, DWORD, DWORD);

// GetFinalPathNameByHandleW is missing before Vista, which has no
// symbolic links either.
bool looked = false;
GetFinalPathFn finalPath = nullptr;

void LookUpCalls() {
  if (looked) return;
  looked = true;
  LoadNtFileCalls();
  HMODULE kernel = GetModuleHandleA("kernel32.dll");
  if (kernel) {
    finalPath = reinterpret_cast<GetFinalPathFn>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "GetFinalPathNameByHandleW")));
  }
}

// The open levels: installDir (level 0) and the levels below it of the
// last name handled, deepest last. path[0, ends[k]) is the resolved path
// of level k; handles[k] its handle. top holds the final path of the
// deepest level once it is known.
struct Tree {
  WCHAR path[kWideSize];
  size_t ends[kMaxDepth + 1];
  HANDLE handles[kMaxDepth + 1];
  WCHAR topFinal[kFinalSize];
  bool topFinalKnown;
} tree;
// The deepest open level of `tree`; -1: not open. Kept apart so that the
// tree itself starts zeroed, in .bss, and costs the file nothing.
int treeDepth = -1;

const ULONG kShareLevel = FILE_SHARE_READ | FILE_SHARE_WRITE;  // no delete: no rename
const ACCESS_MASK kLevelAccess = FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES;

// What is opened below installDir is never a reparse point at the name
// itself: a link is opened as the link.
const ULONG kLevelOptions = kNtDirectoryFile | kNtSynchronousIo | kNtOpenReparsePoint;
const ULONG kFileOptions = kNtNonDirectoryFile | kNtSynchronousIo | kNtOpenReparsePoint;

// The final path of `handle` in `out` (kFinalSize); false when the system
// cannot tell it.
bool FinalPath(HANDLE handle, WCHAR* out) {
  if (!finalPath) return false;
  DWORD length = finalPath(handle, out, kFinalSize, 0);
  return length > 0 && length < kFinalSize;
}

const WCHAR* TopFinal() {
  if (!tree.topFinalKnown) tree.topFinalKnown = FinalPath(tree.handles[treeDepth], tree.topFinal);
  return tree.topFinalKnown ? tree.topFinal : nullptr;
}

// `final` is `folder` followed by one name. Either unknown: true, the
// handle's attributes decide alone.
bool IsOneNameIn(const WCHAR* folder, const WCHAR* final) {
  if (!folder) return true;
  size_t length = wcslen(folder);
  if (wcsncmp(final, folder, length) != 0) return false;
  const WCHAR* name = final + length;
  if (length == 0 || folder[length - 1] != L'\\') {
    if (*name != L'\\') return false;
    ++name;
  }
  return *name != 0 && wcschr(name, L'\\') == nullptr;
}

// `handle`, just opened at a name of the deepest level, is what stands at
// that name and not what a link there points to.
bool LiesInTop(HANDLE handle, WCHAR* final) {
  if (!FinalPath(handle, final)) return true;
  return IsOneNameIn(TopFinal(), final);
}

void PopLevel() {
  CloseHandle(tree.handles[treeDepth]);
  tree.handles[treeDepth] = nullptr;
  --treeDepth;
  tree.path[tree.ends[treeDepth]] = 0;
  tree.topFinalKnown = false;
}

// True when level `depth` + 1 needs a backslash in front of its name (all
// but the first below a drive root, whose path ends with one).
bool NeedsSeparator(int depth) {
  return depth > 0 || tree.ends[0] == 0 || tree.path[tree.ends[0] - 1] != L'\\';
}

bool PushLevel(HANDLE handle, const WCHAR* name, size_t length, const WCHAR* final) {
  size_t at = tree.ends[treeDepth];
  size_t separator = NeedsSeparator(treeDepth) ? 1 : 0;
  if (treeDepth + 1 > kMaxDepth || at + separator + length + 1 > kWideSize) {
    CloseHandle(handle);
    return false;
  }
  if (separator) tree.path[at] = L'\\';
  memcpy(tree.path + at + separator, name, length * sizeof(WCHAR));
  tree.path[at + separator + length] = 0;
  ++treeDepth;
  tree.ends[treeDepth] = at + separator + length;
  tree.handles[treeDepth] = handle;
  tree.topFinalKnown = final != nullptr;
  if (final) memcpy(tree.topFinal, final, (wcslen(final) + 1) * sizeof(WCHAR));
  return true;
}

// Opens, or when `mayCreate` creates, the directory `name` in the deepest
// level and makes it the deepest. False when it cannot be had, is no
// directory, or is a link.
bool EnterLevel(const WCHAR* name, size_t length, bool mayCreate) {
  if ((length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.')) {
    return false;
  }
  HANDLE parent = tree.handles[treeDepth];
  HANDLE level = nullptr;
  NtStatus opened = OpenRelative(parent, name, length, kLevelAccess, FILE_ATTRIBUTE_NORMAL,
                                 kShareLevel, kNtFileOpen, kLevelOptions, &level);
  if (opened >= 0) {
    BY_HANDLE_FILE_INFORMATION info;
    WCHAR final[kFinalSize];
    final[0] = 0;
    bool plain = GetFileInformationByHandle(level, &info) &&
                 !(info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) &&
                 LiesInTop(level, final);
    if (!plain) {
      CloseHandle(level);
      return false;
    }
    return PushLevel(level, name, length, final[0] ? final : nullptr);
  }
  if (opened != kNtNameNotFound || !mayCreate) return false;
  if (OpenRelative(parent, name, length, kLevelAccess, FILE_ATTRIBUTE_NORMAL, kShareLevel,
                   kNtFileCreate, kLevelOptions, &level) < 0) {
    return false;
  }
  return PushLevel(level, name, length, nullptr);
}

// `text` as the ANSI file functions resolve it, in `out` (kWideSize).
bool Resolve(const char* text, WCHAR* out) {
  WCHAR wide[kWideSize];
  if (MultiByteToWideChar(CP_ACP, 0, text, -1, wide, kWideSize) == 0) return false;
  DWORD length = GetFullPathNameW(wide, kWideSize, out, nullptr);
  return length > 0 && length < kWideSize;
}

// The part of `resolved` below installDir, or nothing when it lies elsewhere
// (a device, a drive, a level above).
const WCHAR* BelowDestination(const WCHAR* resolved) {
  size_t base = tree.ends[0];
  if (wcsncmp(resolved, tree.path, base) != 0) return nullptr;
  if (base > 0 && tree.path[base - 1] == L'\\') return resolved + base;
  if (resolved[base] == 0) return resolved + base;
  return resolved[base] == L'\\' ? resolved + base + 1 : nullptr;
}

// Makes the deepest open level the one that `rest` names below installDir
// (levels between backslashes; a trailing backslash ends nothing), opening
// what is missing from the open levels. Only the last level may be
// created, and only with `createLast`: an earlier one came from a slash
// in the level's text, and CreateDirectoryA makes no level but its last.
bool WalkTo(const WCHAR* rest, bool createLast) {
  int depth = 0;
  const WCHAR* level = rest;
  while (*level) {
    const WCHAR* end = wcschr(level, L'\\');
    size_t length = end ? static_cast<size_t>(end - level) : wcslen(level);
    bool last = !end || end[1] == 0;
    if (length == 0) return false;
    ++depth;
    bool open = false;
    if (depth <= treeDepth) {
      size_t start = tree.ends[depth - 1] + (NeedsSeparator(depth - 1) ? 1 : 0);
      open = tree.ends[depth] - start == length &&
             memcmp(tree.path + start, level, length * sizeof(WCHAR)) == 0;
    }
    if (!open) {
      while (treeDepth >= depth) PopLevel();
      if (!EnterLevel(level, length, createLast && last)) return false;
    }
    if (!end) break;
    level = end + 1;
  }
  while (treeDepth > depth) PopLevel();
  return true;
}

// Deletes what stands at `name` in the deepest level, a link itself and
// never its target; false when it cannot be deleted.
bool DeleteInTop(const WCHAR* name, size_t length) {
  HANDLE old = nullptr;
  if (OpenRelative(tree.handles[treeDepth], name, length, DELETE | FILE_READ_ATTRIBUTES,
                   FILE_ATTRIBUTE_NORMAL, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                   kNtFileOpen, kFileOptions, &old) < 0) {
    return false;
  }
  WCHAR final[kFinalSize];
  bool deleted = LiesInTop(old, final) && MarkHandleForDeletion(old) >= 0;
  CloseHandle(old);
  return deleted;
}

}  // namespace

bool OpenDestinationTree() {
  CloseDestinationTree();
  LookUpCalls();
  if (!Resolve(setupState.installDir, tree.path)) return false;
  HANDLE dir = CreateFileW(tree.path, kLevelAccess, kShareLevel, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (dir == INVALID_HANDLE_VALUE) return false;
  treeDepth = 0;
  tree.ends[0] = wcslen(tree.path);
  tree.handles[0] = dir;
  tree.topFinalKnown = false;
  return true;
}

void CloseDestinationTree() {
  while (treeDepth > 0) PopLevel();
  if (treeDepth == 0) CloseHandle(tree.handles[0]);
  tree.handles[0] = nullptr;
  treeDepth = -1;
}

bool EnsureLevelBelowDestination(const char* path) {
  WCHAR resolved[kWideSize];
  if (treeDepth < 0 || !Resolve(path, resolved)) return false;
  const WCHAR* rest = BelowDestination(resolved);
  return rest && WalkTo(rest, true);
}

HANDLE CreateFileBelowDestination(const char* path, DWORD share) {
  WCHAR resolved[kWideSize];
  if (treeDepth < 0 || !Resolve(path, resolved)) return INVALID_HANDLE_VALUE;
  WCHAR* rest = const_cast<WCHAR*>(BelowDestination(resolved));
  if (!rest) return INVALID_HANDLE_VALUE;
  WCHAR* name = wcsrchr(rest, L'\\');
  if (name) {
    *name++ = 0;
  } else {
    name = rest;
    rest = rest + wcslen(rest);  // the file lies in installDir itself
  }
  size_t length = wcslen(name);
  if (length == 0 || !WalkTo(rest, false)) return INVALID_HANDLE_VALUE;
  if ((length == 1 && name[0] == L'.') || (length == 2 && name[0] == L'.' && name[1] == L'.')) {
    return INVALID_HANDLE_VALUE;
  }
  HANDLE dir = tree.handles[treeDepth];
  const ACCESS_MASK access = GENERIC_READ | GENERIC_WRITE;
  HANDLE file = nullptr;
  NtStatus made = OpenRelative(dir, name, length, access, FILE_ATTRIBUTE_NORMAL, share,
                               kNtFileCreate, kFileOptions, &file);
  if (made == kNtNameCollision && DeleteInTop(name, length)) {
    made = OpenRelative(dir, name, length, access, FILE_ATTRIBUTE_NORMAL, share, kNtFileCreate,
                        kFileOptions, &file);
  }
  return made >= 0 ? file : INVALID_HANDLE_VALUE;
}
