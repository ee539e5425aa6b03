/*
 * Builds package bytes in memory for the fuzz targets and gives them forced reads and a counting
 * heap. Both package builders pass their directory records through StoredStream, which adds zlib
 * framing without compressing, and then write the resulting size into the header. The allocate and
 * release functions share one counter, so the heap has to be installed before the blocks it is to
 * count.
 */
#include "fuzz_support.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "package/le_bytes.h"
#include "package/package_alloc.h"

namespace {

long liveBlocks = 0;

void* CountedAllocate(size_t size) {
  // malloc(0) may return null, which would pass for a failed allocation.
  void* block = malloc(size ? size : 1);
  if (block) ++liveBlocks;
  return block;
}

void CountedRelease(void* block) {
  if (!block) return;
  --liveBlocks;
  free(block);
}

}  // namespace

std::vector<uint8_t> StoredStream(const uint8_t* bytes, size_t size) {
  std::vector<uint8_t> stream = {0x78, 0x01};
  size_t at = 0;
  // The test comes last so that empty input still gets one final block of length 0.
  do {
    // A stored block's length has 16 bits: 70000 bytes become blocks of 65535 and 4465.
    size_t block = size - at < 0xFFFF ? size - at : 0xFFFF;
    bool last = at + block == size;
    stream.push_back(last ? 1 : 0);
    stream.push_back(uint8_t(block));
    stream.push_back(uint8_t(block >> 8));
    stream.push_back(uint8_t(~block));
    stream.push_back(uint8_t(~block >> 8));
    stream.insert(stream.end(), bytes + at, bytes + at + block);
    at += block;
  } while (at < size);
  // The checksum covers the unpacked bytes and goes high byte first, unlike the block lengths.
  uint32_t check = uint32_t(adler32(1, bytes, uInt(size)));
  for (int i = 3; i >= 0; --i) stream.push_back(uint8_t(check >> (8 * i)));
  return stream;
}

void TouchBytes(const void* bytes, size_t size) {
  // Without volatile the unused sum would let the compiler drop the reads.
  const volatile uint8_t* p = static_cast<const volatile uint8_t*>(bytes);
  uint8_t sum = 0;
  for (size_t i = 0; i < size; ++i) sum = uint8_t(sum + p[i]);
  (void)sum;
}

size_t TouchText(const char* text) {
  size_t length = strlen(text);
  TouchBytes(text, length + 1);
  return length;
}

void UseCountingPackageHeap() {
  static bool installed = false;
  if (installed) return;
  PackageAllocator counting = {CountedAllocate, CountedRelease};
  SetPackageAllocator(&counting);
  installed = true;
}

long LivePackageBlocks() { return liveBlocks; }

std::vector<uint8_t> OneEntryPackage(EntryTag tag, const uint8_t* payload, uint32_t size) {
  const uint32_t dataOffset = sizeof(ArchiveHeader);
  DirectoryRecord records[2];
  memset(records, 0, sizeof records);
  records[0].tag = tag;
  records[0].dataOffset = dataOffset;
  records[0].unpackedSize = size;
  records[0].packedSize = size;
  memcpy(records[0].name, "Entry", 5);
  records[1].tag = kTagSum;
  records[1].index = 1;
  memcpy(records[1].name, "Copy", 4);

  std::vector<uint8_t> directory =
      StoredStream(reinterpret_cast<const uint8_t*>(records), sizeof records);

  std::vector<uint8_t> package(dataOffset + size + directory.size());
  uint8_t* header = package.data();
  Put32(header + 12, NEP_PACKAGE_TAG);
  Put32(header + 36, dataOffset + size);                    // directoryOffset
  Put32(header + 44, 2);                                    // recordCount
  Put32(header + 48, uint32_t(directory.size()));           // directorySize
  if (size) memcpy(package.data() + dataOffset, payload, size);
  memcpy(package.data() + dataOffset + size, directory.data(), directory.size());
  return package;
}

bool PackageFromLayout(const uint8_t* data, size_t size, std::vector<uint8_t>* package) {
  if (size < sizeof(ArchiveHeader) || size > 0x100000) return false;
  // The offset is checked before the subtraction, which could otherwise wrap.
  uint32_t offset = Get32(data + 36), length = Get32(data + 48);
  if (offset < sizeof(ArchiveHeader) || offset > size || length > size - offset) return false;
  // Framing makes the directory longer: 64 bytes pack to 75 (2 header, 5 block, 4 checksum), so
  // whatever follows it moves up by 11.
  std::vector<uint8_t> packed = StoredStream(data + offset, length);
  package->assign(data, data + offset);
  package->insert(package->end(), packed.begin(), packed.end());
  package->insert(package->end(), data + offset + length, data + size);
  Put32(&(*package)[48], uint32_t(packed.size()));
  if ((data[0] & 1) == 0) Put32(&(*package)[44], length / sizeof(DirectoryRecord));
  return true;
}
