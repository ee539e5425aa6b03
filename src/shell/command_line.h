// The installer's own directory from its command line: the text without
// its double quotes, cut just after its last backslash. Portable text work;
// resolving the text to a full path is the caller's (setup_dir_win.cpp).
#ifndef NEP_SHELL_COMMAND_LINE_H
#define NEP_SHELL_COMMAND_LINE_H

#include <stddef.h>

// Copies `commandLine` into `target` leaving out every double quote,
// wherever it stands; everything else, arguments included, is kept.
// Returns false when the quote-free text and its terminator do not fit in
// `capacity` bytes (`target` then holds an empty text).
bool CopyWithoutQuotes(const char* commandLine, char* target, size_t capacity);

// Removes everything after the last backslash of `path`; the backslash
// stays. Returns false, changing nothing, when `path` holds no backslash.
bool CutAfterLastBackslash(char* path);

#endif
