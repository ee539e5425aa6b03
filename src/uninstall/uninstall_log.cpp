/*
 * Turns a stream of log bytes into checked lines and gives the removal passes their items. Bytes
 * go from the caller's read function into the chunk of a LogLines, are joined there into one line
 * at a time, and are then matched against the known tags. CheckUninstallLog makes a full pass and
 * fills the summary; ForEachLogItem makes another and hands each item to a callback. Both restart
 * the same kind of state, so the source must be back at its first byte before each pass.
 */
#include "uninstall/uninstall_log.h"

#include <string.h>

#include "package/format.h"

namespace {

const char kRemovePrefix[] = "Remove ";
const size_t kTagSize = 4;

// The order must match kTags in ReadTag, which casts an array index to this type.
enum LineTag { kTagName, kTagWork, kTagDelF, kTagDelD, kTagDelK, kTagUnknown };

// One line, without its line feed:
//   offset 0, 4 bytes: tag, ASCII, reading order
//   offset 4, 1 byte:  blank 0x20
//   offset 5, n bytes: text, no CR, no zero byte (n may be 0)
LineTag ReadTag(const char* line, size_t length) {
  // Five bytes are the least that pass, so "DelF " with an empty text is accepted. The length is
  // tested first because line[4] means nothing in a shorter line.
  if (length < kTagSize + 1 || line[kTagSize] != ' ') return kTagUnknown;
  static const EntryTag kTags[] = {kTagLogName, kTagLogWork, kTagDelFile, kTagDelDir,
                                   kTagDelKey};
  for (int i = 0; i < 5; ++i) {
    if (StartsWithTag(line, kTags[i])) return static_cast<LineTag>(i);
  }
  return kTagUnknown;
}

// A zero byte inside a text would cut it short for strlen and for visitors, which get no length.
bool CleanText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == 0) return false;
  }
  return true;
}

// The tag of the line in `lines`, kTagUnknown when the line is damaged.
LineTag CheckedTag(const LogLines& lines) {
  LineTag tag = ReadTag(lines.line, lines.length);
  if (tag == kTagUnknown) return tag;
  // ReadTag has already made sure of five bytes, so the subtraction cannot wrap around.
  if (!CleanText(lines.line + kTagSize + 1, lines.length - kTagSize - 1)) return kTagUnknown;
  return tag;
}

// Every tag other than the first two becomes kLineDelK, so callers must rule out name, work and
// unknown tags first.
LogLineKind KindOf(LineTag tag) {
  return tag == kTagDelF ? kLineDelF : tag == kTagDelD ? kLineDelD : kLineDelK;
}

bool Refill(LogLines* lines) {
  long got = lines->read(lines->source, lines->chunk, sizeof lines->chunk);
  // A count above the chunk's size is refused too, since NextLogLine would otherwise scan past the
  // buffer.
  if (got < 0 || static_cast<size_t>(got) > sizeof lines->chunk) return false;
  lines->chunkSize = static_cast<size_t>(got);
  lines->chunkPos = 0;
  if (got == 0) lines->atEnd = true;
  return true;
}

void ClearSummary(LogSummary* summary) {
  summary->name[0] = 0;
  summary->work[0] = 0;
  summary->items = 0;
  summary->incompleteTail = false;
}

LogParseResult Refuse(LogSummary* summary, LogParseResult result) {
  ClearSummary(summary);
  return result;
}

}  // namespace

void StartLogLines(LogLines* lines, LogRead read, void* source) {
  lines->read = read;
  lines->source = source;
  lines->chunkSize = 0;
  lines->chunkPos = 0;
  lines->atEnd = false;
  lines->line[0] = 0;
  lines->length = 0;
}

