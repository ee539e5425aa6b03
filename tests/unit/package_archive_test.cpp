// The package reader over hand-laid byte fixtures: where each piece is
// found, the stored-versus-packed rule, the sticky failure of the reader,
// the payload cache with its counts, and that nothing is left allocated.
#include <string.h>

#include <gtest/gtest.h>

#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "test_support.h"

namespace {

// Owns an opened archive for the length of a test. Just the pointer to the bytes is passed on, so
// they must outlive this object. `archive` is null when opening fails, which is why the tests
// check it before using the arrow.
struct Opened {
  PackageArchive* archive = nullptr;
  explicit Opened(const std::vector<uint8_t>& bytes)
      : archive(PackageArchive::openMemory(bytes.data(), uint32_t(bytes.size()))) {}
  ~Opened() { PackageArchive::Destroy(archive); }
  PackageArchive* operator->() { return archive; }
};

// Fetches, copies and releases, so the record's count ends where it began. A failed fetch gives an
// empty vector, which differs from the non-empty payloads the tests expect.
std::vector<uint8_t> PayloadOf(PackageArchive* archive, int index) {
  const uint8_t* p = archive->fetch(index);
  if (!p) return {};
  // The copy must come before the release, because the last release frees the block.
  std::vector<uint8_t> out(p, p + archive->records[index].unpackedSize);
  archive->release(index);
  return out;
}

// A package of two raw entries and one packed entry, plus a "SumC" record.
struct SmallPackage {
  // The records stand at positions 0, 1 and 2 in the order they are added. `hand` stays open to
  // the tests, which change its header or add records before they call finish().
  HandPackage hand;
  std::vector<uint8_t> first = Bytes("first entry");
  std::vector<uint8_t> second = SampleBytes(3000, 7, true);
  int firstIndex, secondIndex, totalIndex;
  SmallPackage() {
    uint32_t p = hand.append(first);
    // Equal sizes mark the entry as raw.
    firstIndex = hand.addRecord(kTagAppName, "Application", p, uint32_t(first.size()),
                                uint32_t(first.size()));
    std::vector<uint8_t> packed = Packed(second);
    p = hand.append(packed);
    // The sizes differ, which is what tells the reader to unpack this entry.
    secondIndex = hand.addRecord(kTagCopy, "Copy", p, uint32_t(second.size()),
                                 uint32_t(packed.size()));
    // Offset 0 means that the record has no data of its own; its size fields carry the number
    // instead.
    totalIndex = hand.addRecord(kTagSum, "Copy", 0, 123456, 123456);
  }
};

TEST(PackageArchiveOpen, ReadsHeaderAndDirectory) {
  SmallPackage small;
  memcpy(small.hand.header.packageName, "demo", 4);
  small.hand.header.reservedWord = 7;
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->recordCount, 3u);
  // Compared as four bytes, so the test does not depend on a terminator after the tag.
  EXPECT_EQ(memcmp(archive->packageTag, "1cra", 4), 0);
  EXPECT_STREQ(archive->packageName, "demo");
  EXPECT_EQ(archive->reservedWord, 7u);
  EXPECT_EQ(archive->dataBase, 0u);
  EXPECT_EQ(PayloadOf(archive.archive, small.firstIndex), small.first);
  EXPECT_EQ(PayloadOf(archive.archive, small.secondIndex), small.second);
}

TEST(PackageArchiveOpen, IgnoresRunTimeBytesOfTheFileRecords) {
  SmallPackage small;
  // If the reader took these two fields from the file, the first fetch would hand out a wild
  // pointer as a cached payload. Its own state is kept in `slots`, which must start out empty.
  small.hand.records[small.firstIndex].cachedData = 0xDEADBEEF;
  small.hand.records[small.firstIndex].refCount = 5;
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->slots[small.firstIndex].payload, nullptr);
  EXPECT_EQ(archive->slots[small.firstIndex].count, 0);
  EXPECT_EQ(PayloadOf(archive.archive, small.firstIndex), small.first);
}

// Ways a resource can fail to open; each must yield none and hold nothing.
enum class Damage {
  kShorterThanHeader,
  kDirectoryStartsPastEnd,
  kDirectoryRunsPastEnd,
  kDirectoryStreamDamaged,
  kDirectoryOneRecordShort,
  kDirectoryOneRecordLong,
  kDirectoryRaw,
  kRecordCountOverflows,
  kEmptyResource,
};

class PackageArchiveUnopenable : public ::testing::TestWithParam<Damage> {};

