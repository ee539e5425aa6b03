/*
 * Finds separators by stepping over double-byte characters whole.
 */
#include "common/ansi_names.h"

#include <windows.h>

bool SystemLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

const char* NextBackslash(const char* text) {
  for (const char* c = text; *c; ++c) {
    // Without the c[1] test, a trailing lead byte would carry the scan past the terminator.
    if (SystemLeadByte(static_cast<unsigned char>(*c)) && c[1]) {
      ++c;
    } else if (*c == '\\') {
      return c;
    }
  }
  return nullptr;
}
