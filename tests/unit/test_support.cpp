/*
 * Swaps the package allocator for one that counts blocks and can refuse requests, builds package
 * bytes by hand, and gives tests empty folders. The allocator callbacks take no context, so their
 * counts live in file-level variables that CountingAllocator sets and reads. A HandPackage is
 * filled in order: append the data, addRecord with the returned position, then finish, which packs
 * the records and writes the header.
 */
#include "test_support.h"

#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <cstdio>
#include <filesystem>
#include <unistd.h>

#include "package/package_alloc.h"
#include "package/package_writer.h"

namespace {

long g_live = 0;
long g_requests = 0;
// An absolute request number, not a countdown; -1 turns refusal off.
long g_failFrom = -1;
// There is one slot for the allocator to restore, so only one CountingAllocator may be alive at a
// time.
PackageAllocator g_previous;

void* CountedAllocate(size_t size) {
  long n = g_requests++;
  // A refused request has already been counted as a request but adds no live block.
  if (g_failFrom >= 0 && n >= g_failFrom) return nullptr;
  void* block = malloc(size);
  if (block) ++g_live;
  return block;
}

void CountedRelease(void* block) {
  --g_live;
  free(block);
}

}  // namespace

CountingAllocator::CountingAllocator() {
  g_live = 0;
  g_requests = 0;
  g_failFrom = -1;
  PackageAllocator counted = {CountedAllocate, CountedRelease};
  g_previous = SetPackageAllocator(&counted);
}

CountingAllocator::~CountingAllocator() { SetPackageAllocator(&g_previous); }

// After 5 requests, failFrom(2) stores 7: two more succeed, and the one numbered 7 and those after
// it are refused.
void CountingAllocator::failFrom(long n) { g_failFrom = n < 0 ? -1 : g_requests + n; }
long CountingAllocator::live() const { return g_live; }
long CountingAllocator::requests() const { return g_requests; }

HandPackage::HandPackage() {
  header.packageTag = NEP_PACKAGE_TAG;
  bytes.resize(sizeof(ArchiveHeader));
}

uint32_t HandPackage::append(const void* data, size_t size) {
  uint32_t position = uint32_t(bytes.size());
  const uint8_t* p = static_cast<const uint8_t*>(data);
  bytes.insert(bytes.end(), p, p + size);
  return position;
}

int HandPackage::addRecord(EntryTag tag, const char* name, uint32_t position,
                           uint32_t unpackedSize, uint32_t packedSize) {
  DirectoryRecord record;
  memset(&record, 0, sizeof(record));
  record.tag = tag;
  // Set header.dataBase before adding records, since later changes do not reach offsets already
  // computed. Position 0 stays 0 instead of wrapping below the base.
  record.dataOffset = position ? position - header.dataBase : 0;
  record.unpackedSize = unpackedSize;
  record.packedSize = packedSize;
  record.index = uint32_t(records.size());
  // The record was zeroed, so a name cut to fit still ends in a zero.
  strncpy(record.name, name, sizeof(record.name) - 1);
  records.push_back(record);
  return int(records.size()) - 1;
}

const std::vector<uint8_t>& HandPackage::finish() {
  std::vector<uint8_t> table(records.size() * sizeof(DirectoryRecord));
  if (!table.empty()) memcpy(table.data(), records.data(), table.size());
  std::vector<uint8_t> directory = Packed(table);
  // The header's directory fields are known only now, so it is copied over its reserved space
  // last.
  header.directoryOffset = append(directory);
  header.directorySize = uint32_t(directory.size());
  header.recordCount = uint32_t(records.size());
  memcpy(bytes.data(), &header, sizeof(header));
  return bytes;
}

// zlib's own deflate at its best level, whatever the writer uses: a hand-
// made package needs a real stream even for a few bytes, which the
// writer's deflate may store instead.
std::vector<uint8_t> Packed(const std::vector<uint8_t>& bytes) {
  uLongf length = compressBound(uLong(bytes.size()));
  std::vector<uint8_t> packed(length);
  if (compress2(packed.data(), &length, bytes.data(), uLong(bytes.size()), Z_BEST_COMPRESSION) !=
      Z_OK) {
    abort();
  }
  packed.resize(length);
  return packed;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

namespace {

std::string& TempRoot() {
  static std::string root;
  return root;
}

// The process's temp folder goes with the process.
void RemoveTempRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(TempRoot(), ignored);
}

}  // namespace

std::string TempDir(const std::string& name) {
  std::string& root = TempRoot();
  if (root.empty()) {
    const char* base = getenv("TMPDIR");
    root = std::string(base && *base ? base : "/tmp") + "/nep-unit-" + std::to_string(getpid());
    // Registered after TempRoot's string was constructed, so the handler runs before that string
    // is destroyed.
    atexit(RemoveTempRoot);
  }
  mkdir(root.c_str(), 0700);
  // Process ids come round again: a folder of this name may hold what a
  // test of an earlier process left, and a test starts from an empty one.
  std::string dir = root + "/" + name;
  std::error_code ignored;
  std::filesystem::remove_all(dir, ignored);
  mkdir(dir.c_str(), 0700);
  return dir;
}
