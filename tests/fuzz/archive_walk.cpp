// The package reader over resource bytes: open, every lookup the installer
// makes, fetch twice and release three times per record, the chunks of
// every file entry, lookups by name, the checksum as "Next" checks it,
// close. Properties checked besides the
// sanitizers: a second fetch yields the same payload, a payload's bytes are
// all readable, a record without data yields itself, and after close no
// block of the package heap is left.
#include "archive_walk.h"

#include <string.h>

#include "fuzz_support.h"
#include "package/entries.h"
#include "package/entry_text.h"
#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "package/package_sum.h"

namespace {

// Records and chunks visited per input: a directory of millions of records
// is valid, but walking it all would only slow the search down.
const int32_t kMaxRecords = 64;
const uint32_t kMaxChunks = 16;

const EntryTag kTags[] = {kTagAppName, kTagSum,    kTagDefaultDir, kTagPicture,
                          kTagCopy,    kTagGroupLink, kTagDeskLink, kTagRoot,
                          kTagValue,   kTagDelDir, kTagDelFile,    kTagRun,
                          kTagChecksum};
const char* const kPictureNames[] = {NEP_PICTURE_TITLE, NEP_PICTURE_SIDE, NEP_PICTURE_LOGO,
                                     NEP_PICTURE_PROGRESS, NEP_PICTURE_DONE};

void FetchChunks(PackageArchive* archive, const uint8_t* payload, uint32_t size) {
  FileEntry entry;
  if (ParseFileEntry(payload, size, &entry) != kEntryOk) return;
  TouchText(entry.fileName);
  for (uint32_t c = 0; c < entry.chunkCount && c < kMaxChunks; ++c) {
    ChunkRecord chunk = FileEntryChunk(entry, c);
    uint8_t* bytes = archive->fetchChunk(chunk.dataOffset, chunk.unpackedSize, chunk.packedSize);
    if (!bytes) continue;
    TouchBytes(bytes, chunk.unpackedSize);
    PackageFree(bytes);
  }
}

void VisitRecord(PackageArchive* archive, int32_t i) {
  const DirectoryRecord& record = archive->records[i];
  const uint8_t* payload = archive->fetch(i);
  if (!payload) return;
  uint32_t size = EntryPayloadSize(archive, i);
  if (record.dataOffset == 0) {
    FUZZ_CHECK(payload == reinterpret_cast<const uint8_t*>(&record));
  }
  TouchBytes(payload, size);
  const uint8_t* again = archive->fetch(i);
  FUZZ_CHECK(again == payload);
  if (record.tag == kTagCopy) FetchChunks(archive, payload, size);
  archive->release(i);
  archive->release(i);
  archive->release(i);  // once more than fetched: changes nothing
}

void WalkTags(PackageArchive* archive) {
  for (EntryTag tag : kTags) {
    int visited = 0;
    for (int32_t i = archive->findTag(tag, 0, -1); i != -1 && visited < kMaxRecords;
         i = archive->findTag(tag, i + 1, -1), ++visited) {
      FUZZ_CHECK(archive->records[i].tag == tag);
    }
  }
  // The registry step's bounded walk: values between the first two keys.
  int32_t root = archive->findTag(kTagRoot, 0, -1);
  if (root != -1) {
    int32_t next = archive->findTag(kTagRoot, root + 1, -1);
    int32_t value = archive->findTag(kTagValue, root + 1, next);
    FUZZ_CHECK(value == -1 || next == -1 || value < next);
  }
}

}  // namespace

void WalkPackage(const uint8_t* data, size_t size) {
  UseCountingPackageHeap();
  if (size > 0xFFFFFFFFu) return;
  PackageArchive* archive = PackageArchive::openMemory(data, uint32_t(size));
  if (!archive) {
    FUZZ_CHECK(LivePackageBlocks() == 0);
    return;
  }
  WalkTags(archive);
  // First, as the installer checks it before its run: it reads only inside
  // the resource (the sanitizers).
  // The sum is the last record's, or none.
  PackageSum sum = CheckPackageSum(archive, nullptr);
  uint32_t records = archive->recordCount;
  bool last = records > 0 && archive->records[records - 1].tag == kTagChecksum;
  FUZZ_CHECK((sum == kPackageWithoutSum) == !last);
  int32_t count = int32_t(archive->recordCount);
  for (int32_t i = 0; i < count && i < kMaxRecords; ++i) VisitRecord(archive, i);

  // Held payloads are freed by close whatever their counts.
  for (const char* name : kPictureNames) {
    const uint8_t* picture = archive->fetchByName(name);
    if (picture) TouchBytes(picture, EntryPayloadSize(archive, archive->findName(name)));
  }
  char appName[80];
  int32_t app = archive->findTag(kTagAppName, 0, -1);
  if (app != -1 && CopyEntryText(archive, app, appName, sizeof appName) == kEntryTextOk) {
    TouchText(appName);
  }
  PackageArchive::Destroy(archive);
  FUZZ_CHECK(LivePackageBlocks() == 0);
}
