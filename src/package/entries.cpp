/*
 * Reads entry payloads in place and lays them out again from texts and records. Each parser checks
 * its pieces from front to back, because a piece's offset depends on the lengths before it, and
 * fills the caller's result only after the last check, so a damaged payload leaves that result
 * untouched. Each writer refuses texts too long for their length bytes, computes the total size,
 * then hands the pieces to a Layout in payload order.
 */
#include "package/entries.h"

#include <string.h>

#include "package/le_bytes.h"
#include "package/names.h"

namespace {

// A text of `length` bytes, terminator included, at `at`: inside the
// payload, not empty, and ending with its NUL.
bool CountedText(const uint8_t* payload, uint32_t size, uint32_t at, uint32_t length) {
  // Once `at` is known not to exceed `size`, the subtraction `size - at` below cannot wrap; a zero
  // length must go too, as the last index would fall before the text.
  if (length == 0 || at > size) return false;
  if (length > size - at) return false;
  return payload[at + length - 1] == 0;
}

// A text from `at` to the first NUL, which must lie inside the payload.
bool OpenText(const uint8_t* payload, uint32_t size, uint32_t at) {
  // Keeps `size - at` from wrapping into a huge search length. A lone NUL at `at` passes, as an
  // empty text.
  if (at >= size) return false;
  return memchr(payload + at, 0, size - at) != nullptr;
}

const char* TextAt(const uint8_t* payload, uint32_t at) {
  return reinterpret_cast<const char*>(payload + at);
}

}  // namespace

EntryParse ParseStringEntry(const uint8_t* payload, uint32_t size, const char** text) {
  // A payload of one byte, the length byte alone, fails here because the text would start at its
  // end.
  if (!payload || !OpenText(payload, size, 1)) return kEntryDamaged;
  *text = TextAt(payload, 1);
  return kEntryOk;
}

EntryParse ParseFileEntry(const uint8_t* payload, uint32_t size, FileEntry* entry) {
  if (!payload || size < kFileEntryFixedSize) return kEntryDamaged;
  uint32_t nameLength = payload[0];
  // Offset of the first chunk record: 15 for a name of 5 characters.
  uint32_t fixed = nameLength + kFileEntryFixedSize;
  if (fixed > size || payload[1 + nameLength] != 0) return kEntryDamaged;
  // ClimbsOut gets no size, so it may run only after the name's terminator has been checked.
  if (ClimbsOut(TextAt(payload, 1))) return kEntryDamaged;
  uint32_t chunkCount = Get32(payload + nameLength + 6);
  // The division bounds the count first, so the product in the second test cannot wrap; that test
  // then refuses leftover bytes. With a name of 5 and a size of 47, 32 bytes remain: a count of 3
  // exceeds 32 / 16, a count of 1 leaves 16 over, and 2 is accepted.
  if (chunkCount > (size - fixed) / sizeof(ChunkRecord) ||
      chunkCount * sizeof(ChunkRecord) != size - fixed) {
    return kEntryDamaged;
  }
  entry->fileName = TextAt(payload, 1);
  entry->fileSize = Get32(payload + nameLength + 2);
  entry->chunkCount = chunkCount;
  entry->chunks = payload + fixed;
  return kEntryOk;
}

ChunkRecord FileEntryChunk(const FileEntry& entry, uint32_t i) {
  // Where a record starts depends on the name's length, so its fields are read through Get32
  // instead of through a ChunkRecord pointer, which could be misaligned.
  const uint8_t* bytes = entry.chunks + static_cast<size_t>(i) * sizeof(ChunkRecord);
  ChunkRecord record;
  record.tag = Get32(bytes);
  record.dataOffset = Get32(bytes + 4);
  record.unpackedSize = Get32(bytes + 8);
  record.packedSize = Get32(bytes + 12);
  return record;
}

EntryParse ParseShortcutEntry(const uint8_t* payload, uint32_t size, ShortcutEntry* entry) {
  if (!payload || size < 2) return kEntryDamaged;
  uint32_t linkLength = payload[0];
  // The length counts the terminator, so the target follows directly: a link name "ab" has length
  // 3 and its target starts at 5.
  if (!CountedText(payload, size, 2, linkLength)) return kEntryDamaged;
  if (!OpenText(payload, size, 2 + linkLength)) return kEntryDamaged;
  entry->linkName = TextAt(payload, 2);
  entry->targetName = TextAt(payload, 2 + linkLength);
  return kEntryOk;
}

EntryParse ParseKeyEntry(const uint8_t* payload, uint32_t size, KeyEntry* entry) {
  if (!payload || size < 3) return kEntryDamaged;
  uint32_t rootLength = payload[0];
  if (!CountedText(payload, size, 3, rootLength)) return kEntryDamaged;
  if (!OpenText(payload, size, 3 + rootLength)) return kEntryDamaged;
  entry->rootName = TextAt(payload, 3);
  entry->subkey = TextAt(payload, 3 + rootLength);
  return kEntryOk;
}

