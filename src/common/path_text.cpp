/*
 * Measures the parts before copying any, so a joined text is either whole or not made.
 */
#include "common/path_text.h"

#include <stdlib.h>
#include <string.h>

char* JoinText(const char* first, const char* separator, const char* second) {
  size_t a = strlen(first), b = strlen(separator), c = strlen(second);
  char* text = static_cast<char*>(malloc(a + b + c + 1));
  if (!text) return nullptr;
  memcpy(text, first, a);
  memcpy(text + a, separator, b);
  memcpy(text + a + b, second, c + 1);
  return text;
}

void FreeText(char* text) { free(text); }

bool JoinPathBounded(char* target, size_t capacity, const char* dir, const char* name) {
  // Not even the empty text would fit.
  if (capacity == 0) return false;
  // Both texts lie in memory, so their lengths and two more never wrap.
  size_t a = strlen(dir), c = strlen(name);
  // Backslash and terminator take the two extra bytes: "ab" and "cde" need 7, so 6 is refused.
  if (a + 1 + c + 1 > capacity) {
    target[0] = 0;
    return false;
  }
  memcpy(target, dir, a);
  target[a] = '\\';
  memcpy(target + a + 1, name, c + 1);
  return true;
}
