/*
 * Writes and reads back the command line that hands two handle values, a directory and a program
 * name to another process. FormatRemovalCommand joins its pieces in the order in which ParseInto
 * reads them, so a change to one needs the same change in the other. SkipProgramPath cuts off the
 * leading path before ParseRemovalArgs takes the rest.
 */
#include "uninstall/removal_args.h"

#include <string.h>

#include "common/bounded_text.h"

const char kRemoveSwitch[] = "/nep-remove";

namespace {

const char* SkipBlanks(const char* text) {
  while (*text == ' ' || *text == '\t') ++text;
  return text;
}

// A quoted text at `text` into `target`; the position after the closing
// quote, or none.
const char* ReadQuoted(const char* text, char* target, size_t capacity) {
  if (*text != '"') return nullptr;
  const char* end = strchr(text + 1, '"');
  if (!end) return nullptr;
  size_t length = static_cast<size_t>(end - text - 1);
  // One byte is kept for the terminator: a 260-byte field takes at most 259 characters.
  if (length == 0 || length + 1 > capacity) return nullptr;
  memcpy(target, text + 1, length);
  target[length] = 0;
  return end + 1;
}

}  // namespace

const char* SkipProgramPath(const char* commandLine) {
  const char* p = SkipBlanks(commandLine);
  if (*p == '"') {
    const char* end = strchr(p + 1, '"');
    // Without a closing quote the whole rest counts as the path, so no arguments remain and
    // parsing fails.
    p = end ? end + 1 : p + strlen(p);
  } else {
    while (*p && *p != ' ' && *p != '\t') ++p;
  }
  return SkipBlanks(p);
}

namespace {

// A decimal number of one to nine digits followed by a blank at `text`
// into `value`; the position of the blank, or none.
const char* ReadNumber(const char* text, unsigned long* value) {
  *value = 0;
  int digits = 0;
  for (; *text >= '0' && *text <= '9'; ++text, ++digits) {
    // A tenth digit is refused, so the value is at most 999999999 and cannot overflow 32 bits.
    if (digits >= 9) return nullptr;
    *value = *value * 10 + static_cast<unsigned long>(*text - '0');
  }
  return digits > 0 && *text == ' ' ? text : nullptr;
}

bool ParseInto(const char* arguments, RemovalArgs* args) {
  const char* p = SkipBlanks(arguments);
  size_t switchLength = sizeof kRemoveSwitch - 1;
  // The comparison comes first: only after a match does p[switchLength] surely lie within the
  // text. A longer word such as "/nep-removed" fails on the blank.
  if (strncmp(p, kRemoveSwitch, switchLength) != 0 || p[switchLength] != ' ') return false;
  unsigned long parent = 0, go = 0;
  p = ReadNumber(SkipBlanks(p + switchLength), &parent);
  if (p) p = ReadNumber(SkipBlanks(p), &go);
  if (!p) return false;
  p = ReadQuoted(SkipBlanks(p), args->dir, sizeof args->dir);
  if (!p || *p != ' ') return false;
  p = ReadQuoted(SkipBlanks(p), args->program, sizeof args->program);
  if (!p || *SkipBlanks(p) != 0) return false;
  if (strpbrk(args->program, "\\/:")) return false;
  args->parent = parent;
  args->go = go;
  return true;
}

}  // namespace

bool ParseRemovalArgs(const char* arguments, RemovalArgs* args) {
  if (ParseInto(arguments, args)) return true;
  // ParseInto may have filled `dir` before a later part failed.
  memset(args, 0, sizeof *args);
  return false;
}

bool FormatRemovalCommand(char* target, size_t capacity, const char* copyPath,
                          uint32_t parent, uint32_t go, const char* dir, const char* program) {
  char parentNumber[kDecimalTextSize], goNumber[kDecimalTextSize];
  DecimalText(parent, parentNumber);
  DecimalText(go, goNumber);
  if (capacity == 0) return false;
  target[0] = 0;
  const char* const pieces[] = {"\"", copyPath, "\" ", kRemoveSwitch, " ", parentNumber, " ",
                                goNumber, " \"", dir, "\" \"", program, "\""};
  for (const char* piece : pieces) {
    if (!AppendText(target, capacity, piece)) {
      // Earlier pieces are already in place; emptying the target leaves no cut-off command behind.
      target[0] = 0;
      return false;
    }
  }
  return true;
}
