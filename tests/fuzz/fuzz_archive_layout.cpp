// The package reader over packages whose directory the fuzzer sees
// unpacked: the input is a package with its directory records stored raw
// at directoryOffset (directorySize bytes), and this target packs them
// before the walk (archive_walk.cpp). Mutations then reach the records'
// tags, offsets and sizes directly instead of breaking the zlib stream.
// Unless bit 0 of the header's first byte is set, recordCount is set to
// the number of whole records given, so that most inputs open.
#include <string.h>

#include <vector>

#include "archive_walk.h"
#include "fuzz_support.h"
#include "package/format.h"

namespace {

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Put32(uint8_t* p, uint32_t value) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(value >> (8 * i));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < sizeof(ArchiveHeader) || size > 0x100000) return 0;
  uint32_t offset = Get32(data + 36), length = Get32(data + 48);
  if (offset < sizeof(ArchiveHeader) || offset > size || length > size - offset) return 0;

  std::vector<uint8_t> packed = StoredStream(data + offset, length);
  std::vector<uint8_t> package(data, data + offset);
  package.insert(package.end(), packed.begin(), packed.end());
  package.insert(package.end(), data + offset + length, data + size);
  Put32(&package[48], uint32_t(packed.size()));
  if ((data[0] & 1) == 0) Put32(&package[44], length / sizeof(DirectoryRecord));
  WalkPackage(package.data(), package.size());
  return 0;
}
