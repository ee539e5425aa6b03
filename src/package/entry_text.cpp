/*
 * Copies the text of a string entry into a caller's buffer, holding the fetched payload only while
 * it is parsed and copied.
 */
#include "package/entry_text.h"

#include <string.h>

#include "package/format.h"
#include "package/package_archive.h"

uint32_t EntryPayloadSize(const PackageArchive* archive, int32_t index) {
  // The sign is tested before the cast, which would turn -1 into a huge index.
  if (!archive || index < 0 || static_cast<uint32_t>(index) >= archive->recordCount) {
    return 0;
  }
  const DirectoryRecord& record = archive->records[index];
  // With no data offset the record itself is the payload, so its own size counts.
  if (record.dataOffset == 0) return sizeof(DirectoryRecord);
  return record.unpackedSize;
}

namespace {

// The text of a string entry of `size` bytes, checked to end inside them.
EntryTextResult ParseText(const uint8_t* bytes, uint32_t size, char* target,
                          size_t capacity) {
  // The smallest text entry is a length byte and a NUL.
  if (size < 2) return kEntryTextMalformed;
  const char* text = reinterpret_cast<const char*>(bytes + 1);
  const void* end = memchr(text, 0, size - 1);
  if (!end) return kEntryTextMalformed;
  size_t length = static_cast<const char*>(end) - text;
  // The capacity includes the terminator: 4 bytes take at most 3 characters.
  if (length + 1 > capacity) return kEntryTextTooLong;
  memcpy(target, text, length + 1);
  return kEntryTextOk;
}

}  // namespace

EntryTextResult CopyEntryText(PackageArchive* archive, int32_t index, char* target,
                              size_t capacity) {
  if (capacity == 0) return kEntryTextTooLong;
  target[0] = '\0';
  const uint8_t* bytes = archive ? archive->fetch(index) : nullptr;
  if (!bytes) return kEntryTextUnreadable;
  EntryTextResult result =
      ParseText(bytes, EntryPayloadSize(archive, index), target, capacity);
  // Released whether or not parsing succeeded; the text is already copied by then.
  archive->release(index);
  if (result != kEntryTextOk) target[0] = '\0';
  return result;
}
