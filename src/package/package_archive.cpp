/*
 * Opens a package, unpacks its directory into memory and serves entry payloads and file chunks
 * from it. openReader fills `records` and a zeroed `slots` array of the same length; fetch and
 * release use a slot to share one heap copy of a payload, while fetchChunk and viewChunk bypass
 * the slots. Stored payloads and chunks are reached through the reader's view and follow one rule:
 * equal packed and unpacked sizes mean raw bytes, different sizes a zlib stream.
 */
#include "package/package_archive.h"

#include <string.h>

#include "package/package_alloc.h"
#include "package/unpack.h"

// Deflate cannot expand by more than 1032 to 1, so no valid stream of
// `packed` bytes yields more than this; a larger recorded size is damage,
// refused before a block of that size is asked for.
bool CannotUnpackTo(uint32_t packed, uint32_t unpacked) {
  // The product is taken in 64 bits, since packed * 1032 outgrows 32 bits once `packed` passes
  // about 4.16 million. For packed = 10 the limit is 11344, so 11345 is the first size refused.
  return uint64_t(unpacked) > uint64_t(packed) * 1032 + 1024;
}

namespace {

// Turns the `packed` stored bytes at `position` into `unpacked` payload
// bytes: raw when the two sizes are equal, else one zlib stream. The
// stored bytes are read in place from the mapped resource; the result is a
// new heap block, or none.
uint8_t* ReadStored(ResourceReader* reader, uint32_t position, uint32_t unpacked,
                    uint32_t packed) {
  const uint8_t* stored = reader->view(packed, position);
  if (!stored) return nullptr;
  if (packed != unpacked && CannotUnpackTo(packed, unpacked)) return nullptr;
  uint8_t* payload = static_cast<uint8_t*>(PackageAlloc(unpacked));
  if (!payload) return nullptr;
  // Equal sizes can stand for raw bytes because PackPiece in the writer never stores a stream
  // exactly as long as its piece.
  if (packed == unpacked) {
    memcpy(payload, stored, unpacked);
    return payload;
  }
  if (!UnpackStream(stored, packed, payload, unpacked)) {
    PackageFree(payload);
    return nullptr;
  }
  return payload;
}

bool NameEquals(const DirectoryRecord& record, const char* name) {
  size_t i = 0;
  // A record name that fills its whole field has no NUL, so the field size ends the loop too. A
  // shorter `name` is not overrun: its NUL differs from the record's character and returns false.
  for (; i < kNameFieldSize && record.name[i]; ++i) {
    if (record.name[i] != name[i]) return false;
  }
  return name[i] == 0;
}

}  // namespace

PackageArchive* PackageArchive::openReader(ResourceReader* reader) {
  if (!reader) return nullptr;
  PackageArchive* archive =
      static_cast<PackageArchive*>(PackageAlloc(sizeof(PackageArchive)));
  if (!archive) {
    PackageFree(reader);
    return nullptr;
  }
  // The zeroed pointers let the fail path run after any later step, whatever has been allocated by
  // then.
  memset(archive, 0, sizeof(*archive));
  archive->reader = reader;

  ArchiveHeader header;
  if (reader->readAt(&header, sizeof(header), 0) != sizeof(header)) goto fail;

  memcpy(archive->packageTag, &header.packageTag, 4);
  memcpy(archive->packageName, header.packageName, kNameFieldSize);
  archive->packageName[kNameFieldSize] = '\0';
  archive->dataBase = header.dataBase;
  archive->directoryOffset = header.directoryOffset;
  archive->reservedWord = header.reservedWord;
  archive->recordCount = header.recordCount;

  {
    // The inner braces end the scope of these initialised locals before fail, because C++ forbids
    // a goto that enters a scope past an initialisation. With 44-byte records the 32-bit limit
    // admits 97,612,893 of them, 4,294,967,292 bytes.
    uint64_t tableSize = uint64_t(header.recordCount) * sizeof(DirectoryRecord);
    // Positions are signed 32-bit, so the count must stay below 2^31 too.
    if (tableSize > 0xFFFFFFFFu || header.recordCount > 0x7FFFFFFFu) goto fail;
    const uint8_t* directory = reader->view(header.directorySize, header.directoryOffset);
    if (!directory || CannotUnpackTo(header.directorySize, uint32_t(tableSize))) goto fail;
    archive->records =
        static_cast<DirectoryRecord*>(PackageAlloc(size_t(tableSize)));
    if (!archive->records) goto fail;
    if (!UnpackStream(directory, header.directorySize,
                reinterpret_cast<uint8_t*>(archive->records), uint32_t(tableSize)))
      goto fail;

    archive->slots = static_cast<EntrySlot*>(
        PackageAlloc(size_t(header.recordCount) * sizeof(EntrySlot)));
    if (!archive->slots) goto fail;
    memset(archive->slots, 0, size_t(header.recordCount) * sizeof(EntrySlot));
  }
  return archive;

// The slots need no freeing here, since their allocation is the last step that can fail.
fail:
  PackageFree(archive->records);
  reader->close();
  PackageFree(reader);
  PackageFree(archive);
  return nullptr;
}