// Builds a good package, damages it in one way, and expects the open to give null with each block
// it took given back.
TEST_P(PackageArchiveUnopenable, YieldsNoneAndHoldsNothing) {
  SmallPackage small;
  std::vector<uint8_t> bytes = small.hand.finish();
  // Points into the storage of `bytes`, so it is valid just until that vector is resized or grows.
  ArchiveHeader& header = *reinterpret_cast<ArchiveHeader*>(bytes.data());
  switch (GetParam()) {
    // One byte less than the 52 bytes of the header.
    case Damage::kShorterThanHeader: bytes.resize(51); break;
    case Damage::kDirectoryStartsPastEnd: header.directoryOffset = uint32_t(bytes.size()) + 1; break;
    case Damage::kDirectoryRunsPastEnd: header.directorySize += 1; break;
    case Damage::kDirectoryStreamDamaged: bytes[header.directoryOffset + 5] ^= 0x55; break;
    // The unpacked directory must match the record count exactly. One more record asks for 44
    // bytes that the stream does not have; one fewer, in the next case, leaves 44 bytes over.
    case Damage::kDirectoryOneRecordShort: header.recordCount += 1; break;
    case Damage::kDirectoryOneRecordLong: header.recordCount -= 1; break;
    case Damage::kDirectoryRaw: {
      // The directory is always packed, even when its bytes are stored as is.
      std::vector<uint8_t> table(small.hand.records.size() * sizeof(DirectoryRecord));
      memcpy(table.data(), small.hand.records.data(), table.size());
      // The bare table is appended behind everything else, so the offset and size must be set to
      // describe that new place. Size and unpacked size are then equal, which would mean raw for
      // an entry but must not for the directory.
      header.directoryOffset = uint32_t(bytes.size());
      header.directorySize = uint32_t(table.size());
      uint8_t* copy = reinterpret_cast<uint8_t*>(&header);
      // The insert may move the vector's storage and leave `header` dangling, so the edited header
      // is saved first and written back by address afterwards.
      std::vector<uint8_t> saved(copy, copy + sizeof(header));
      bytes.insert(bytes.end(), table.begin(), table.end());
      memcpy(bytes.data(), saved.data(), saved.size());
      break;
    }
    // The product is 8,589,934,628, which wraps to 36 in 32 bits, less than one record. A check on
    // the wrapped value would accept a tiny table for a huge count.
    case Damage::kRecordCountOverflows: header.recordCount = 0x0BA2E8BB; break;  // * 44 > 2^32
    case Damage::kEmptyResource: bytes.clear(); break;
  }
  // In place before the open, so the blocks taken while opening are counted.
  CountingAllocator counter;
  std::vector<uint8_t> copy = bytes;  // the header reference is not used past here
  EXPECT_EQ(PackageArchive::openMemory(copy.data(), uint32_t(copy.size())), nullptr);
  EXPECT_EQ(counter.live(), 0);
}

// A new Damage value is tested just when it is added to this list as well.
INSTANTIATE_TEST_SUITE_P(
    Damages, PackageArchiveUnopenable,
    ::testing::Values(Damage::kShorterThanHeader, Damage::kDirectoryStartsPastEnd,
                      Damage::kDirectoryRunsPastEnd, Damage::kDirectoryStreamDamaged,
                      Damage::kDirectoryOneRecordShort, Damage::kDirectoryOneRecordLong,
                      Damage::kDirectoryRaw, Damage::kRecordCountOverflows,
                      Damage::kEmptyResource));

TEST(PackageArchiveOpen, MissingResourceYieldsNone) {
  CountingAllocator counter;
  EXPECT_EQ(PackageArchive::openMemory(nullptr, 0), nullptr);
  EXPECT_EQ(counter.live(), 0);
}

// First counts the allocations of a successful open, then repeats the open once for each of them
// with that one failing. If the open needs three, n runs through 0, 1 and 2, so each step has to
// undo the ones before it.
TEST(PackageArchiveOpen, EveryAllocationFailureYieldsNoneAndHoldsNothing) {
  SmallPackage small;
  std::vector<uint8_t> bytes = small.hand.finish();
  long needed;
  {
    // The counter is declared before the archive, so the archive is destroyed first, while the
    // counter is still there.
    CountingAllocator counter;
    Opened archive(bytes);
    ASSERT_NE(archive.archive, nullptr);
    needed = counter.requests();
  }
  for (long n = 0; n < needed; ++n) {
    CountingAllocator counter;
    // Request n and those after it fail, counted from 0.
    counter.failFrom(n);
    EXPECT_EQ(PackageArchive::openMemory(bytes.data(), uint32_t(bytes.size())), nullptr)
        << "allocation " << n;
    EXPECT_EQ(counter.live(), 0) << "allocation " << n;
  }
}

TEST(PackageArchiveOpen, ZeroRecordsOpensAndFindsNothing) {
  HandPackage hand;
  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->recordCount, 0u);
  EXPECT_EQ(archive->findTag(kTagAppName, 0, -1), -1);
  EXPECT_EQ(archive->findName("title"), -1);
  // With no records, even position 0 is out of range.
  EXPECT_EQ(archive->fetch(0), nullptr);
}

// Recorded offsets are relative to dataBase, and the reader adds it back. The directory offset is
// taken as it stands.
TEST(PackageArchiveFetch, DataBaseShiftsEntriesButNotTheDirectory) {
  HandPackage hand;
  // Must be set before addRecord, which subtracts it from the position it is given.
  hand.header.dataBase = 1000;
  std::vector<uint8_t> gap(1000, 0xEE);
  // Pushes the text past the base, so that p - 1000 is a small positive offset: 52 + 1000 - 1000 =
  // 52.
  hand.append(gap);
  std::vector<uint8_t> text = Bytes("shifted");
  uint32_t p = hand.append(text);
  int i = hand.addRecord(kTagAppName, "Application", p, 7, 7);
  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->records[i].dataOffset, p - 1000);
  EXPECT_EQ(PayloadOf(archive.archive, i), text);
}

