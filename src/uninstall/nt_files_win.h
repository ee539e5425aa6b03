// Files and folders through handles, for removals that nothing can turn
// aside: a folder is opened once, and everything in it is listed, opened,
// checked and deleted relative to that handle, so that a name checked
// cannot be swapped for a link before it is used.
//
// The calls are ntdll's, shared with the installer (common/nt_calls.h):
// NtCreateFile with a root directory, a listing by NtQueryDirectoryFile,
// a deletion by FileDispositionInformation.
//
// Windows opens a link itself when asked to (FILE_OPEN_REPARSE_POINT),
// and its handle shows the reparse attribute. Wine 8 opens the link's
// target instead, and a handle marked for deletion then deletes the
// target. So every open is also checked by the handle's own path: it must
// be the folder's path and the name asked for; otherwise the open went
// through a link, and the handle is never used to delete anything.
#ifndef NEP_UNINSTALL_NT_FILES_WIN_H
#define NEP_UNINSTALL_NT_FILES_WIN_H

#include <windows.h>

// True when the calls could be found; false on a system without them
// (nothing below may then be used).
bool LoadNtFiles();

// A folder held open, with the system's path of its handle (for the
// check above). `path` holds `length` characters of kHandlePathCapacity.
enum { kHandlePathCapacity = 32768 };
struct HeldFolder {
  HANDLE handle;
  wchar_t* path;
  size_t length;
};

// What a name in a held folder turned out to be.
enum ChildKind {
  kChildMissing,    // nothing of that name (or its folder is gone)
  kChildFile,
  kChildDirectory,
  kChildLink,       // a link, opened itself: `handle` removes the link only
  kChildElsewhere,  // the open went through a link (see above): left alone
  kChildFailed,     // in use, access denied, or another failure
};

struct Child {
  ChildKind kind;
  HANDLE handle;      // open for kChildFile, kChildDirectory and kChildLink
  DWORD attributes;   // its attributes
};

// Opens `name` (`length` characters) in `folder` without following a
// link, for deletion, and for listing when it is a directory; checks it
// through its handle. `path`, when given, receives the child's path
// (the folder's, a backslash and the name) for a directory that is to be
// held in turn, in kHandlePathCapacity characters; its length in
// `*pathLength`.
Child OpenChild(const HeldFolder& folder, const wchar_t* name, size_t length, wchar_t* path,
                size_t* pathLength);

// Opens the file `name` in `folder` for reading, without following a
// link; nothing when it is missing, a directory, a link, or reached through
// one. `forDeletion`: also for deleting it, and shared for reading only
// (no one else writes, renames or deletes it while it is open); else
// shared for reading and deletion, so that one who opens it for deletion
// in turn can.
HANDLE OpenFileForReading(const HeldFolder& folder, const wchar_t* name, size_t length,
                          bool forDeletion);

// Opens a folder by its full path (a link on the way is followed: the
// install directory, the desktop and the Programs folder may be reached
// through one), for listing and deletion; `path` gets the system's path
// of the handle. False when it cannot be opened.
bool HoldFolder(const wchar_t* fullPath, HeldFolder* folder, wchar_t* path);
void ReleaseFolder(HeldFolder* folder);

// Marks an open child for deletion (clearing its read-only attribute
// first when it has one); it goes when its handle closes. A directory
// must be empty. True when marked.
bool MarkForDeletion(HANDLE handle, DWORD attributes);
// True when the last marking failed because a directory was not empty.
bool LastWasNotEmpty();

// Calls `visit` for every name in the folder (but "." and ".."), in the
// order listed, with the attributes the listing gives; `buffer` of
// `size` bytes is the listing's memory. False when the listing failed.
typedef void (*ListVisit)(void* context, const wchar_t* name, size_t length, DWORD attributes);
bool ListFolder(HANDLE folder, void* buffer, ULONG size, ListVisit visit, void* context);

// The volume and file id of an open file or folder.
struct FileIdentity {
  DWORD volume, indexHigh, indexLow;
};
bool IdentityOf(HANDLE handle, FileIdentity* identity);
bool SameIdentity(const FileIdentity& a, const FileIdentity& b);
// The identity of what `fullPath` names, a link on the way followed.
bool IdentityOfPath(const wchar_t* fullPath, FileIdentity* identity);

// The file id alone (FileInternalInformation): without the volume, which
// the system (Wine above all) is slow to tell. Two files of one id may lie
// on two volumes, so it serves only where a match refuses something.
bool FileIndexOf(HANDLE handle, ULONGLONG* index);
bool FileIndexOfPath(const wchar_t* fullPath, ULONGLONG* index);

#endif
