// Helpers of the native tests: an allocator that counts live blocks and
// can refuse the Nth request, a builder for package bytes laid out by
// hand, and a fresh folder for each test. The helpers that the Windows
// tests share too are in tests/support.
#ifndef NEP_TESTS_UNIT_TEST_SUPPORT_H
#define NEP_TESTS_UNIT_TEST_SUPPORT_H

#include <stdint.h>

#include <string>
#include <vector>

#include "package/format.h"
#include "support/files.h"
#include "support/pe_image.h"
#include "support/samples.h"

// While alive, every package allocation goes through this counter.
class CountingAllocator {
 public:
  CountingAllocator();
  ~CountingAllocator();
  // Refuse the request numbered `n` (0-based, counted from now) and every
  // later one; -1 refuses nothing.
  void failFrom(long n);
  long live() const;       // blocks allocated and not yet freed
  long requests() const;   // allocations asked for since construction
};

// Package bytes built field by field, so tests can place data anywhere and
// damage any part.
struct HandPackage {
  ArchiveHeader header{};
  std::vector<DirectoryRecord> records;
  std::vector<uint8_t> bytes;  // the whole resource, header at 0

  HandPackage();
  // Appends bytes to the resource and returns their absolute position.
  uint32_t append(const void* data, size_t size);
  uint32_t append(const std::vector<uint8_t>& data) { return append(data.data(), data.size()); }
  // Adds a record for stored bytes at absolute `position` (dataBase is
  // subtracted) and returns its index.
  int addRecord(EntryTag tag, const char* name, uint32_t position, uint32_t unpackedSize,
                uint32_t packedSize);
  // Appends the packed directory and writes the header; returns the bytes.
  const std::vector<uint8_t>& finish();
};

std::vector<uint8_t> Packed(const std::vector<uint8_t>& bytes);
std::vector<uint8_t> Bytes(const std::string& text);
// A fresh directory below the test temp folder.
std::string TempDir(const std::string& name);

// The shared helpers of tests/support, by their short names here.
using nep_test::FileBytes;
using nep_test::FileText;
using nep_test::MinimalPeImage;
using nep_test::ReadFileBytes;
using nep_test::SampleBytes;
using nep_test::WriteFileBytes;

#endif
