// The uninstall log as the uninstaller reads it: "UnInstall.log", lines of
// a four-byte tag, one blank, a text and one line feed, written by the
// installer in this order:
//
//   Name Remove <application name>      exactly one, first
//   Work <install directory>            exactly one, second
//   DelF <file>                         any number, after Work
//   DelD <directory>                    any number, after Work
//   DelK <root name> <subkey>           at most one
//
// The log is read as a stream, a line at a time, so that a log of any
// size the installer can write is read in a fixed amount of memory: one
// pass checks the whole log (a damaged or forged log is refused before
// anything is removed), and each removal pass reads it again.
//
// Portable: no Win32, so that it is tested and fuzzed natively.
#ifndef NEP_UNINSTALL_UNINSTALL_LOG_H
#define NEP_UNINSTALL_UNINSTALL_LOG_H

#include <stddef.h>

#include "package/log_rules.h"

enum LogLineKind { kLineDelF, kLineDelD, kLineDelK };

// Where a pass reads the log's bytes: up to `capacity` bytes into
// `buffer`; returns how many, 0 at the end, or -1 when reading fails.
typedef long (*LogRead)(void* source, char* buffer, size_t capacity);

enum {
  // The longest line the installer writes is a "DelF" line of a 259
  // character install directory, a backslash and a 255 character name,
  // 520 bytes with its tag and blank: a longer one is no installer's.
  kMaxLogLineBytes = 1024,
  kLogChunkBytes = 16384,
};

// One pass over the log, a line at a time.
struct LogLines {
  LogRead read;
  void* source;
  char chunk[kLogChunkBytes];
  size_t chunkSize, chunkPos;
  bool atEnd;
  char line[kMaxLogLineBytes + 1];  // the line read, zero-terminated
  size_t length;
};

enum LogLineResult {
  kLogLineRead,        // `line` holds the next line, without its line feed
  kLogLinesDone,       // no bytes after the last line feed
  kLogLineUnfinished,  // bytes after the last line feed: a line the installer
                       // did not finish (never used: a cut path names
                       // another file); the pass is over
  kLogLineTooLong,     // a finished line longer than kMaxLogLineBytes
  kLogLineReadFailed,
};

void StartLogLines(LogLines* lines, LogRead read, void* source);
LogLineResult NextLogLine(LogLines* lines);

// The bytes of a log in memory as a source (tests, fuzzing).
struct LogBytes {
  const char* bytes;
  size_t size;
  size_t position;
};
long ReadLogBytes(void* source, char* buffer, size_t capacity);

// What the checking pass found.
struct LogSummary {
  char name[kMaxLogLineBytes + 1];  // text of the "Name" line
  char work[kMaxLogLineBytes + 1];  // text of the "Work" line
  unsigned long items;              // "DelF", "DelD" and "DelK" lines
  bool incompleteTail;
};

enum LogParseResult {
  kLogParsed,
  kLogEmpty,        // no complete line at all
  kLogBadLine,      // a line without tag and blank, an unknown tag, a
                    // carriage return or zero byte in a text, a line
                    // longer than any the installer writes
  kLogNoName,       // the first line is not "Name"
  kLogNoWork,       // the second line is not "Work", or it is missing
  kLogRepeated,     // a second "Name", "Work" or "DelK" line: lines that
                    // the installer writes once at most
  kLogUnreadable,   // reading failed
};

// Reads the whole log from `read` (from its start) and checks it. On
// kLogParsed `summary` is filled in; on any other result the log is
// refused as a whole: the uninstaller removes nothing that a doubtful
// line could name. `lines` is the pass's working memory.
LogParseResult CheckUninstallLog(LogLines* lines, LogRead read, void* source,
                                 LogSummary* summary);

// Reads the log again from `read` (from its start) and calls `visit` for
// every "DelF", "DelD" and "DelK" line in file order. False when the
// bytes no longer read as a checked log (a read that fails, a damaged
// line); the lines visited before stay visited.
typedef void (*LogItemVisit)(void* context, LogLineKind kind, const char* text);
bool ForEachLogItem(LogLines* lines, LogRead read, void* source, LogItemVisit visit,
                    void* context);

// The application name: the "Name" text without its leading "Remove ".
// The whole text when it does not start so.
const char* ApplicationName(const LogSummary& summary);

#endif
