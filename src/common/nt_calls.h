// The ntdll file calls that the installer and nep-uninstall make through
// handles: a name opened or created relative to the handle of its folder
// (NtCreateFile with a root directory), what an open handle tells and is
// told (NtQueryInformationFile, NtSetInformationFile, a deletion by
// FileDispositionInformation) and a folder's listing
// (NtQueryDirectoryFile). ntdll is mapped into every process before its
// first instruction, so the calls are looked up by name: nothing is
// loaded and nothing more is imported.
#ifndef NEP_COMMON_NT_CALLS_H
#define NEP_COMMON_NT_CALLS_H

#include <windows.h>

typedef LONG NtStatus;  // negative: a failure

const NtStatus kNtSuccess = 0;
const NtStatus kNtNotImplemented = static_cast<NtStatus>(0xC0000002);
const NtStatus kNtNameNotFound = static_cast<NtStatus>(0xC0000034);
const NtStatus kNtNameCollision = static_cast<NtStatus>(0xC0000035);

// NtCreateFile's dispositions and the options both programs give it.
enum {
  kNtFileOpen = 1,
  kNtFileCreate = 2,
  kNtDirectoryFile = 0x00000001,
  kNtSynchronousIo = 0x00000020,  // FILE_SYNCHRONOUS_IO_NONALERT
  kNtNonDirectoryFile = 0x00000040,
  kNtOpenForBackup = 0x00004000,
  kNtOpenReparsePoint = 0x00200000,  // a link at the name is opened itself
  kNtDispositionInformation = 13,    // FileDispositionInformation
};

// What the calls take and give, in ntdll's own layouts.
struct NtCountedText {
  USHORT length, capacity;  // in bytes
  const wchar_t* buffer;
};

struct NtIoStatus {
  union {
    NtStatus status;
    void* pointer;
  };
  ULONG_PTR information;
};

struct NtObjectAttributes {
  ULONG length;
  HANDLE root;
  NtCountedText* name;
  ULONG attributes;
  void* security;
  void* quality;
};

typedef NtStatus(NTAPI* NtCreateFileFn)(HANDLE*, ACCESS_MASK, NtObjectAttributes*, NtIoStatus*,
                                        LARGE_INTEGER*, ULONG, ULONG, ULONG, ULONG, void*, ULONG);
// NtQueryInformationFile and NtSetInformationFile: handle, status, buffer,
// its size, the FILE_INFORMATION_CLASS.
typedef NtStatus(NTAPI* NtFileInformationFn)(HANDLE, NtIoStatus*, void*, ULONG, ULONG);
typedef NtStatus(NTAPI* NtQueryDirectoryFn)(HANDLE, HANDLE, void*, void*, NtIoStatus*, void*,
                                            ULONG, ULONG, BOOLEAN, NtCountedText*, BOOLEAN);

// The calls, once LoadNtFileCalls has looked them up; each is nothing
// when the system has no such call.
struct NtFileCalls {
  NtCreateFileFn createFile;
  NtFileInformationFn queryInformation;
  NtFileInformationFn setInformation;
  NtQueryDirectoryFn queryDirectory;
};
extern NtFileCalls ntFiles;

// Looks the calls up in ntdll on first use. True when every one was
// found.
bool LoadNtFileCalls();

// NtCreateFile of `name` (`length` characters, no separator) relative to
// the folder `root`, with `access` and SYNCHRONIZE, the attributes of a
// new file, `share`, `disposition` and `options` as given, the name
// compared without case. The status (kNtNotImplemented without the call);
// *out holds the handle, or nothing when the status is a failure.
NtStatus OpenRelative(HANDLE root, const wchar_t* name, size_t length, ACCESS_MASK access,
                      ULONG fileAttributes, ULONG share, ULONG disposition, ULONG options,
                      HANDLE* out);

// Marks an open handle for deletion (FileDispositionInformation): what it
// names goes when the handle closes. kNtNotImplemented without the call.
inline NtStatus MarkHandleForDeletion(HANDLE handle) {
  if (!ntFiles.setInformation) return kNtNotImplemented;
  BOOLEAN remove = TRUE;  // FILE_DISPOSITION_INFORMATION
  NtIoStatus io;
  return ntFiles.setInformation(handle, &io, &remove, sizeof remove, kNtDispositionInformation);
}

#endif