LogLineResult NextLogLine(LogLines* lines) {
  size_t length = 0;
  bool tooLong = false;
  for (;;) {
    if (lines->chunkPos == lines->chunkSize) {
      // Once the end is seen the source is not read again; a further call just returns
      // kLogLinesDone.
      if (lines->atEnd) break;
      if (!Refill(lines)) return kLogLineReadFailed;
      if (lines->atEnd) break;
    }
    const char* start = lines->chunk + lines->chunkPos;
    size_t available = lines->chunkSize - lines->chunkPos;
    const char* feed = static_cast<const char*>(memchr(start, '\n', available));
    size_t piece = feed ? static_cast<size_t>(feed - start) : available;
    // A line may span chunks, so pieces add up: 1020 bytes held plus 5 more make 1025, over the
    // limit of 1024. The flag then stays set and the rest is skipped up to the line feed.
    if (!tooLong && length + piece <= kMaxLogLineBytes) {
      memcpy(lines->line + length, start, piece);
      length += piece;
    } else {
      tooLong = true;
    }
    lines->chunkPos += piece;
    if (feed) {
      ++lines->chunkPos;
      lines->line[tooLong ? 0 : length] = 0;
      lines->length = tooLong ? 0 : length;
      return tooLong ? kLogLineTooLong : kLogLineRead;
    }
  }
  lines->line[0] = 0;
  lines->length = 0;
  // The flag counts as well, because a first piece over the limit leaves length at 0.
  return length > 0 || tooLong ? kLogLineUnfinished : kLogLinesDone;
}

long ReadLogBytes(void* source, char* buffer, size_t capacity) {
  LogBytes* log = static_cast<LogBytes*>(source);
  if (!log->bytes) return 0;
  size_t rest = log->size - log->position;
  size_t piece = rest < capacity ? rest : capacity;
  memcpy(buffer, log->bytes + log->position, piece);
  log->position += piece;
  return static_cast<long>(piece);
}

LogParseResult CheckUninstallLog(LogLines* lines, LogRead read, void* source,
                                 LogSummary* summary) {
  ClearSummary(summary);
  StartLogLines(lines, read, source);
  bool hasKey = false;
  for (unsigned long index = 0;; ++index) {
    LogLineResult next = NextLogLine(lines);
    if (next == kLogLineReadFailed) return Refuse(summary, kLogUnreadable);
    if (next == kLogLineTooLong) return Refuse(summary, index == 0 ? kLogNoName : kLogBadLine);
    if (next == kLogLinesDone || next == kLogLineUnfinished) {
      if (index == 0) return Refuse(summary, kLogEmpty);
      if (index == 1) return Refuse(summary, kLogNoWork);
      summary->incompleteTail = next == kLogLineUnfinished;
      return kLogParsed;
    }
    LineTag tag = ReadTag(lines->line, lines->length);
    if (tag == kTagUnknown) return Refuse(summary, index == 0 ? kLogNoName : kLogBadLine);
    // Reached with a known tag, so a bad text gives kLogBadLine even on the first line.
    if (CheckedTag(*lines) == kTagUnknown) return Refuse(summary, kLogBadLine);
    const char* text = lines->line + kTagSize + 1;
    if (index == 0) {
      if (tag != kTagName) return Refuse(summary, kLogNoName);
      // The text holds no zero byte, so strlen covers it all, and without its tag it is shorter
      // than the summary's buffer.
      memcpy(summary->name, text, strlen(text) + 1);
    } else if (index == 1) {
      if (tag != kTagWork) return Refuse(summary, kLogNoWork);
      memcpy(summary->work, text, strlen(text) + 1);
    } else if (tag == kTagName || tag == kTagWork) {
      return Refuse(summary, kLogRepeated);
    } else {
      if (tag == kTagDelK) {
        if (hasKey) return Refuse(summary, kLogRepeated);
        hasKey = true;
      }
      ++summary->items;
    }
  }
}

bool ForEachLogItem(LogLines* lines, LogRead read, void* source, LogItemVisit visit,
                    void* context) {
  StartLogLines(lines, read, source);
  for (unsigned long index = 0;; ++index) {
    LogLineResult next = NextLogLine(lines);
    if (next == kLogLinesDone || next == kLogLineUnfinished) return index >= 2;
    if (next != kLogLineRead) return false;
    LineTag tag = CheckedTag(*lines);
    if (tag == kTagUnknown) return false;
    bool expected = index == 0 ? tag == kTagName : index == 1 ? tag == kTagWork
                                                                : tag != kTagName && tag != kTagWork;
    if (!expected) return false;
    // The text points into the line buffer and is overwritten by the next read, so a visitor must
    // copy what it keeps and leave `lines` alone.
    if (index >= 2) visit(context, KindOf(tag), lines->line + kTagSize + 1);
  }
}

const char* ApplicationName(const LogSummary& summary) {
  // Leaves out the terminating zero: 7 characters, so "Remove Foo" gives "Foo". The result points
  // into `summary` and lives only as long.
  size_t prefix = sizeof kRemovePrefix - 1;
  return strncmp(summary.name, kRemovePrefix, prefix) == 0 ? summary.name + prefix
                                                            : summary.name;
}