TEST(PackageArchiveFetch, OffsetsWrapAroundModulo32Bits) {
  HandPackage hand;
  // This base equals -16 modulo 2^32. Text at position 52 is recorded as 68, and adding the base
  // wraps back to 52, so the reader must add in 32 bits and must not refuse the carry.
  hand.header.dataBase = 0xFFFFFFF0u;
  std::vector<uint8_t> text = Bytes("wrapped");
  uint32_t p = hand.append(text);
  int i = hand.addRecord(kTagAppName, "Application", p, 7, 7);
  EXPECT_EQ(hand.records[i].dataOffset, p + 16);
  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(PayloadOf(archive.archive, i), text);
}

TEST(PackageArchiveFetch, StoredAndPackedRule) {
  HandPackage hand;
  std::vector<uint8_t> payload = SampleBytes(4000, 3, true);
  // The same stream serves several records below, which differ in the sizes they claim.
  std::vector<uint8_t> stream = Packed(payload);
  // Equal sizes: raw, even though the bytes are a valid zlib stream.
  uint32_t p = hand.append(stream);
  int rawStream = hand.addRecord(kTagCopy, "a", p, uint32_t(stream.size()), uint32_t(stream.size()));
  // One byte smaller than its payload: unpacked.
  std::vector<uint8_t> nearly = SampleBytes(300, 9, false);
  std::vector<uint8_t> nearlyPacked = Packed(nearly);
  p = hand.append(nearlyPacked);
  // What counts is that the two sizes differ, not which is larger: a stream longer than its
  // payload is unpacked too.
  int packedLarger = hand.addRecord(kTagCopy, "b", p, uint32_t(nearly.size()),
                                    uint32_t(nearlyPacked.size()));
  // Bytes after a complete stream within packedSize do no harm.
  std::vector<uint8_t> trailing = stream;
  trailing.insert(trailing.end(), {1, 2, 3, 4, 5});
  p = hand.append(trailing);
  int withTrailing = hand.addRecord(kTagCopy, "c", p, uint32_t(payload.size()),
                                    uint32_t(trailing.size()));
  // A stream one byte short of, or one byte beyond, the recorded size fails.
  p = hand.append(stream);
  // The two records share one good stream of 4000 bytes unpacked but claim 4001 and 3999, so the
  // recorded size must be met exactly.
  int tooShort = hand.addRecord(kTagCopy, "d", p, uint32_t(payload.size() + 1), uint32_t(stream.size()));
  int tooLong = hand.addRecord(kTagCopy, "e", p, uint32_t(payload.size() - 1), uint32_t(stream.size()));
  // A stream cut by one byte fails.
  int truncated = hand.addRecord(kTagCopy, "f", p, uint32_t(payload.size()), uint32_t(stream.size() - 1));
  // A damaged stream fails.
  std::vector<uint8_t> damaged = stream;
  // The last four bytes of a zlib stream are its checksum. All the data still unpacks, so just the
  // comparison at the end can catch this.
  damaged[damaged.size() - 2] ^= 0xFF;  // inside the Adler-32 trailer
  p = hand.append(damaged);
  int badChecksum = hand.addRecord(kTagCopy, "g", p, uint32_t(payload.size()), uint32_t(damaged.size()));

  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(PayloadOf(archive.archive, rawStream), stream);
  EXPECT_EQ(PayloadOf(archive.archive, withTrailing), payload);
  // Were the sizes equal by chance, the record would count as raw and yield the stream itself, so
  // the check is left out then.
  if (nearlyPacked.size() != nearly.size()) {
    EXPECT_EQ(PayloadOf(archive.archive, packedLarger), nearly);
  }
  // A failed fetch must not leave a count or a block behind, or a later fetch would take the slot
  // for a cached payload.
  for (int bad : {tooShort, tooLong, truncated, badChecksum}) {
    EXPECT_EQ(archive->fetch(bad), nullptr) << archive->records[bad].name;
    EXPECT_EQ(archive->slots[bad].count, 0);
    EXPECT_EQ(archive->slots[bad].payload, nullptr);
  }
  // Those failures leave the reader usable.
  EXPECT_EQ(archive->reader->failed, 0);
  EXPECT_EQ(PayloadOf(archive.archive, withTrailing), payload);
}

TEST(PackageArchiveFetch, OneByteShortOfItsPayloadIsUnpacked) {
  // Stored bytes one shorter than the payload: they are taken as a stream.
  HandPackage hand;
  // Twenty equal letters pack to fewer than 19 bytes, so the resize below adds zeros and does not
  // cut the stream.
  std::vector<uint8_t> payload = Bytes("xxxxxxxxxxxxxxxxxxxx");
  std::vector<uint8_t> stream = Packed(payload);
  std::vector<uint8_t> padded = stream;
  padded.resize(payload.size() - 1, 0);
  uint32_t p = hand.append(padded);
  // 19 stored bytes against 20 unpacked: any difference in size, even of one, means packed.
  int i = hand.addRecord(kTagCopy, "p", p, uint32_t(payload.size()), uint32_t(padded.size()));
  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(PayloadOf(archive.archive, i), payload);
}

