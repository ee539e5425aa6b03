/*
 * Finds four native file calls in ntdll at run time and uses the creating one to open a name
 * relative to a directory handle. LoadNtFileCalls has to run first, since OpenRelative answers
 * kNtNotImplemented while its pointer is null.
 */
#include "common/nt_calls.h"

#include <string.h>

NtFileCalls ntFiles;

namespace {

const ULONG kObjectCaseInsensitive = 0x40;

// In the order of NtFileCalls' fields. Characters, not pointers: no
// relocation for each name.
const char kCallNames[4][23] = {"NtCreateFile", "NtQueryInformationFile",
                                "NtSetInformationFile", "NtQueryDirectoryFile"};
bool looked = false;
bool allFound = false;

}  // namespace

bool LoadNtFileCalls() {
  // A failed first lookup is final as well: later calls return the false kept in allFound.
  if (looked) return allFound;
  looked = true;
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  if (!ntdll) return false;
  FARPROC found[4];
  static_assert(sizeof found == sizeof ntFiles, "one pointer for each call");
  allFound = true;
  for (int i = 0; i < 4; ++i) {
    found[i] = GetProcAddress(ntdll, kCallNames[i]);
    if (!found[i]) allFound = false;
  }
  // Copied even when a call is missing, whose field is then null.
  memcpy(&ntFiles, found, sizeof found);
  return allFound;
}

NtStatus OpenRelative(HANDLE root, const wchar_t* name, size_t length, ACCESS_MASK access,
                      ULONG fileAttributes, ULONG share, ULONG disposition, ULONG options,
                      HANDLE* out) {
  *out = nullptr;
  if (!ntFiles.createFile) return kNtNotImplemented;
  // The counted text is measured in bytes, so 5 characters give 10, and `name` needs no
  // terminator.
  USHORT bytes = static_cast<USHORT>(length * sizeof(wchar_t));
  NtCountedText text = {bytes, bytes, name};
  NtObjectAttributes attributes = {sizeof attributes, root, &text, kObjectCaseInsensitive,
                                   nullptr, nullptr};
  NtIoStatus io;
  NtStatus status = ntFiles.createFile(out, access | SYNCHRONIZE, &attributes, &io, nullptr,
                                       fileAttributes, share, disposition, options, nullptr, 0);
  // Negative statuses are failures.
  if (status < 0) *out = nullptr;
  return status;
}
