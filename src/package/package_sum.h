// The package's checksum: one entry ("ChkS") that lets the installer find
// a changed byte anywhere before it writes anything. The design's
// installers look entries up by tag and never ask for this one, so they
// read such a package exactly as before.
//
// What it covers: every byte of the resource, in order, except the
// checksum entry's own stored bytes: the header, the data area before and
// after that entry (every entry's and every chunk's stored bytes), the
// directory stream and anything after it. Its value is the Adler-32 of
// those bytes (RFC 1950, starting at 1), computed by libdeflate's
// adler32, the stub's fastest sum (docs/benchmarks.md).
//
// Its layout: a record of tag "ChkS", label "Checksum", whose payload is
// the four bytes of that value, little-endian, stored as a zlib stream of
// one stored block: kChecksumStoredSize bytes whatever the value, so that
// its place and length, which the directory records, never depend on the
// value the directory helps to make. nep-pack writes it as the last
// record, its stored bytes the last of the data area, right before the
// directory stream.
#ifndef NEP_PACKAGE_PACKAGE_SUM_H
#define NEP_PACKAGE_PACKAGE_SUM_H

#include <stddef.h>
#include <stdint.h>

struct PackageArchive;

enum {
  kChecksumPayloadSize = 4,
  // zlib header 2, stored block header 5, the 4 bytes, Adler-32 4.
  kChecksumStoredSize = 15,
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

// Checks the first "ChkS" record of `archive` against the bytes of its
// resource. The bytes are summed kSumStep at a time, and `between` (may be
// none) is called after each step: a package of gigabytes on a slow disk
// takes seconds, and the installer's window must keep answering.
enum { kSumStep = 16 << 20 };
typedef void (*SumStepDone)();
PackageSum CheckPackageSum(PackageArchive* archive, SumStepDone between);

#endif
