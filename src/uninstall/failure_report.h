// The one message at the end of an uninstallation: what could not be
// removed, one line each, in the order met. The text is bounded: lines
// that do not fit are counted and named as "... and N more". Portable.
#ifndef NEP_UNINSTALL_FAILURE_REPORT_H
#define NEP_UNINSTALL_FAILURE_REPORT_H

#include <stddef.h>

enum { kReportCapacity = 2048 };

struct FailureReport {
  char text[kReportCapacity];
  int listed;   // lines in text
  int omitted;  // lines that did not fit
};

void ResetReport(FailureReport* report);
// One line: `what` followed by `why` (may be empty), e.g. the path and
// " (in use or denied)".
void AddFailure(FailureReport* report, const char* what, const char* why);
int FailureCount(const FailureReport& report);

// The message: `done` when nothing failed, else `heading` ("Could not
// remove:\n") and the lines, and the count of omitted ones in `more` ("...
// and %s more\n").
void ComposeReport(const FailureReport& report, const char* done, const char* heading,
                   const char* more, char* target, size_t capacity);

#endif
