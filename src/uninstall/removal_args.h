// The command line of the uninstaller's temporary copy. The copy that the
// uninstaller starts from the temporary folder receives
//
//   "<copy path>" /nep-remove <parent> <go> "<install directory>" "<program name>"
//
// <parent>: decimal value of an inherited handle to the starting process,
// which the copy waits for before it removes that program's file.
// <go>: decimal value of an inherited event that the starting process
// sets when the user has answered "Yes"; the copy removes nothing before.
// <program name>: the file name of the uninstaller in the install
// directory, one component. The directory is checked again by the copy
// against the "Work" line of the log it finds there, so the argument
// alone decides nothing. Portable, tested natively.
#ifndef NEP_UNINSTALL_REMOVAL_ARGS_H
#define NEP_UNINSTALL_REMOVAL_ARGS_H

#include <stddef.h>
#include <stdint.h>

extern const char kRemoveSwitch[];  // "/nep-remove"

struct RemovalArgs {
  unsigned long parent;  // handle values, 0 when none was given
  unsigned long go;
  char dir[260];
  char program[260];
};

// The text after the program's own path (quoted or not) in a command line.
const char* SkipProgramPath(const char* commandLine);

// Parses `arguments` (the text after the program path). True only for the
// exact form above: the switch, two decimal numbers, two quoted texts with no
// quote inside, nothing after them but blanks; the program name must be a
// single component (no backslash, slash or colon) and not empty. On
// false every field of `args` is cleared.
bool ParseRemovalArgs(const char* arguments, RemovalArgs* args);

// Builds the command line above in `target`; false when it does not fit.
bool FormatRemovalCommand(char* target, size_t capacity, const char* copyPath,
                          uint32_t parent, uint32_t go, const char* dir, const char* program);

#endif
