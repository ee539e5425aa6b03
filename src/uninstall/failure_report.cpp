/*
 * Collects failure lines in a fixed buffer and later builds one message from them. The reset comes
 * first, since adding appends to the text already there. An added failure is either stored whole
 * or just counted, and composing does not change the report.
 */
#include "uninstall/failure_report.h"

#include <string.h>

#include "common/bounded_text.h"

namespace {

// Room kept for the heading and the omitted-lines line.
const size_t kReserve = 64;
// The line of the omitted count: the longest text and the number.
const size_t kLineRoom = 256 + kDecimalTextSize;

}  // namespace

void ResetReport(FailureReport* report) {
  report->text[0] = 0;
  report->listed = 0;
  report->omitted = 0;
}

void AddFailure(FailureReport* report, const char* what, const char* why) {
  size_t used = strlen(report->text);
  size_t needed = strlen(what) + strlen(why) + 1;
  // Once one line is omitted, later ones are too, even short ones, so the text stays an unbroken
  // start of the list. With 1900 characters used, a line of 84 is omitted, as 1900 + 84 + 64
  // reaches 2048.
  if (report->omitted > 0 || used + needed + kReserve >= kReportCapacity) {
    ++report->omitted;
    return;
  }
  AppendText(report->text, kReportCapacity, what);
  AppendText(report->text, kReportCapacity, why);
  AppendText(report->text, kReportCapacity, "\n");
  ++report->listed;
}

int FailureCount(const FailureReport& report) { return report.listed + report.omitted; }

void ComposeReport(const FailureReport& report, const char* done, const char* heading,
                   const char* more, char* target, size_t capacity) {
  // With no room even for the NUL, target is left untouched.
  if (capacity == 0) return;
  target[0] = 0;
  if (FailureCount(report) == 0) {
    CopyText(target, capacity, done);
    return;
  }
  CopyText(target, capacity, heading);
  AppendText(target, capacity, report.text);
  if (report.omitted > 0) {
    char number[kDecimalTextSize];
    DecimalText(static_cast<uint32_t>(report.omitted), number);
    char line[kReserve + kLineRoom];
    FillTextValue(line, sizeof line, more, number);
    AppendText(target, capacity, line);
  }
}
