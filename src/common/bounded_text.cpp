/*
 * Builds terminated text in fixed buffers, cutting copies and fills that are too long but refusing
 * such appends whole.
 */
#include "common/bounded_text.h"

#include <string.h>

size_t BoundedLength(const char* text, size_t capacity) {
  size_t n = 0;
  while (n < capacity && text[n]) ++n;
  return n;
}

bool CopyText(char* target, size_t capacity, const char* source) {
  if (capacity == 0) return false;
  size_t n = 0;
  for (; n + 1 < capacity && source[n]; ++n) target[n] = source[n];
  target[n] = 0;
  // With capacity 4, "abcd" stops at n = 3 on 'd' and gives false; "abc" stops there on its
  // terminator and gives true.
  return source[n] == 0;
}

bool AppendText(char* target, size_t capacity, const char* source) {
  size_t used = BoundedLength(target, capacity);
  if (used >= capacity) return false;
  size_t extra = strlen(source);
  // Equality fails too, as the terminator needs a byte: with 3 of 8 used, 4 more characters fit, 5
  // do not.
  if (extra >= capacity - used) return false;
  memcpy(target + used, source, extra + 1);
  return true;
}

void FillTextValue(char* target, size_t capacity, const char* pattern, const char* value) {
  if (capacity == 0) return;
  const char* marker = strstr(pattern, "%s");
  size_t before = marker ? static_cast<size_t>(marker - pattern) : strlen(pattern);
  size_t used = 0;
  for (; used + 1 < capacity && used < before; ++used) target[used] = pattern[used];
  target[used] = 0;
  CopyText(target + used, capacity - used, value);
  if (marker) {
    // CopyText does not tell how much it wrote, so the end is measured again.
    used = BoundedLength(target, capacity);
    CopyText(target + used, capacity - used, marker + 2);
  }
}

size_t DecimalText(uint32_t value, char* target) {
  char reversed[kDecimalTextSize];
  size_t length = 0;
  // Runs at least once, so 0 yields "0".
  do {
    reversed[length++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (size_t i = 0; i < length; ++i) target[i] = reversed[length - 1 - i];
  target[length] = 0;
  return length;
}
