// Helpers shared by the fuzz targets: a property check that stops the run,
// a read of every byte of a range (so that the sanitizer sees an overread
// at once), a counting package heap, and a one-entry package built around
// arbitrary payload bytes, so that the parsers run behind the real reader.
#ifndef NEP_TESTS_FUZZ_FUZZ_SUPPORT_H
#define NEP_TESTS_FUZZ_FUZZ_SUPPORT_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "package/format.h"

// A broken property is a finding: stop with a crash libFuzzer reports.
#define FUZZ_CHECK(condition) \
  do {                        \
    if (!(condition)) __builtin_trap(); \
  } while (0)

// Reads every byte of [bytes, bytes + size).
void TouchBytes(const void* bytes, size_t size);

// Reads a text up to its terminator; yields its length.
size_t TouchText(const char* text);

// Installs a package heap that counts its live blocks (once per process).
void UseCountingPackageHeap();
long LivePackageBlocks();

// `size` bytes as one zlib stream of stored deflate blocks: valid for
// uncompress, and far cheaper to make per input than packing.
std::vector<uint8_t> StoredStream(const uint8_t* bytes, size_t size);

// A package whose only record has `tag` and the raw payload `payload`
// (stored raw, packedSize == unpackedSize), followed by a "SumC" record.
std::vector<uint8_t> OneEntryPackage(EntryTag tag, const uint8_t* payload, uint32_t size);

// A package from an input that holds its directory records unpacked at
// directoryOffset (directorySize bytes): the records are packed in place
// (a stored-block stream) and directorySize set to match. Unless bit 0 of
// the header's first byte is set, recordCount is set to the number of
// whole records given, so that most inputs open. False for inputs too
// short or whose directory range does not fit.
bool PackageFromLayout(const uint8_t* data, size_t size, std::vector<uint8_t>* package);

#endif