// For records with offset 0, fetch hands out the address of the record itself. Nothing is
// allocated or counted, so extra releases change nothing and later fetches still succeed.
TEST(PackageArchiveFetch, RecordsWithoutDataYieldThemselves) {
  SmallPackage small;
  int other = small.hand.addRecord(kTagDelDir, "x", 0, 9, 9);
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  // Created after the open, so it counts just what the fetches request.
  CountingAllocator counter;
  for (int i : {small.totalIndex, other}) {
    const uint8_t* bytes = archive->fetch(i);
    ASSERT_EQ(bytes, reinterpret_cast<const uint8_t*>(&archive->records[i]));
    archive->release(i);
    archive->release(i);
    EXPECT_EQ(archive->slots[i].count, 0);
    EXPECT_EQ(archive->fetch(i), bytes);
  }
  uint32_t total;
  // The number is read through the fetched bytes, eight bytes into the record, just as a caller
  // would read it.
  memcpy(&total, archive->fetch(small.totalIndex) + 8, 4);
  EXPECT_EQ(total, 123456u);
  EXPECT_EQ(counter.requests(), 0);
}

// Follows one entry through its cache slot: the first fetch allocates, the second just raises the
// count, and the block goes when the count returns to 0. From then on the pointer in `first` is
// dangling and serves just for comparison.
TEST(PackageArchiveFetch, CountsFetchesAndFreesOnTheLastRelease) {
  SmallPackage small;
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  CountingAllocator counter;
  int i = small.secondIndex;
  const uint8_t* first = archive->fetch(i);
  ASSERT_NE(first, nullptr);
  long afterFirst = counter.requests();
  EXPECT_EQ(archive->fetch(i), first);
  EXPECT_EQ(archive->slots[i].count, 2);
  EXPECT_EQ(counter.requests(), afterFirst);  // a cached fetch only counts
  archive->release(i);
  EXPECT_EQ(archive->slots[i].count, 1);
  EXPECT_EQ(archive->slots[i].payload, first);
  archive->release(i);
  EXPECT_EQ(archive->slots[i].count, 0);
  EXPECT_EQ(archive->slots[i].payload, nullptr);
  EXPECT_EQ(counter.live(), 0);
  // Released too often, or never fetched: nothing changes.
  archive->release(i);
  // Without a stop at zero the count would turn negative, and the next fetch would no longer bring
  // it to 1.
  archive->release(small.firstIndex);
  EXPECT_EQ(archive->slots[i].count, 0);
  EXPECT_EQ(archive->slots[small.firstIndex].count, 0);
  // A later fetch reads and unpacks again, into a new block.
  ASSERT_NE(archive->fetch(i), nullptr);
  // More requests than after the first fetch prove that the payload was read anew and not kept
  // after its release.
  EXPECT_GT(counter.requests(), afterFirst);
  EXPECT_EQ(archive->slots[i].count, 1);
  EXPECT_EQ(counter.live(), 1);
  archive->release(i);
  EXPECT_EQ(counter.live(), 0);
}

// One request for each entry shows that the packed entry needs no second block for its stored
// bytes.
TEST(PackageArchiveFetch, EveryEntryNeedsOneBlock) {
  SmallPackage small;
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  CountingAllocator counter;
  EXPECT_EQ(PayloadOf(archive.archive, small.firstIndex), small.first);
  EXPECT_EQ(counter.requests(), 1);
  EXPECT_EQ(PayloadOf(archive.archive, small.secondIndex), small.second);
  EXPECT_EQ(counter.requests(), 2);
}

TEST(PackageArchiveFetch, OutOfRangePositionsYieldNone) {
  SmallPackage small;
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->fetch(-1), nullptr);
  // There are three records, so 3 is the first position past the end.
  EXPECT_EQ(archive->fetch(3), nullptr);
  archive->release(-1);
  archive->release(3);
}

// A fetch without memory must leave the slot empty and the reader usable, so that the same fetch
// succeeds once memory is back.
TEST(PackageArchiveFetch, AllocationFailureLeavesTheRecordAsItWas) {
  SmallPackage small;
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  const DirectoryRecord& r = archive->records[small.secondIndex];
  CountingAllocator counter;
  counter.failFrom(0);
  EXPECT_EQ(archive->fetch(small.secondIndex), nullptr);
  EXPECT_EQ(archive->slots[small.secondIndex].payload, nullptr);
  EXPECT_EQ(archive->slots[small.secondIndex].count, 0);
  // Reads the same bytes by offset and sizes, past the cache; on success the block would belong to
  // the caller.
  EXPECT_EQ(archive->fetchChunk(r.dataOffset, r.unpackedSize, r.packedSize), nullptr);
  EXPECT_EQ(counter.live(), 0);
  // A negative value turns the failures off again.
  counter.failFrom(-1);
  EXPECT_EQ(PayloadOf(archive.archive, small.secondIndex), small.second);
  EXPECT_EQ(counter.live(), 0);
}

