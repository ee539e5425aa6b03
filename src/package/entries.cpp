#include "package/entries.h"

#include <string.h>

#include "package/names.h"
#include "package/registry_names.h"

namespace {

uint32_t Read32(const uint8_t* bytes) {
  return static_cast<uint32_t>(bytes[0]) | (static_cast<uint32_t>(bytes[1]) << 8) |
         (static_cast<uint32_t>(bytes[2]) << 16) | (static_cast<uint32_t>(bytes[3]) << 24);
}

// A text of `length` bytes, terminator included, at `at`: inside the
// payload, not empty, and ending with its NUL.
bool CountedText(const uint8_t* payload, uint32_t size, uint32_t at, uint32_t length) {
  if (length == 0 || at > size || length > size - at) return false;
  return payload[at + length - 1] == 0;
}

// A text from `at` to the first NUL, which must lie inside the payload.
bool OpenText(const uint8_t* payload, uint32_t size, uint32_t at) {
  if (at >= size) return false;
  return memchr(payload + at, 0, size - at) != nullptr;
}

const char* TextAt(const uint8_t* payload, uint32_t at) {
  return reinterpret_cast<const char*>(payload + at);
}

}  // namespace

EntryParse ParseStringEntry(const uint8_t* payload, uint32_t size, const char** text) {
  if (!payload || !OpenText(payload, size, 1)) return kEntryDamaged;
  *text = TextAt(payload, 1);
  return kEntryOk;
}

EntryParse ParseFileEntry(const uint8_t* payload, uint32_t size, FileEntry* entry) {
  if (!payload || size < kFileEntryFixedSize) return kEntryDamaged;
  uint32_t nameLength = payload[0];
  uint32_t fixed = nameLength + kFileEntryFixedSize;
  if (fixed > size || payload[1 + nameLength] != 0) return kEntryDamaged;
  if (CheckRelativeName(TextAt(payload, 1)) != kNameOk) return kEntryDamaged;
  uint32_t chunkCount = Read32(payload + nameLength + 6);
  if (chunkCount > (size - fixed) / sizeof(ChunkRecord) ||
      chunkCount * sizeof(ChunkRecord) != size - fixed) {
    return kEntryDamaged;
  }
  entry->fileName = TextAt(payload, 1);
  entry->chunkCount = chunkCount;
  entry->chunks = payload + fixed;
  return kEntryOk;
}

ChunkRecord FileEntryChunk(const FileEntry& entry, uint32_t i) {
  const uint8_t* bytes = entry.chunks + static_cast<size_t>(i) * sizeof(ChunkRecord);
  ChunkRecord record;
  record.tag = Read32(bytes);
  record.dataOffset = Read32(bytes + 4);
  record.unpackedSize = Read32(bytes + 8);
  record.packedSize = Read32(bytes + 12);
  return record;
}

EntryParse ParseShortcutEntry(const uint8_t* payload, uint32_t size, ShortcutEntry* entry) {
  if (!payload || size < 2) return kEntryDamaged;
  uint32_t linkLength = payload[0];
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
  // A root that the installer does not know would be logged for removal
  // and then fail: the entry is damaged.
  if (FindRootName(TextAt(payload, 3)) < 0) return kEntryDamaged;
  entry->rootName = TextAt(payload, 3);
  entry->subkey = TextAt(payload, 3 + rootLength);
  return kEntryOk;
}

EntryParse ParseValueEntry(const uint8_t* payload, uint32_t size, ValueEntry* entry) {
  if (!payload || size < 3) return kEntryDamaged;
  uint32_t nameLength = payload[0];
  uint32_t typeLength = payload[1];
  if (!CountedText(payload, size, 3, nameLength)) return kEntryDamaged;
  if (!CountedText(payload, size, 3 + nameLength, typeLength)) return kEntryDamaged;
  if (!OpenText(payload, size, 3 + nameLength + typeLength)) return kEntryDamaged;
  entry->valueName = TextAt(payload, 3);
  entry->typeString = TextAt(payload, 3 + nameLength);
  entry->dataString = TextAt(payload, 3 + nameLength + typeLength);
  return kEntryOk;
}
