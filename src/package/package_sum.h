// The package's checksum: one entry ("ChkS") that lets the installer find
// a changed byte anywhere before it writes anything. The design's
// installers look entries up by tag and never ask for this one, so they
// read such a package exactly as before.
//
// Its layout: the last record of the directory, tag "ChkS", label
// "Checksum", whose payload is the four bytes of the sum, little-endian,
// stored as a zlib stream of one stored block, always these 15 bytes:
//   0  7  78 DA 01 04 00 FB FF   zlib header, block header of 4 bytes
//   7  4  the sum                the payload
//  11  4  Adler-32 of the sum    the stream's own check, big-endian
// so that its place and length, which the directory records, never
// depend on the sum the directory is part of. nep-pack writes its stored
// bytes last in the data area, right before the directory stream.
//
// What the sum covers: every byte of the resource, in order, except the
// eight bytes of the entry that hold the sum and its stream's check: the
// header, the data area (every entry's and every chunk's stored bytes,
// the entry's first seven bytes too), the directory stream and anything
// after it. Its value is the Adler-32 of those bytes (RFC 1950, starting
// at 1), computed by libdeflate's adler32, the stub's fastest sum
// (docs/benchmarks.md).
#ifndef NEP_PACKAGE_PACKAGE_SUM_H
#define NEP_PACKAGE_PACKAGE_SUM_H

#include <stddef.h>
#include <stdint.h>

struct PackageArchive;

enum {
  kChecksumPayloadSize = 4,
  kChecksumStoredSize = 15,  // zlib header 2, block header 5, the 4 bytes, Adler-32 4
  kChecksumValueAt = 7,      // where the sum stands in the stored bytes
  kChecksumHole = 8,         // the bytes it leaves out: the sum and its stream's check
};

// Adler-32 of `size` bytes, continuing from `adler` (1 to start).
uint32_t PackageAdler32(uint32_t adler, const void* bytes, size_t size);
// The Adler-32 of two runs of bytes one after the other, from the sum of
// each and the length of the second (zlib's adler32_combine, for lengths
// beyond 32 bits too): the writer sums the header, which it writes last,
// before the bytes that follow it.
uint32_t CombineAdler32(uint32_t first, uint32_t second, uint64_t secondLength);

enum PackageSum {
  kPackageWithoutSum,  // no "ChkS" record: read as every package was before
  kPackageSumMatches,
  kPackageSumDiffers,  // a changed byte, or a checksum entry that cannot be read
};

// Checks the package's last record, when its tag is "ChkS", against the
// bytes of its resource. A checksum record of another layout (no stored
// bytes, another size) holds no sum: kPackageSumDiffers. The bytes are
// summed kSumStep at a time, and `between` (may be none) is called after
// each step: a package of gigabytes on a slow disk takes seconds, and the
// installer's window must keep answering meanwhile.
enum { kSumStep = 16 << 20 };
typedef void (*SumStepDone)();
PackageSum CheckPackageSum(PackageArchive* archive, SumStepDone between);

#endif