// The run's chunk buffer: a raw chunk is handed out in place, a packed one
// is unpacked into the caller's buffer, which is kept while it is large
// enough and replaced by a larger block only when a chunk needs more;
// damage or short memory yields none and leaves the buffer the caller's.
TEST(PackageArchiveViewChunk, ReusesTheCallersBufferAndHandsRawChunksOutInPlace) {
  HandPackage hand;
  std::vector<uint8_t> small = SampleBytes(3000, 31, true), large = SampleBytes(9000, 32, true);
  std::vector<uint8_t> raw = SampleBytes(500, 33, false);
  std::vector<uint8_t> smallPacked = Packed(small), largePacked = Packed(large);
  uint32_t smallAt = hand.append(smallPacked), largeAt = hand.append(largePacked);
  uint32_t rawAt = hand.append(raw);
  // Chunks are found by their offsets alone, so the package needs no record that points at them.
  hand.addRecord(kTagSum, "Copy", 0, 0, 0);
  const std::vector<uint8_t>& bytes = hand.finish();
  Opened archive(bytes);
  ASSERT_NE(archive.archive, nullptr);
  CountingAllocator counter;
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  // Copies what viewChunk hands out, because the next call may overwrite the shared buffer.
  // Failure gives an empty vector.
  auto view = [&](uint32_t at, const std::vector<uint8_t>& payload, uint32_t packed) {
    const uint8_t* p = archive->viewChunk(at, uint32_t(payload.size()), packed, &buffer, &capacity);
    return p ? std::vector<uint8_t>(p, p + payload.size()) : std::vector<uint8_t>();
  };
  // The large chunk goes first: its 9000 bytes set the capacity, and the 3000 of the small one
  // then fit without a new block.
  EXPECT_EQ(view(largeAt, large, uint32_t(largePacked.size())), large);
  uint8_t* first = buffer;
  EXPECT_EQ(capacity, large.size());
  EXPECT_EQ(view(smallAt, small, uint32_t(smallPacked.size())), small);
  EXPECT_EQ(buffer, first) << "a smaller chunk reuses the buffer";
  EXPECT_EQ(counter.requests(), 1);
  const uint8_t* inPlace = archive->viewChunk(rawAt, uint32_t(raw.size()), uint32_t(raw.size()),
                                              &buffer, &capacity);
  // The address lies inside the resource, so a raw chunk stays valid just as long as the resource
  // does and must not be freed.
  EXPECT_EQ(inPlace, bytes.data() + rawAt);
  EXPECT_EQ(counter.requests(), 1);

  // A chunk that claims more than its stream gives, and one whose stream
  // is cut: none, with the buffer still the caller's to free.
  std::vector<uint8_t> longer = large;
  // 9001 bytes are one more than the capacity, which forces a larger block before the unpacking
  // finds that the stream ends at 9000.
  longer.push_back(0);
  EXPECT_TRUE(view(largeAt, longer, uint32_t(largePacked.size())).empty());
  // Fits the buffer as it is, so this failure adds no request.
  EXPECT_TRUE(view(largeAt, large, uint32_t(largePacked.size() - 5)).empty());
  EXPECT_EQ(counter.requests(), 2) << "the longer chunk needed a larger block";
  // Makes the next request fail, whatever number it has.
  counter.failFrom(counter.requests());
  // Serves just for its size, one byte above the capacity, so that the call has to ask for a
  // block.
  std::vector<uint8_t> larger(capacity + 1, 'z');
  EXPECT_EQ(archive->viewChunk(largeAt, uint32_t(larger.size()), uint32_t(largePacked.size()),
                               &buffer, &capacity), nullptr);
  // The old buffer must not be freed before its replacement is there, or the caller would be left
  // with nothing valid.
  EXPECT_NE(buffer, nullptr);
  counter.failFrom(-1);
  PackageFree(buffer);
  EXPECT_EQ(counter.live(), 0);
}

TEST(PackageArchiveFetch, SizesNoStreamCanReachAreRefusedWithoutAllocating) {
  HandPackage hand;
  // Equal letters pack extremely well, so the `fits` entry also checks that the size limit is not
  // drawn too tight.
  std::vector<uint8_t> stream = Packed(std::vector<uint8_t>(100000, 'a'));
  uint32_t p = hand.append(stream);
  int fits = hand.addRecord(kTagCopy, "fits", p, 100000, uint32_t(stream.size()));
  // Deflate expands at most about 1032 to 1, so a short stream cannot yield nearly 4 GiB. The
  // claim is refused before memory is asked for.
  int huge = hand.addRecord(kTagCopy, "huge", p, 0xFFFFFFF0u, uint32_t(stream.size()));
  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  CountingAllocator counter;
  EXPECT_EQ(archive->fetch(huge), nullptr);
  EXPECT_EQ(counter.requests(), 0);
  EXPECT_EQ(PayloadOf(archive.archive, fits), std::vector<uint8_t>(100000, 'a'));
}

TEST(PackageArchiveReader, RangeStartingPastTheEndFailsAlone) {
  SmallPackage small;
  std::vector<uint8_t> bytes = small.hand.finish();
  // The first finish() just gives the size. The second one adds a record to the directory, and the
  // margin of 100000 keeps the offset past the end all the same.
  int beyond = small.hand.addRecord(kTagCopy, "beyond", uint32_t(bytes.size()) + 100000, 4, 4);
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->fetch(beyond), nullptr);
  // A range that starts outside is refused without touching the reader's state, unlike one that
  // runs over the end, as the next test shows.
  EXPECT_EQ(archive->reader->failed, 0);
  EXPECT_EQ(PayloadOf(archive.archive, small.firstIndex), small.first);
}

