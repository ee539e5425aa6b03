#include "uninstall/uninstall_log.h"

#include <stdlib.h>
#include <string.h>

namespace {

const char kRemovePrefix[] = "Remove ";
const size_t kTagSize = 4;

enum LineTag { kTagName, kTagWork, kTagDelF, kTagDelD, kTagDelK, kTagUnknown };

// One line, without its line feed:
//   offset 0, 4 bytes: tag, ASCII, reading order
//   offset 4, 1 byte:  blank 0x20
//   offset 5, n bytes: text, no CR, no zero byte (n may be 0)
LineTag ReadTag(const char* line, size_t length) {
  if (length < kTagSize + 1 || line[kTagSize] != ' ') return kTagUnknown;
  static const char* const kTags[] = {"Name", "Work", "DelF", "DelD", "DelK"};
  for (int i = 0; i < 5; ++i) {
    if (memcmp(line, kTags[i], kTagSize) == 0) return static_cast<LineTag>(i);
  }
  return kTagUnknown;
}

bool CleanText(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (text[i] == '\r' || text[i] == 0) return false;
  }
  return true;
}

void Clear(UninstallLog* log) {
  log->storage = nullptr;
  log->name = nullptr;
  log->work = nullptr;
  log->items = nullptr;
  log->itemCount = 0;
  log->incompleteTail = false;
}

LogParseResult Fail(UninstallLog* log, LogParseResult result) {
  FreeUninstallLog(log);
  return result;
}

}  // namespace

LogParseResult ParseUninstallLog(const char* bytes, size_t size, UninstallLog* log) {
  if (!log) return kLogNoMemory;
  Clear(log);
  if (!bytes) size = 0;
  if (size > kMaxLogBytes) return kLogTooLarge;
  // Only complete lines count: the part after the last line feed is left.
  size_t used = size;
  while (used > 0 && bytes[used - 1] != '\n') --used;
  log->incompleteTail = used < size;
  if (used == 0) return kLogEmpty;

  size_t lines = 0;
  for (size_t i = 0; i < used; ++i) lines += bytes[i] == '\n';
  log->storage = static_cast<char*>(malloc(used));
  log->items = static_cast<LogItem*>(malloc(lines * sizeof(LogItem)));
  if (!log->storage || !log->items) return Fail(log, kLogNoMemory);
  memcpy(log->storage, bytes, used);

  size_t index = 0;
  for (size_t start = 0; start < used; ++index) {
    char* line = log->storage + start;
    char* end = static_cast<char*>(memchr(line, '\n', used - start));
    size_t length = static_cast<size_t>(end - line);
    *end = 0;
    start += length + 1;
    LineTag tag = ReadTag(line, length);
    if (tag == kTagUnknown) return Fail(log, index == 0 ? kLogNoName : kLogBadLine);
    const char* text = line + kTagSize + 1;
    if (!CleanText(text, length - kTagSize - 1)) return Fail(log, kLogBadLine);
    if (index == 0) {
      if (tag != kTagName) return Fail(log, kLogNoName);
      log->name = text;
    } else if (index == 1) {
      if (tag != kTagWork) return Fail(log, kLogNoWork);
      log->work = text;
    } else if (tag == kTagName || tag == kTagWork) {
      return Fail(log, kLogRepeated);
    } else {
      LogItem& item = log->items[log->itemCount++];
      item.kind = tag == kTagDelF ? kLineDelF : tag == kTagDelD ? kLineDelD : kLineDelK;
      item.text = text;
    }
  }
  if (!log->work) return Fail(log, kLogNoWork);
  return kLogParsed;
}

void FreeUninstallLog(UninstallLog* log) {
  if (!log) return;
  free(log->items);
  free(log->storage);
  Clear(log);
}

const char* ApplicationName(const UninstallLog& log) {
  if (!log.name) return "";
  size_t prefix = sizeof kRemovePrefix - 1;
  return strncmp(log.name, kRemovePrefix, prefix) == 0 ? log.name + prefix : log.name;
}
