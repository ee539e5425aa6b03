/*
 * Opens, lists, identifies and deletes files and folders by handle. HoldFolder opens a folder and
 * records the system's path of its handle; OpenChild and OpenFileForReading open names relative to
 * it and compare the new handle's path with the recorded one. A child's handle then goes to
 * MarkForDeletion, and the removal takes effect on closing. LoadNtFiles must succeed first. The
 * handle path buffer and the last marking status are shared state, so the code suits one thread at
 * a time.
 */
#include "uninstall/nt_files_win.h"

#include "common/nt_calls.h"

namespace {

const NtStatus kSuccess = kNtSuccess;
const NtStatus kNoMoreFiles = static_cast<NtStatus>(0x80000006);
const NtStatus kBufferOverflow = static_cast<NtStatus>(0x80000005);
const NtStatus kNameNotFound = kNtNameNotFound;
const NtStatus kPathNotFound = static_cast<NtStatus>(0xC000003A);
const NtStatus kNoSuchFile = static_cast<NtStatus>(0xC000000F);
const NtStatus kNotADirectory = static_cast<NtStatus>(0xC0000103);
const NtStatus kDeletePending = static_cast<NtStatus>(0xC0000056);
const NtStatus kCannotDelete = static_cast<NtStatus>(0xC0000121);
const NtStatus kDirectoryNotEmpty = static_cast<NtStatus>(0xC0000101);

// FileDirectoryInformation, one entry of a listing.
struct DirectoryEntry {
  // `next` counts bytes from this entry to the following one, 0 in the last; `name` runs on past
  // the struct for nameBytes bytes, with no NUL.
  ULONG next, index;
  LARGE_INTEGER created, accessed, written, changed, size, allocated;
  ULONG attributes, nameBytes;
  wchar_t name[1];
};

struct BasicInformation {
  LARGE_INTEGER created, accessed, written, changed;
  ULONG attributes;
};

enum {
  kDirectoryInformation = 1,
  kBasicInformation = 4,
  kInternalInformation = 6,
  kNameInformation = 9,
};

NtStatus lastMarking = kSuccess;

// The system's path of an open handle: FileNameInformation, a ULONG of
// its length in bytes and the characters.
struct NameBuffer {
  ULONG bytes;
  wchar_t text[kHandlePathCapacity];
};
NameBuffer nameBuffer;

// The result points into nameBuffer, has no NUL and lasts until the next call, so callers compare
// or copy it at once. The path carries no drive: a handle on c:\a\b gives "\a\b".
const wchar_t* HandlePath(HANDLE handle, size_t* length) {
  NtIoStatus io;
  NtStatus status = ntFiles.queryInformation(handle, &io, &nameBuffer, sizeof nameBuffer,
                                             kNameInformation);
  if (status != kSuccess || nameBuffer.bytes / sizeof(wchar_t) > kHandlePathCapacity) {
    return nullptr;
  }
  *length = nameBuffer.bytes / sizeof(wchar_t);
  return nameBuffer.text;
}

wchar_t FoldAscii(wchar_t c) { return c >= L'a' && c <= L'z' ? wchar_t(c - L'a' + L'A') : c; }

// Folds ASCII letters only; names that differ in the case of other letters count as different,
// which makes IsWhereAsked refuse rather than accept.
bool SameText(const wchar_t* a, const wchar_t* b, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (a[i] != b[i] && FoldAscii(a[i]) != FoldAscii(b[i])) return false;
  }
  return true;
}

// The handle's own path is the folder's, a backslash and `name`.
bool IsWhereAsked(HANDLE handle, const HeldFolder& folder, const wchar_t* name, size_t length) {
  size_t pathLength = 0;
  const wchar_t* path = HandlePath(handle, &pathLength);
  // A folder at a volume's root has the path "\": no second backslash.
  size_t base = folder.length == 1 && folder.path[0] == L'\\' ? 0 : folder.length;
  // For folder "\a" and name "b.txt" the path must have 2 + 1 + 5 = 8 characters. The length is
  // tested first, so the later comparisons stay inside the path.
  return path && pathLength == base + 1 + length && SameText(path, folder.path, base) &&
         path[base] == L'\\' && SameText(path + base + 1, name, length);
}

