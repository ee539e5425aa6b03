#include "package/package_sum.h"

#include <libdeflate.h>

#include "package/format.h"
#include "package/package_archive.h"

uint32_t PackageAdler32(uint32_t adler, const void* bytes, size_t size) {
  return libdeflate_adler32(adler, bytes, size);
}

uint32_t CombineAdler32(uint32_t first, uint32_t second, uint64_t secondLength) {
  const uint32_t kBase = 65521;  // the largest prime below 2^16
  uint32_t rem = static_cast<uint32_t>(secondLength % kBase);
  uint32_t sum1 = first & 0xFFFF;
  uint32_t sum2 = (rem * sum1) % kBase;
  sum1 += (second & 0xFFFF) + kBase - 1;
  sum2 += ((first >> 16) & 0xFFFF) + ((second >> 16) & 0xFFFF) + kBase - rem;
  if (sum1 >= kBase) sum1 -= kBase;
  if (sum1 >= kBase) sum1 -= kBase;
  if (sum2 >= kBase * 2) sum2 -= kBase * 2;
  if (sum2 >= kBase) sum2 -= kBase;
  return sum1 | (sum2 << 16);
}

namespace {

uint32_t SumInSteps(uint32_t sum, const uint8_t* bytes, uint32_t size, SumStepDone between) {
  while (size > 0) {
    uint32_t step = size < uint32_t(kSumStep) ? size : uint32_t(kSumStep);
    sum = PackageAdler32(sum, bytes, step);
    bytes += step;
    size -= step;
    if (between) between();
  }
  return sum;
}

}  // namespace

PackageSum CheckPackageSum(PackageArchive* archive, SumStepDone between) {
  int32_t index = archive->findTag(kTagChecksum, 0, -1);
  if (index < 0) return kPackageWithoutSum;
  const DirectoryRecord& record = archive->records[index];
  // A record without stored bytes, or with another payload, holds no sum.
  const uint8_t* value = record.dataOffset != 0 && record.unpackedSize == kChecksumPayloadSize
                             ? archive->fetch(index)
                             : nullptr;
  if (!value) return kPackageSumDiffers;
  uint32_t recorded = static_cast<uint32_t>(value[0]) | (static_cast<uint32_t>(value[1]) << 8) |
                      (static_cast<uint32_t>(value[2]) << 16) |
                      (static_cast<uint32_t>(value[3]) << 24);
  archive->release(index);
  // The fetch has read the stored range, so it lies inside the resource.
  const ResourceReader& reader = *archive->reader;
  uint32_t start = archive->dataBase + record.dataOffset;
  uint32_t after = start + record.packedSize;
  uint32_t sum = SumInSteps(SumInSteps(1, reader.data, start, between), reader.data + after,
                            reader.size - after, between);
  return sum == recorded ? kPackageSumMatches : kPackageSumDiffers;
}
