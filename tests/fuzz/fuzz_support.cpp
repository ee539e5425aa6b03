#include "fuzz_support.h"

#include <stdlib.h>
#include <string.h>
#include <zlib.h>

#include "package_alloc.h"

namespace {

long liveBlocks = 0;

void* CountedAllocate(size_t size) {
  void* block = malloc(size ? size : 1);
  if (block) ++liveBlocks;
  return block;
}

void CountedRelease(void* block) {
  if (!block) return;
  --liveBlocks;
  free(block);
}

void Put32(uint8_t* at, uint32_t value) {
  at[0] = uint8_t(value);
  at[1] = uint8_t(value >> 8);
  at[2] = uint8_t(value >> 16);
  at[3] = uint8_t(value >> 24);
}

}  // namespace

void TouchBytes(const void* bytes, size_t size) {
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

  uLongf packedLength = compressBound(sizeof records);
  std::vector<uint8_t> directory(packedLength);
  if (compress2(directory.data(), &packedLength, reinterpret_cast<const Bytef*>(records),
                sizeof records, 9) != Z_OK) {
    abort();
  }
  directory.resize(packedLength);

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
