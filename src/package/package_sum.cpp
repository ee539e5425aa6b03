/*
 * Checks a package against the Adler-32 recorded in its last directory record, and joins sums of
 * adjacent byte runs for the writer. CheckPackageSum sums the bytes before the recorded value and
 * then those after it, carrying one running sum across the gap.
 */
#include "package/package_sum.h"

#include <libdeflate.h>

#include "package/format.h"
#include "package/le_bytes.h"
#include "package/package_archive.h"

uint32_t PackageAdler32(uint32_t adler, const void* bytes, size_t size) {
  return libdeflate_adler32(adler, bytes, size);
}

// Joining "a" (both halves 98) and "b" (both halves 99, length 1) gives a low half of 98 + 99 - 1
// = 196 and a high half of 98 + 99 + 98 - 1 = 294, the sum of "ab".
uint32_t CombineAdler32(uint32_t first, uint32_t second, uint64_t secondLength) {
  const uint32_t kBase = 65521;  // the largest prime below 2^16
  uint32_t rem = static_cast<uint32_t>(secondLength % kBase);
  uint32_t sum1 = first & 0xFFFF;
  uint32_t sum2 = (rem * sum1) % kBase;
  sum1 += (second & 0xFFFF) + kBase - 1;
  // Adding kBase before taking `rem` away keeps the unsigned value from going below zero; the
  // total stays under 4 * kBase, so the two subtractions below reduce it fully.
  sum2 += ((first >> 16) & 0xFFFF) + ((second >> 16) & 0xFFFF) + kBase - rem;
  if (sum1 >= kBase) sum1 -= kBase;
  if (sum1 >= kBase) sum1 -= kBase;
  if (sum2 >= kBase * 2) sum2 -= kBase * 2;
  if (sum2 >= kBase) sum2 -= kBase;
  return sum1 | (sum2 << 16);
}

namespace {

// Not inlined: the stub has it once for both of its calls.
__attribute__((noinline)) uint32_t SumInSteps(uint32_t sum, const uint8_t* bytes, uint32_t size,
                                              SumStepDone between) {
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
  uint32_t count = archive->recordCount;
  if (count == 0 || archive->records[count - 1].tag != kTagChecksum) return kPackageWithoutSum;
  const DirectoryRecord& record = archive->records[count - 1];
  const ResourceReader& reader = *archive->reader;
  uint32_t start = archive->dataBase + record.dataOffset + kChecksumValueAt;
  // view() keeps the range inside the resource.
  const uint8_t* stored =
      record.dataOffset != 0 && record.unpackedSize == kChecksumPayloadSize &&
              record.packedSize == kChecksumStoredSize
          ? archive->reader->view(kChecksumHole, start)
          : nullptr;
  if (!stored) return kPackageSumDiffers;
  uint32_t recorded = Get32(stored);
  uint32_t after = start + kChecksumHole;
  // The inner call runs first and its result seeds the outer one, so both ranges count as one run.
  uint32_t sum = SumInSteps(SumInSteps(1, reader.data, start, between), reader.data + after,
                            reader.size - after, between);
  return sum == recorded ? kPackageSumMatches : kPackageSumDiffers;
}