TEST(PackageArchiveReader, RangeRunningPastTheEndFailsTheReaderForGood) {
  SmallPackage small;
  // Starts inside the resource (at its first data byte) and runs far past it.
  int pastEnd = small.hand.addRecord(kTagCopy, "past", sizeof(ArchiveHeader), 100000, 100000);
  std::vector<uint8_t> bytes = small.hand.finish();
  ASSERT_LT(bytes.size(), 100000u);
  Opened archive(bytes);
  ASSERT_NE(archive.archive, nullptr);

  // Fetched before the failure, so that its payload is cached when the reader stops working.
  const uint8_t* held = archive->fetch(small.secondIndex);
  ASSERT_NE(held, nullptr);
  EXPECT_EQ(archive->fetch(pastEnd), nullptr);
  // The failure is sticky: `failed` stays set for the reader's whole life, and reads that would
  // have worked before are refused too.
  EXPECT_EQ(archive->reader->failed, 1);
  // Every later uncached read fails ...
  EXPECT_EQ(archive->fetch(small.firstIndex), nullptr);
  const DirectoryRecord& r = archive->records[small.firstIndex];
  EXPECT_EQ(archive->fetchChunk(r.dataOffset, r.unpackedSize, r.packedSize), nullptr);
  // ... while held payloads and records without data are still handed out.
  EXPECT_EQ(archive->fetch(small.secondIndex), held);
  EXPECT_NE(archive->fetch(small.totalIndex), nullptr);
  // Two releases match the two successful fetches. After the second the block is gone, and
  // fetching again would need the failed reader.
  archive->release(small.secondIndex);
  archive->release(small.secondIndex);
  EXPECT_EQ(archive->fetch(small.secondIndex), nullptr);
}

// A reader just opened reads from the first byte on.
TEST(PackageArchiveReader, ReadsBeginAtTheFirstByte) {
  const uint8_t bytes[] = {'S', 'E', 'T', 'U', 'P'};
  ResourceReader reader;
  reader.openMemory(bytes, sizeof bytes);
  uint8_t first[3] = {};
  ASSERT_EQ(reader.read(first, 3), 3u);
  EXPECT_EQ(memcmp(first, "SET", 3), 0);
  // A closed reader, and one over no bytes, hand out nothing.
  reader.close();
  EXPECT_EQ(reader.readAt(first, 1, 0), 0u);
  EXPECT_EQ(reader.view(1, 0), nullptr);
  ResourceReader none;
  none.openMemory(nullptr, 16);
  // A null address fails the reader at once, even though a size of 16 was claimed.
  EXPECT_EQ(none.failed, 1);
  EXPECT_EQ(none.read(first, 1), 0u);
  none.close();
}

// Draws the line between requests that are refused alone and those that fail the reader for good,
// over a resource of ten bytes.
TEST(PackageArchiveReader, ReadsOfZeroBytesAtTheEndSucceed) {
  std::vector<uint8_t> bytes(10, 1);
  ResourceReader reader;
  reader.openMemory(bytes.data(), 10);
  uint8_t sink;
  // Position 10, just behind the last byte, is allowed; seek returns the new position, and 0 when
  // it refuses.
  EXPECT_EQ(reader.seek(10), 10u);
  EXPECT_EQ(reader.seek(11), 0u);
  EXPECT_EQ(reader.failed, 0);
  // The result 0 is the count of bytes read here, so just `failed` tells success from failure.
  EXPECT_EQ(reader.readAt(&sink, 0, 10), 0u);
  EXPECT_EQ(reader.failed, 0);
  EXPECT_EQ(reader.readAt(&sink, 1, 11), 0u);  // starts past the end: alone
  EXPECT_EQ(reader.failed, 0);
  EXPECT_EQ(reader.readAt(&sink, 1, 9), 1u);
  uint8_t two[2];
  // Starts at the valid position 9 but needs 9 + 2 = 11 bytes.
  EXPECT_EQ(reader.readAt(two, 2, 9), 0u);  // runs past the end: for good
  EXPECT_EQ(reader.failed, 1);
  EXPECT_EQ(reader.seek(0), 0u);
  // Once failed, nothing is handed out, at position 0 too (where seek's
  // result for success is 0).
  sink = 7;
  // A check that compares seek's result with the wanted position would pass at 0, so `failed` has
  // to be looked at as well.
  EXPECT_EQ(reader.readAt(&sink, 1, 0), 0u);
  EXPECT_EQ(sink, 7);
  EXPECT_EQ(reader.view(1, 0), nullptr);
  EXPECT_EQ(reader.view(0, 0), nullptr);
  EXPECT_EQ(reader.view(1, 5), nullptr);
  // A count that would wrap the position past 2^32 is a short read too.
  ResourceReader other;
  other.openMemory(bytes.data(), 10);
  // 5 + 0xFFFFFFFF wraps to 4, which looks like a position inside the ten bytes. The length must
  // be compared with the bytes left, not added to the position.
  EXPECT_EQ(other.readAt(two, 0xFFFFFFFFu, 5), 0u);
  EXPECT_EQ(other.failed, 1);
  other.close();
  reader.close();
}

