/*
 * Reads a file in blocks of 4096 bytes through the wide Win32 calls.
 */
#include "support/files_win.h"

#include <windows.h>

namespace nep_test {

std::string FileTextWide(const std::wstring& path) {
  std::string bytes;
  // Sharing only reads makes the open fail while another handle can write the file.
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                            0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return bytes;
  char block[4096];
  DWORD got = 0;
  while (ReadFile(file, block, sizeof block, &got, nullptr) && got > 0) bytes.append(block, got);
  CloseHandle(file);
  return bytes;
}

}  // namespace nep_test
