// Texts that the install steps build: paths below the destination, the
// uninstall log's line texts, and (for the registry step) the removal
// text, the keyword expansion of value data and the date text. Portable:
// no Win32, so that the rules can be tested and fuzzed natively.
//
// Two kinds of result:
// - Whole texts (log lines, registry texts) are built on the C runtime
//   heap at their exact length and never cut: a cut path in the uninstall
//   log would make the uninstaller remove another file, a cut registry
//   text names another key or directory. The caller frees them with
//   FreeText.
// - Paths handed to the file system are built in the caller's fixed
//   buffer (260 bytes in the installer) and refused, not cut, when they
//   do not fit: a cut path would create or save something elsewhere.
#ifndef NEP_INSTALL_INSTALL_TEXT_H
#define NEP_INSTALL_INSTALL_TEXT_H

#include <stddef.h>
#include <stdint.h>

#include "common/path_text.h"
#include "package/format.h"

// The progress bar takes signed 32-bit limits: the right shift that brings
// `upper` (and every position up to it) to at most 0x7FFFFFFF, 0 or 1.
int ProgressShift(uint32_t upper);

// Number of bytes of one uninstall-log line for `text`: the tag, a blank,
// the text and a line feed.
size_t LogLineSize(const char* text);

// ---- registry texts ----------------------------------------------------

enum { kDateTextSize = 20 };  // "dd.mm.yyyy hh:mm:ss" and NUL for a 4-digit year

struct InstallDate {
  int day, month, year, hour, minute, second;
};

// The date text: "%2d.%2d.%4d %2d:%2d:%2d" (fields right-aligned, padded
// with blanks). Returns false, leaving `target` empty, when it does not fit.
bool FormatInstallDate(const InstallDate& date, char* target, size_t capacity);

// The value text of a data string: a leading "SRCDIR", "DESTDIR" or
// "DATEINSTALL" (case-sensitive, first character only, first match in
// that order) replaced by `sourceDir`, `installDir` or `dateText`, the
// rest unchanged. On the heap, whole; none only when memory runs out.
char* ExpandValueData(const char* data, const char* sourceDir, const char* installDir,
                      const char* dateText);

// `setupDir` without its last character (its trailing backslash), in
// `target`. False, `target` empty, when it does not fit.
bool SourceDirText(const char* setupDir, char* target, size_t capacity);

#endif