// One search for kTagCopy: its two bounds and the position it should yield, or -1.
struct TagCase {
  int32_t start, end, expected;
};

class PackageArchiveFindTag : public ::testing::TestWithParam<TagCase> {};

TEST_P(PackageArchiveFindTag, HonoursItsBounds) {
  // Tags by position: 0 AppN, 1 Copy, 2 Copy, 3 SumC, 4 Copy.
  HandPackage hand;
  hand.addRecord(kTagAppName, "Application", 0, 0, 0);
  hand.addRecord(kTagCopy, "Copy", 0, 0, 0);
  hand.addRecord(kTagCopy, "Copy", 0, 0, 0);
  hand.addRecord(kTagSum, "Copy", 0, 0, 0);
  hand.addRecord(kTagCopy, "Copy", 0, 0, 0);
  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  const TagCase& c = GetParam();
  EXPECT_EQ(archive->findTag(kTagCopy, c.start, c.end), c.expected);
}

// The start is included and the end is not: 0 to 1 misses the record at position 1, while 0 to 2
// finds it. A negative end, -1 or -7, means up to the last record, and an end past the count is
// accepted. A negative start, or a start at or past the end, finds nothing.
INSTANTIATE_TEST_SUITE_P(Bounds, PackageArchiveFindTag,
                         ::testing::Values(TagCase{0, -1, 1}, TagCase{2, -1, 2},
                                           TagCase{3, -1, 4}, TagCase{5, -1, -1},
                                           TagCase{0, 1, -1}, TagCase{0, 2, 1},
                                           TagCase{3, 4, -1}, TagCase{0, 0, -1},
                                           TagCase{2, 2, -1}, TagCase{3, 2, -1},
                                           TagCase{-1, -1, -1}, TagCase{0, 99, 1},
                                           TagCase{4, -7, 4}));

TEST(PackageArchiveFindTag, AbsentTagYieldsMinusOne) {
  SmallPackage small;
  Opened archive(small.hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->findTag(kTagRoot, 0, -1), -1);
  EXPECT_EQ(archive->findTag(kTagSum, 0, -1), small.totalIndex);
}

TEST(PackageArchiveFindName, IsExactAndYieldsTheIndexField) {
  HandPackage hand;
  std::vector<uint8_t> picture = Bytes("picture bytes");
  uint32_t p = hand.append(picture);
  hand.addRecord(kTagAppName, "Application", 0, 0, 0);
  int title = hand.addRecord(kTagPicture, "title", p, uint32_t(picture.size()),
                             uint32_t(picture.size()));
  int odd = hand.addRecord(kTagPicture, "fifteen-chars-x", p, uint32_t(picture.size()),
                           uint32_t(picture.size()));
  // Makes the record's position and its index field disagree, so that the test can tell which of
  // them findName returns.
  hand.records[odd].index = uint32_t(title);  // lookups trust the index field
  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->findName("title"), title);
  EXPECT_EQ(archive->findName("Title"), -1);
  // Neither a prefix of the stored name nor, in the next check, a longer name counts as a match.
  EXPECT_EQ(archive->findName("titl"), -1);
  EXPECT_EQ(archive->findName("title2"), -1);
  EXPECT_EQ(archive->findName("fifteen-chars-x"), title);
  EXPECT_EQ(archive->fetchByName("Title"), nullptr);
  const uint8_t* bytes = archive->fetchByName("title");
  ASSERT_NE(bytes, nullptr);
  EXPECT_EQ(memcmp(bytes, picture.data(), picture.size()), 0);
  archive->releaseByName("title");
  // An unknown name must be ignored, not turned into a release at position -1.
  archive->releaseByName("nothing");
  EXPECT_EQ(archive->slots[title].count, 0);
}

TEST(PackageArchiveFindName, NameFillingAllSixteenBytesStopsAtTheField) {
  HandPackage hand;
  int i = hand.addRecord(kTagPicture, "", 0, 0, 0);
  // Written straight into the record, so that all 16 bytes are letters. A plain string comparison
  // would run on into the next field.
  memcpy(hand.records[i].name, "sixteen-chars-xy", 16);  // no terminator
  Opened archive(hand.finish());
  ASSERT_NE(archive.archive, nullptr);
  EXPECT_EQ(archive->findName("sixteen-chars-xy"), i);
  // Shares all 16 stored letters but has one more, so comparing just the first 16 is not enough.
  EXPECT_EQ(archive->findName("sixteen-chars-xyz"), -1);
}

