#include "package/entries.h"

#include <string.h>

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

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The `length` characters at `level` equal `name`, letter case aside.
bool SameName(const char* level, size_t length, const char* name) {
  if (strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Upper(level[i]) != name[i]) return false;
  }
  return true;
}

// The level's name before its first dot, trailing blanks dropped, is a
// device: the system opens the device instead of a file of that name.
bool IsDeviceName(const char* level, size_t length) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  const char* dot = static_cast<const char*>(memchr(level, '.', length));
  size_t base = dot ? size_t(dot - level) : length;
  while (base > 0 && level[base - 1] == ' ') --base;
  for (const char* device : kDevices) {
    if (SameName(level, base, device)) return true;
  }
  return base == 4 && (SameName(level, 3, "COM") || SameName(level, 3, "LPT")) &&
         level[3] >= '1' && level[3] <= '9';
}

bool IsSafeLevel(const char* level, size_t length) {
  bool onlyDots = true;
  for (size_t i = 0; i < length; ++i) {
    if (level[i] != '.' && level[i] != ' ') onlyDots = false;
  }
  return !(length > 0 && onlyDots) && !IsDeviceName(level, length);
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
  if (!StaysInside(TextAt(payload, 1))) return kEntryDamaged;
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

bool StaysInside(const char* path) {
  if (!path || strchr(path, ':')) return false;
  const char* level = path;
  for (const char* c = path;; ++c) {
    if (*c == 0 || IsSeparator(*c)) {
      if (!IsSafeLevel(level, size_t(c - level))) return false;
      if (*c == 0) return true;
      level = c + 1;
    }
  }
}

bool IsPlainName(const char* name) {
  if (!StaysInside(name)) return false;
  for (const char* c = name; *c; ++c) {
    if (IsSeparator(*c)) return false;
  }
  return true;
}
