/*
 * Reduces a command line to a directory text in two separate passes.
 */
#include "shell/command_line.h"

bool CopyWithoutQuotes(const char* commandLine, char* target, size_t capacity) {
  if (capacity == 0) return false;
  size_t n = 0;
  for (const char* c = commandLine; *c; ++c) {
    if (*c == '"') continue;
    // One byte stays reserved for the terminator: a capacity of 4 takes three characters.
    if (n + 1 >= capacity) {
      target[0] = 0;
      return false;
    }
    target[n++] = *c;
  }
  target[n] = 0;
  return true;
}

bool CutAfterLastBackslash(char* path) {
  char* last = nullptr;
  for (char* c = path; *c; ++c) {
    if (*c == '\\') last = c;
  }
  if (!last) return false;
  last[1] = 0;
  return true;
}