// Closes while one entry is held once and another twice. The counts do not matter to close(), so a
// caller must not use fetched pointers after it.
TEST(PackageArchiveClose, FreesHeldPayloadsWhateverTheirCounts) {
  SmallPackage small;
  std::vector<uint8_t> bytes = small.hand.finish();
  CountingAllocator counter;
  PackageArchive* archive = PackageArchive::openMemory(bytes.data(), uint32_t(bytes.size()));
  ASSERT_NE(archive, nullptr);
  archive->fetch(small.firstIndex);
  archive->fetch(small.secondIndex);
  archive->fetch(small.secondIndex);
  EXPECT_GT(counter.live(), 2);
  archive->close();
  // The cleared pointers let the Destroy below run over a closed archive without freeing anything
  // twice.
  EXPECT_EQ(archive->records, nullptr);
  EXPECT_EQ(archive->slots, nullptr);
  EXPECT_EQ(archive->reader, nullptr);
  EXPECT_EQ(counter.live(), 1);  // only the object itself, freed by its owner
  PackageArchive::Destroy(archive);
  EXPECT_EQ(counter.live(), 0);
}

}  // namespace

namespace {

// Whatever the bytes, the reader reads only inside the resource and its
// own buffers (the sanitizer build checks every access) and holds nothing
// once the archive is destroyed.
TEST(PackageArchiveDamaged, MutatedPackagesNeverReadOutsideAndNeverLeak) {
  // Holds one packed, one raw and one data-less record, so that the damage can reach each way of
  // fetching.
  HandPackage hand;
  std::vector<uint8_t> text = SampleBytes(2000, 11, true);
  std::vector<uint8_t> packed = Packed(text);
  uint32_t p = hand.append(packed);
  hand.addRecord(kTagCopy, "Copy", p, uint32_t(text.size()), uint32_t(packed.size()));
  p = hand.append(text.data(), 40);
  hand.addRecord(kTagAppName, "Application", p, 40, 40);
  hand.addRecord(kTagSum, "Copy", 0, 2000, 2000);
  const std::vector<uint8_t> original = hand.finish();

  // A fixed seed gives the same edits on each run, so the round number in a failure is enough to
  // find it again. The state must not start at 0, where this generator would stay.
  uint32_t state = 12345;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  for (int round = 0; round < 3000; ++round) {
    std::vector<uint8_t> bytes = original;
    int edits = 1 + next() % 4;
    for (int e = 0; e < edits; ++e) {
      uint32_t kind = next() % 4;
      if (kind == 0 && !bytes.empty()) {
        // The mask is 1 to 255, never 0, so the byte does change.
        bytes[next() % bytes.size()] ^= uint8_t(1 + next() % 255);
      } else if (kind == 1 && bytes.size() >= 4) {
        uint32_t at = next() % (bytes.size() - 3);
        // About a third of the values lie just below 2^32, where sums wrap. The rest are below
        // 5000, near plausible offsets and sizes.
        uint32_t value = next() % 3 == 0 ? 0xFFFFFFF0u + next() % 16 : next() % 5000;
        memcpy(&bytes[at], &value, 4);
      } else if (kind == 2) {
        bytes.resize(next() % (bytes.size() + 1));
      } else {
        // One of the words at 32, 36, 40, 44 and 48, the last five of the 52-byte header. This
        // branch also takes the first two kinds when the bytes are too few for them.
        uint32_t field = 32 + 4 * (next() % 5);  // a header word past the name
        if (bytes.size() >= field + 4) {
          uint32_t value = next();
          memcpy(&bytes[field], &value, 4);
        }
      }
    }
    CountingAllocator counter;
    // The resource is copied into a block of exactly its size, so a read
    // one byte past it is caught.
    std::vector<uint8_t> exact(bytes);
    PackageArchive* archive = PackageArchive::openMemory(exact.data(), uint32_t(exact.size()));
    if (archive) {
      // A damaged count may be very large, so at most 64 records are tried.
      for (uint32_t i = 0; i < archive->recordCount && i < 64; ++i) {
        const DirectoryRecord& r = archive->records[i];
        const uint8_t* payload = archive->fetch(int32_t(i));
        // Offset 0 is left out because fetch then returns the record itself, which unpackedSize
        // does not describe. The size test comes before payload[0] is read.
        if (payload && r.tag == kTagCopy && r.dataOffset && r.unpackedSize >= 10 + 16) {
          ChunkRecord chunk;
          size_t at = size_t(payload[0]) + 10;
          // The first payload byte plus 10 gives the chunk record's place: a byte of 5 gives 15.
          // As the byte may be damaged, the end is checked before the copy.
          if (at + sizeof(chunk) <= r.unpackedSize) {
            memcpy(&chunk, payload + at, sizeof(chunk));
            // Sizes of 16 MiB and more are skipped, so that damaged numbers do not make a round
            // allocate huge blocks.
            if (chunk.unpackedSize < (1u << 24) && chunk.packedSize < (1u << 24)) {
              // The block belongs to the caller and is not cached, so it is freed here.
              PackageFree(archive->fetchChunk(chunk.dataOffset, chunk.unpackedSize,
                                              chunk.packedSize));
            }
          }
        }
        // Fetched a second time but released once, so a payload that was read stays held and
        // Destroy has to free it.
        archive->fetch(int32_t(i));
        archive->release(int32_t(i));
      }
      archive->findName("title");
      archive->findTag(kTagSum, 0, -1);
      PackageArchive::Destroy(archive);
    }
    // Checked after Destroy in each round, and also when the open failed; the first round that
    // leaks ends the test.
    ASSERT_EQ(counter.live(), 0) << "round " << round;
  }
}

}  // namespace