NtStatus Open(HANDLE root, const wchar_t* name, size_t length, ACCESS_MASK access,
              HANDLE* handle, ULONG share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE) {
  NtStatus status = OpenRelative(root, name, length, access, 0, share, kNtFileOpen,
                                 kNtOpenReparsePoint | kNtOpenForBackup | kNtSynchronousIo,
                                 handle);
  if (status != kSuccess) *handle = nullptr;
  return status;
}

bool Attributes(HANDLE handle, DWORD* attributes) {
  BasicInformation basic;
  NtIoStatus io;
  if (ntFiles.queryInformation(handle, &io, &basic, sizeof basic, kBasicInformation) !=
      kSuccess) {
    return false;
  }
  *attributes = basic.attributes;
  return true;
}

bool SetAttributes(HANDLE handle, DWORD attributes) {
  BasicInformation basic = {};
  // Zero means "unchanged"; a file with no attribute left is "normal".
  basic.attributes = attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
  NtIoStatus io;
  return ntFiles.setInformation(handle, &io, &basic, sizeof basic, kBasicInformation) == kSuccess;
}

// The folder's path, a backslash and `name` in `path` (kHandlePathCapacity
// characters; it may be the folder's own); false when it does not fit.
bool JoinChildPath(const HeldFolder& folder, const wchar_t* name, size_t length, wchar_t* path,
                   size_t* pathLength) {
  size_t base = folder.length == 1 && folder.path[0] == L'\\' ? 0 : folder.length;
  if (base + 1 + length > kHandlePathCapacity) return false;
  // When `path` is the folder's own buffer, the prefix is already there. folder.length is not
  // changed, so the parent's path is still the first `folder.length` characters.
  if (path != folder.path) {
    for (size_t i = 0; i < base; ++i) path[i] = folder.path[i];
  }
  path[base] = L'\\';
  for (size_t i = 0; i < length; ++i) path[base + 1 + i] = name[i];
  *pathLength = base + 1 + length;
  return true;
}

}  // namespace

bool LoadNtFiles() { return LoadNtFileCalls(); }

Child OpenChild(const HeldFolder& folder, const wchar_t* name, size_t length, wchar_t* path,
                size_t* pathLength) {
  Child child = {kChildFailed, nullptr, 0};
  // An empty name could open the folder itself; the upper limit is 16383 characters, or 32766
  // bytes.
  if (length == 0 || length > 0x7FFF / sizeof(wchar_t)) return child;
  const ACCESS_MASK base = DELETE | FILE_READ_ATTRIBUTES | FILE_WRITE_ATTRIBUTES;
  HANDLE handle = nullptr;
  // Listing rights only where the name is a directory: a file opened by
  // another program that shares deletion but not reading stays removable.
  NtStatus status = Open(folder.handle, name, length, base | FILE_LIST_DIRECTORY | FILE_TRAVERSE,
                         &handle);
  // On a file the two listing rights are the same bits as reading data and executing, so a sharing
  // conflict can fail the first open; the second asks without them. The missing statuses are not
  // retried, since fewer rights would not change them.
  if (status != kSuccess && status != kNameNotFound && status != kPathNotFound &&
      status != kNoSuchFile && status != kNotADirectory) {
    status = Open(folder.handle, name, length, base, &handle);
  }
  // A file whose deletion is pending goes when its last handle closes, so it counts as gone
  // already.
  if (status == kNameNotFound || status == kPathNotFound || status == kNoSuchFile ||
      status == kNotADirectory || status == kDeletePending) {
    child.kind = kChildMissing;
    return child;
  }
  if (status != kSuccess) return child;
  DWORD attributes = 0;
  if (!Attributes(handle, &attributes)) {
    CloseHandle(handle);
    return child;
  }
  child.attributes = attributes;
  // Tested before the directory bit, because a directory link carries both and must not be listed
  // as a folder. The path check is skipped: the attribute shows that the link itself is open.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    child.kind = kChildLink;
    child.handle = handle;
    return child;
  }
  if (!IsWhereAsked(handle, folder, name, length)) {
    CloseHandle(handle);
    child.kind = kChildElsewhere;
    return child;
  }
  child.kind = attributes & FILE_ATTRIBUTE_DIRECTORY ? kChildDirectory : kChildFile;
  child.handle = handle;
  if (path && child.kind == kChildDirectory &&
      !JoinChildPath(folder, name, length, path, pathLength)) {
    CloseHandle(handle);
    child.kind = kChildFailed;
    child.handle = nullptr;
  }
  return child;
}

