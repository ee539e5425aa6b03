// The uninstall log as the uninstaller reads it: "UnInstall.log", lines of
// a four-byte tag, one blank, a text and one line feed, written by the
// installer in this order:
//
//   Name Remove <application name>      exactly one, first
//   Work <install directory>            exactly one, second
//   DelF <file>                         any number, after Work
//   DelD <directory>                    any number, after Work
//   DelK <root name> <subkey>           at most one in practice
//
// Portable: no Win32, so that it is tested and fuzzed natively.
#ifndef NEP_UNINSTALL_UNINSTALL_LOG_H
#define NEP_UNINSTALL_UNINSTALL_LOG_H

#include <stddef.h>

enum LogLineKind { kLineDelF, kLineDelD, kLineDelK };

struct LogItem {
  LogLineKind kind;
  const char* text;  // inside UninstallLog::storage, zero-terminated
};

struct UninstallLog {
  char* storage;      // the log's bytes, each line feed replaced by a zero
  const char* name;   // text of the "Name" line ("Remove " and the name)
  const char* work;   // text of the "Work" line
  LogItem* items;     // the DelF, DelD and DelK lines in file order
  int itemCount;
  // Bytes after the last line feed: a line the installer did not finish.
  // It is never used (a cut path would name another file).
  bool incompleteTail;
};

enum LogParseResult {
  kLogParsed,
  kLogEmpty,        // no complete line at all
  kLogBadLine,      // a line without tag and blank, an unknown tag, a
                    // carriage return or zero byte in a text
  kLogNoName,       // the first line is not "Name"
  kLogNoWork,       // the second line is not "Work", or it is missing
  kLogRepeated,     // a second "Name" or "Work" line
  kLogTooLarge,     // more than kMaxLogBytes
  kLogNoMemory,
};

enum { kMaxLogBytes = 4 * 1024 * 1024 };

// Parses `size` bytes. On kLogParsed, `log` owns copies of everything and
// is released with FreeUninstallLog; on every other result `log` holds
// nothing (FreeUninstallLog is still allowed). A damaged log is refused as
// a whole: the uninstaller removes nothing that a doubtful line could name.
// No bytes count as an empty log; no `log` gives kLogNoMemory.
LogParseResult ParseUninstallLog(const char* bytes, size_t size, UninstallLog* log);
void FreeUninstallLog(UninstallLog* log);

// The application name: the "Name" text without its leading "Remove ".
// The whole text when it does not start so.
const char* ApplicationName(const UninstallLog& log);

#endif
