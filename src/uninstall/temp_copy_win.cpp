// Self-deletion. A running program's file cannot be deleted, so the
// uninstaller in the install directory does not remove anything itself:
// before it asks, it copies itself to the temporary folder and starts the
// copy with the install directory as its argument, which makes itself
// ready while the question is shown; the user's "Yes" sets an event the
// copy inherits, and the first process ends at once. The copy removes
// everything, waits for that end before it removes the uninstaller's file
// and the install directory, and ends in turn; its
// own file is deleted by the system when the last handle to it closes,
// because the handle that the copy inherits was opened with
// FILE_FLAG_DELETE_ON_CLOSE. Nothing is scheduled for a restart and
// nothing is written to the registry.
//
// Why the copy cannot be taken over:
// - its name is new: random, and created with CREATE_NEW, so an existing
//   file of that name (planted in advance) is never run; after writing,
//   the copy is opened again for reading with sharing for reading only,
//   and its bytes are compared with the program's own before it is
//   started: from that check to the start (and for as long as the copy
//   runs) no one can write, rename or delete it;
// - it imports only libraries that Windows takes from its own directory
//   whatever the search order, and loads every other one by full path
//   (common/system_api.h), so a library planted in the temporary folder is never
//   mapped;
// - its current directory is the system directory, never the install
//   directory (which could then not be removed) nor the temporary folder;
// - the argument decides nothing alone: the copy removes only what the
//   log found in that directory names, and only when the log's "Work"
//   line names that same directory.
#include <string.h>

#include "common/bounded_text.h"
#include "uninstall/removal_args.h"
#include "uninstall/uninstall_win.h"

namespace {

enum { kChunk = 64 * 1024, kNameAttempts = 16, kCommandCapacity = 1024 };

typedef BOOLEAN(WINAPI* RandomFn)(PVOID buffer, ULONG length);

// Eight random hex digits: the system's random source, with the clock
// and the process id mixed in when it is missing.
void RandomName(char* target) {
  DWORD value = GetTickCount() ^ (GetCurrentProcessId() << 16);
  HMODULE advapi = GetModuleHandleA("advapi32.dll");
  RandomFn random = advapi ? reinterpret_cast<RandomFn>(reinterpret_cast<void*>(
                                 GetProcAddress(advapi, "SystemFunction036")))
                           : nullptr;
  DWORD drawn = 0;
  if (random && random(&drawn, sizeof drawn)) value ^= drawn;
  static const char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 8; ++i) target[i] = kHex[(value >> (28 - 4 * i)) & 15];
  target[8] = 0;
}

// Copies all of `source` to `target`; a short read or write fails.
bool CopyBytes(HANDLE source, HANDLE target, char* buffer) {
  for (;;) {
    DWORD read = 0;
    if (!ReadFile(source, buffer, kChunk, &read, nullptr)) return false;
    if (read == 0) return true;
    DWORD written = 0;
    if (!WriteFile(target, buffer, read, &written, nullptr) || written != read) return false;
  }
}

// True when both files hold the same bytes, read from their starts.
bool SameBytes(HANDLE a, HANDLE b, char* buffer) {
  char* other = buffer + kChunk;
  SetFilePointer(a, 0, nullptr, FILE_BEGIN);
  SetFilePointer(b, 0, nullptr, FILE_BEGIN);
  for (;;) {
    DWORD readA = 0, readB = 0;
    if (!ReadFile(a, buffer, kChunk, &readA, nullptr) ||
        !ReadFile(b, other, kChunk, &readB, nullptr) || readA != readB) {
      return false;
    }
    if (readA == 0) return true;
    if (memcmp(buffer, other, readA) != 0) return false;
  }
}

// Writes the copy at a fresh name in the temporary folder; `path` gets
// the name. The file is left closed.
bool WriteCopy(HANDLE self, char* path, char* buffer) {
  char tempDir[MAX_PATH];
  DWORD length = GetTempPathA(MAX_PATH, tempDir);
  if (length == 0 || length >= MAX_PATH) return false;
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    char name[16];
    RandomName(name);
    if (!CopyText(path, MAX_PATH, tempDir) || !AppendText(path, MAX_PATH, "nep-un-") ||
        !AppendText(path, MAX_PATH, name) || !AppendText(path, MAX_PATH, ".exe")) {
      return false;  // the name does not fit
    }
    HANDLE copy = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS || GetLastError() == ERROR_ALREADY_EXISTS) continue;
      return false;
    }
    SetFilePointer(self, 0, nullptr, FILE_BEGIN);
    bool copied = CopyBytes(self, copy, buffer);
    CloseHandle(copy);
    if (copied) return true;
    DeleteFileA(path);
    return false;
  }
  return false;
}

bool StartCopy(const char* path, const char* dir, const char* program, HANDLE go) {
  HANDLE parent = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentProcess(), GetCurrentProcess(), &parent,
                       SYNCHRONIZE, TRUE, 0)) {
    return false;
  }
  char command[kCommandCapacity];
  char systemDir[MAX_PATH];
  UINT systemLength = GetSystemDirectoryA(systemDir, MAX_PATH);
  bool started = false;
  if (systemLength > 0 && systemLength < MAX_PATH &&
      FormatRemovalCommand(command, sizeof command, path,
                           static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(parent)),
                           static_cast<uint32_t>(reinterpret_cast<ULONG_PTR>(go)), dir,
                           program)) {
    STARTUPINFOA startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info = {};
    // Inherited: `parent`, `go` and the copy's delete-on-close handle,
    // the process's only inheritable handles.
    if (CreateProcessA(path, command, nullptr, nullptr, TRUE, 0, nullptr, systemDir, &startup,
                       &info)) {
      CloseHandle(info.hThread);
      CloseHandle(info.hProcess);
      started = true;
    }
  }
  CloseHandle(parent);
  return started;
}

}  // namespace

bool StartTemporaryCopy(const char* ownPath, const char* dir, const char* program, HANDLE go) {
  char* buffer = static_cast<char*>(
      VirtualAlloc(nullptr, 2 * kChunk, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE));
  if (!buffer) return false;
  HANDLE self = CreateFileA(ownPath, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE copy = INVALID_HANDLE_VALUE;
  char path[MAX_PATH];
  bool started = false;
  if (self != INVALID_HANDLE_VALUE && WriteCopy(self, path, buffer)) {
    SECURITY_ATTRIBUTES inherit = {sizeof inherit, nullptr, TRUE};
    copy = CreateFileA(path, GENERIC_READ | DELETE, FILE_SHARE_READ, &inherit, OPEN_EXISTING,
                       FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (copy == INVALID_HANDLE_VALUE) {
      DeleteFileA(path);
    } else if (SameBytes(self, copy, buffer)) {
      started = StartCopy(path, dir, program, go);
    }
  }
  // Closing our handle deletes the copy unless it runs (it holds its own).
  if (copy != INVALID_HANDLE_VALUE) CloseHandle(copy);
  copy = INVALID_HANDLE_VALUE;
  if (self != INVALID_HANDLE_VALUE) CloseHandle(self);
  self = INVALID_HANDLE_VALUE;
  VirtualFree(buffer, 0, MEM_RELEASE);
  return started;
}