HANDLE OpenFileForReading(const HeldFolder& folder, const wchar_t* name, size_t length,
                          bool forDeletion) {
  HANDLE handle = nullptr;
  ACCESS_MASK access = forDeletion ? GENERIC_READ | DELETE : GENERIC_READ;
  // While a forDeletion handle is open, OpenChild on the same file fails, since its DELETE access
  // is not shared.
  ULONG share = forDeletion ? FILE_SHARE_READ : FILE_SHARE_READ | FILE_SHARE_DELETE;
  if (length == 0 || length > 0x7FFF / sizeof(wchar_t) ||
      Open(folder.handle, name, length, access, &handle, share) != kSuccess) {
    return nullptr;
  }
  DWORD attributes = 0;
  if (!Attributes(handle, &attributes) ||
      (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) ||
      !IsWhereAsked(handle, folder, name, length)) {
    CloseHandle(handle);
    return nullptr;
  }
  return handle;
}

bool HoldFolder(const wchar_t* fullPath, HeldFolder* folder, wchar_t* path) {
  // Set before any failure can return, so ReleaseFolder works on a folder that was never opened.
  // `path` stays the caller's memory and must outlive the folder.
  folder->handle = nullptr;
  folder->path = path;
  folder->length = 0;
  // Backup semantics is what lets CreateFileW open a directory; it opens plain files too, hence
  // the attribute test below.
  HANDLE handle = CreateFileW(fullPath, DELETE | FILE_LIST_DIRECTORY | FILE_TRAVERSE |
                                            FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) {
    // Without the right to delete it (a folder of the shell's, or one that
    // another program holds open without sharing deletion).
    handle = CreateFileW(fullPath, FILE_LIST_DIRECTORY | FILE_TRAVERSE | FILE_READ_ATTRIBUTES |
                                       SYNCHRONIZE,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return false;
  DWORD attributes = 0;
  size_t length = 0;
  const wchar_t* own = Attributes(handle, &attributes) && (attributes & FILE_ATTRIBUTE_DIRECTORY)
                           ? HandlePath(handle, &length)
                           : nullptr;
  if (!own) {
    CloseHandle(handle);
    return false;
  }
  for (size_t i = 0; i < length; ++i) path[i] = own[i];
  folder->handle = handle;
  folder->length = length;
  return true;
}

void ReleaseFolder(HeldFolder* folder) {
  if (folder->handle) CloseHandle(folder->handle);
  folder->handle = nullptr;
}

// Tries the deletion as it stands and touches the attributes only when the system refuses a
// read-only file. If the second attempt fails too, the old attributes are put back. Changing them
// needs FILE_WRITE_ATTRIBUTES, which OpenChild asks for.
bool MarkForDeletion(HANDLE handle, DWORD attributes) {
  lastMarking = MarkHandleForDeletion(handle);
  if (lastMarking == kSuccess) return true;
  if (lastMarking != kCannotDelete || !(attributes & FILE_ATTRIBUTE_READONLY)) return false;
  if (!SetAttributes(handle, attributes & ~FILE_ATTRIBUTE_READONLY)) return false;
  lastMarking = MarkHandleForDeletion(handle);
  if (lastMarking == kSuccess) return true;
  SetAttributes(handle, attributes);
  return false;
}

// Ask right after a failed MarkForDeletion: the next marking replaces the status.
bool LastWasNotEmpty() { return lastMarking == kDirectoryNotEmpty; }

// Fetches the folder one buffer at a time and walks the entries by their offsets. A false result
// can come after some names were already visited. `visit` must leave `buffer` alone, because
// entry->next is read after it returns; a listing nested inside it needs its own memory.
bool ListFolder(HANDLE folder, void* buffer, ULONG size, ListVisit visit, void* context) {
  // The first query restarts the scan, so a handle listed before begins at the top again; later
  // ones continue.
  for (BOOLEAN restart = TRUE;; restart = FALSE) {
    NtIoStatus io;
    NtStatus status = ntFiles.queryDirectory(folder, nullptr, nullptr, nullptr, &io, buffer, size,
                                             kDirectoryInformation, FALSE, nullptr, restart);
    if (status == kNoMoreFiles) return true;
    if (status != kSuccess && status != kBufferOverflow) return false;
    // Success with no bytes ends the listing instead of looping; an overflow with none fails it.
    if (io.information == 0) return status == kSuccess;
    const char* at = static_cast<const char*>(buffer);
    const char* end = at + io.information;
    for (;;) {
      const DirectoryEntry* entry = reinterpret_cast<const DirectoryEntry*>(at);
      size_t length = entry->nameBytes / sizeof(wchar_t);
      // An entry cut short by the end of the data fails the listing rather than passing on a
      // partial name.
      if (reinterpret_cast<const char*>(entry->name) + entry->nameBytes > end) return false;
      bool dots = entry->name[0] == L'.' &&
                  (length == 1 || (length == 2 && entry->name[1] == L'.'));
      if (!dots && length > 0) visit(context, entry->name, length, entry->attributes);
      if (entry->next == 0) break;
      at += entry->next;
      if (at >= end) return false;
    }
  }
}

bool IdentityOf(HANDLE handle, FileIdentity* identity) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return false;
  identity->volume = info.dwVolumeSerialNumber;
  identity->indexHigh = info.nFileIndexHigh;
  identity->indexLow = info.nFileIndexLow;
  return true;
}

// File ids can be reused once a file is deleted, so a match means something only while the file
// exists.
bool SameIdentity(const FileIdentity& a, const FileIdentity& b) {
  return a.volume == b.volume && a.indexHigh == b.indexHigh && a.indexLow == b.indexLow;
}

namespace {

// `fullPath` opened to read what identifies it, a folder too, sharing
// everything; nullptr when it cannot be opened.
HANDLE OpenToIdentify(const wchar_t* fullPath) {
  // Asking for attributes alone does not conflict with other programs' sharing modes, so a file in
  // use can still be identified.
  HANDLE handle = CreateFileW(fullPath, FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  return handle == INVALID_HANDLE_VALUE ? nullptr : handle;
}

}  // namespace

bool IdentityOfPath(const wchar_t* fullPath, FileIdentity* identity) {
  HANDLE handle = OpenToIdentify(fullPath);
  if (!handle) return false;
  bool known = IdentityOf(handle, identity);
  CloseHandle(handle);
  return known;
}

bool FileIndexOf(HANDLE handle, ULONGLONG* index) {
  NtIoStatus io;
  LARGE_INTEGER value;
  if (ntFiles.queryInformation(handle, &io, &value, sizeof value, kInternalInformation) !=
      kSuccess) {
    return false;
  }
  *index = static_cast<ULONGLONG>(value.QuadPart);
  return true;
}

// Follows links, as OpenToIdentify does not ask for the link itself, so the id is the target's.
bool FileIndexOfPath(const wchar_t* fullPath, ULONGLONG* index) {
  HANDLE handle = OpenToIdentify(fullPath);
  if (!handle) return false;
  bool known = FileIndexOf(handle, index);
  CloseHandle(handle);
  return known;
}