EntryParse ParseValueEntry(const uint8_t* payload, uint32_t size, ValueEntry* entry) {
  if (!payload || size < 3) return kEntryDamaged;
  uint32_t nameLength = payload[0];
  uint32_t typeLength = payload[1];
  if (!CountedText(payload, size, 3, nameLength)) return kEntryDamaged;
  // The sums stay small, at most 3 + 255 + 255, and cannot wrap. Lengths 4 and 3 put the type
  // string at 7 and the data at 10.
  if (!CountedText(payload, size, 3 + nameLength, typeLength)) return kEntryDamaged;
  if (!OpenText(payload, size, 3 + nameLength + typeLength)) return kEntryDamaged;
  entry->valueName = TextAt(payload, 3);
  entry->typeString = TextAt(payload, 3 + nameLength);
  entry->dataString = TextAt(payload, 3 + nameLength + typeLength);
  return kEntryOk;
}

namespace {

// Lays a payload out piece by piece; writes only while `out` has room for
// the whole, and counts in 64 bits so that no size wraps.
struct Layout {
  uint8_t* out;
  uint32_t capacity;
  uint64_t size;
  uint64_t total;  // the whole size, known before the first byte

  void byte(uint32_t value) {
    // The test is on the whole, not on this byte, so a short buffer gets nothing at all. `total`
    // must therefore equal the sum of the pieces laid out, or writes could pass the buffer's end.
    if (total <= capacity) out[size] = static_cast<uint8_t>(value);
    ++size;
  }
  void word(uint32_t value) {
    // Lowest byte first, the order Get32 reads back.
    for (int i = 0; i < 4; ++i) byte(value >> (8 * i));
  }
  void text(const char* t, size_t length) {
    if (total <= capacity) memcpy(out + size, t, length + 1);
    size += length + 1;
  }
};

// 0 can stand for failure because even the smallest payload has a length byte and a terminator.
uint32_t Measured(uint64_t total) { return total > 0xFFFFFFFFull ? 0 : uint32_t(total); }

}  // namespace

uint32_t PutStringEntry(const char* text, uint8_t* out, uint32_t capacity) {
  size_t n = strlen(text);
  if (n > kMaxShortText) return 0;
  Layout p = {out, capacity, 0, 1 + uint64_t(n) + 1};
  // The length byte counts the terminator: "abc" stores 4 and makes a payload of 5 bytes.
  p.byte(uint32_t(n + 1));
  p.text(text, n);
  return Measured(p.total);
}

uint32_t PutFileEntry(const char* fileName, uint32_t fileSize, const ChunkRecord* chunks,
                      uint32_t chunkCount, uint8_t* out, uint32_t capacity) {
  size_t n = strlen(fileName);
  if (n > kMaxFileNameLength) return 0;
  Layout p = {out, capacity, 0,
              uint64_t(n) + kFileEntryFixedSize + uint64_t(chunkCount) * sizeof(ChunkRecord)};
  // Leaves before the loop, which reads every record even when it is only measuring.
  if (!Measured(p.total)) return 0;
  // Unlike the other kinds, this length leaves the terminator out, as ParseFileEntry expects.
  p.byte(uint32_t(n));
  p.text(fileName, n);
  p.word(fileSize);
  p.word(chunkCount);
  for (uint32_t i = 0; i < chunkCount; ++i) {
    p.word(chunks[i].tag);
    p.word(chunks[i].dataOffset);
    p.word(chunks[i].unpackedSize);
    p.word(chunks[i].packedSize);
  }
  return Measured(p.total);
}

uint32_t PutShortcutEntry(const char* linkName, const char* targetName, uint8_t* out,
                          uint32_t capacity) {
  size_t a = strlen(linkName), b = strlen(targetName);
  if (a > kMaxShortText || b > kMaxShortText) return 0;
  Layout p = {out, capacity, 0, 2 + uint64_t(a) + 1 + uint64_t(b) + 1};
  p.byte(uint32_t(a + 1));
  p.byte(uint32_t(b + 1));
  p.text(linkName, a);
  p.text(targetName, b);
  return Measured(p.total);
}

uint32_t PutKeyEntry(const char* rootName, const char* subkey, uint8_t* out, uint32_t capacity) {
  size_t a = strlen(rootName), b = strlen(subkey);
  // Only the root name has a length byte; the subkey ends at its NUL and has no such limit.
  if (a > kMaxShortText) return 0;
  Layout p = {out, capacity, 0, 3 + uint64_t(a) + 1 + uint64_t(b) + 1};
  p.byte(uint32_t(a + 1));
  p.byte(0);  // two head bytes that the installer skips
  p.byte(0);
  p.text(rootName, a);
  p.text(subkey, b);
  return Measured(p.total);
}

uint32_t PutValueEntry(const char* valueName, const char* typeString, const char* dataString,
                       uint8_t* out, uint32_t capacity) {
  size_t a = strlen(valueName), b = strlen(typeString), c = strlen(dataString);
  if (a > kMaxShortText || b > kMaxShortText) return 0;
  Layout p = {out, capacity, 0, 3 + uint64_t(a) + 1 + uint64_t(b) + 1 + uint64_t(c) + 1};
  p.byte(uint32_t(a + 1));
  p.byte(uint32_t(b + 1));
  p.byte(0);  // head byte that the installer skips
  p.text(valueName, a);
  p.text(typeString, b);
  p.text(dataString, c);
  return Measured(p.total);
}