ResourceReader* PackageArchive::newReader() {
  return static_cast<ResourceReader*>(PackageAlloc(sizeof(ResourceReader)));
}

PackageArchive* PackageArchive::openMemory(const void* bytes, uint32_t length) {
  ResourceReader* reader = newReader();
  if (!reader) return nullptr;
  reader->openMemory(bytes, length);
  return openReader(reader);
}

int32_t PackageArchive::findTag(EntryTag tag, int32_t start, int32_t end) const {
  int32_t count = int32_t(recordCount);
  // With 5 records, an end of -1 or 9 both become 5. To continue a search, pass the last result
  // plus one as `start`.
  if (end < 0 || end > count) end = count;
  if (start < 0 || start >= end) return -1;
  for (int32_t i = start; i < end; ++i) {
    if (records[i].tag == tag) return i;
  }
  return -1;
}

int32_t PackageArchive::findName(const char* name) const {
  for (uint32_t i = 0; i < recordCount; ++i) {
    // The result is the record's own `index` field, not the loop position; fetch and release then
    // check it against the directory's range.
    if (NameEquals(records[i], name)) return int32_t(records[i].index);
  }
  return -1;
}

const uint8_t* PackageArchive::fetch(int32_t i) {
  if (i < 0 || uint32_t(i) >= recordCount) return nullptr;
  EntrySlot& slot = slots[i];
  if (slot.payload) {
    ++slot.count;
    return slot.payload;
  }
  const DirectoryRecord& record = records[i];
  // Offset 0 marks a record without data. No slot is touched, so such a fetch is not counted.
  if (record.dataOffset == 0) return reinterpret_cast<const uint8_t*>(&record);

  uint8_t* payload = ReadStored(reader, dataBase + record.dataOffset,
                                record.unpackedSize, record.packedSize);
  if (!payload) return nullptr;
  slot.payload = payload;
  slot.count = 1;
  return payload;
}

void PackageArchive::release(int32_t i) {
  if (i < 0 || uint32_t(i) >= recordCount) return;
  EntrySlot& slot = slots[i];
  // For a record that holds no payload the count falls from 0 to -1, so it is put back to 0 below.
  if (--slot.count > 0) return;
  slot.count = 0;
  PackageFree(slot.payload);
  slot.payload = nullptr;
}

const uint8_t* PackageArchive::fetchByName(const char* name) {
  int32_t i = findName(name);
  return i == -1 ? nullptr : fetch(i);
}

void PackageArchive::releaseByName(const char* name) {
  int32_t i = findName(name);
  if (i != -1) release(i);
}

uint8_t* PackageArchive::fetchChunk(uint32_t offset, uint32_t unpacked,
                                    uint32_t packed) {
  return ReadStored(reader, dataBase + offset, unpacked, packed);
}

const uint8_t* PackageArchive::viewChunk(uint32_t offset, uint32_t unpacked, uint32_t packed,
                                         uint8_t** buffer, uint32_t* capacity) {
  const uint8_t* stored = reader->view(packed, dataBase + offset);
  if (!stored) return nullptr;
  if (packed == unpacked) return stored;
  if (CannotUnpackTo(packed, unpacked)) return nullptr;
  if (!*buffer || *capacity < unpacked) {
    // The new block is obtained before the old one is freed, so a failed allocation leaves the
    // caller's buffer and capacity as they were. The old bytes are not copied, as the unpacking
    // overwrites them.
    uint8_t* larger = static_cast<uint8_t*>(PackageAlloc(unpacked));
    if (!larger) return nullptr;
    PackageFree(*buffer);
    *buffer = larger;
    *capacity = unpacked;
  }
  return UnpackStream(stored, packed, *buffer, unpacked) ? *buffer : nullptr;
}

void PackageArchive::close() {
  if (slots) {
    // The payloads go first, while recordCount still gives the length of `slots`.
    for (uint32_t i = 0; i < recordCount; ++i) PackageFree(slots[i].payload);
    PackageFree(slots);
    slots = nullptr;
  }
  PackageFree(records);
  records = nullptr;
  recordCount = 0;
  if (reader) {
    reader->close();
    PackageFree(reader);
    reader = nullptr;
  }
}

void PackageArchive::Destroy(PackageArchive* archive) {
  if (!archive) return;
  archive->close();
  PackageFree(archive);
}
