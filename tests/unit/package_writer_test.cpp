// Packages made by the writer, read back through the reader: every entry
// kind's payload bytes, files reassembled from their chunks, the layout
// the installer's packages follow, and the writer's refusals.
#include <string.h>

#include <zlib.h>

#include <algorithm>

#include <gtest/gtest.h>

#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "package/package_sum.h"
#include "package/package_writer.h"
#include "test_support.h"

namespace {

struct Built {
  std::vector<uint8_t> bytes;
  PackageArchive* archive = nullptr;
  ~Built() { PackageArchive::Destroy(archive); }
  bool open() {
    archive = PackageArchive::openMemory(bytes.data(), uint32_t(bytes.size()));
    return archive != nullptr;
  }
};

std::vector<uint8_t> Entry(PackageArchive* archive, int i) {
  const uint8_t* p = archive->fetch(i);
  EXPECT_NE(p, nullptr) << "record " << i;
  if (!p) return {};
  std::vector<uint8_t> out(p, p + archive->records[i].unpackedSize);
  archive->release(i);
  return out;
}

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  memcpy(&v, p, 4);
  return v;
}

// Reassembles a "Copy" entry's file from its chunks.
std::vector<uint8_t> FileOf(PackageArchive* archive, int i, std::string* name) {
  std::vector<uint8_t> entry = Entry(archive, i);
  size_t n = entry[0];
  name->assign(reinterpret_cast<const char*>(&entry[1]), n);
  uint32_t count = Word(&entry[n + 6]);
  EXPECT_EQ(entry.size(), n + 10 + 16 * size_t(count));
  std::vector<uint8_t> file;
  for (uint32_t c = 0; c < count; ++c) {
    const uint8_t* chunk = &entry[n + 10 + 16 * c];
    EXPECT_EQ(Word(chunk), kTagChunk);
    uint8_t* bytes = archive->fetchChunk(Word(chunk + 4), Word(chunk + 8), Word(chunk + 12));
    EXPECT_NE(bytes, nullptr);
    if (!bytes) return {};
    file.insert(file.end(), bytes, bytes + Word(chunk + 8));
    PackageFree(bytes);
  }
  EXPECT_EQ(Word(&entry[n + 2]), file.size());
  return file;
}

// A zlib stream's two header bytes (RFC 1950): deflate with a 32 KiB
// window (78), no preset dictionary, and check bits that make the pair a
// multiple of 31.
bool IsZlibHeader(const uint8_t* p) {
  return p[0] == 0x78 && (p[1] & 0x20) == 0 && (p[0] * 256 + p[1]) % 31 == 0;
}

class PackageWriterTest : public ::testing::Test {
 protected:
  std::string dir = TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::string path = dir + "/package.bin";
};

TEST_F(PackageWriterTest, EveryEntryKindReadsBack) {
  std::vector<uint8_t> big = SampleBytes(kChunkSize * 2 + 1234, 1, true);
  std::vector<uint8_t> noise = SampleBytes(kChunkSize + 5, 2, false);
  std::vector<uint8_t> exact = SampleBytes(kChunkSize, 3, true);
  std::string bigPath = dir + "/big.txt";
  ASSERT_TRUE(WriteFileBytes(bigPath, big));
  std::vector<uint8_t> dib(40 + 1024 + 4 * 2, 0x11);

  PackageWriter w;
  ASSERT_TRUE(w.create(path, "demo")) << w.error();
  ASSERT_TRUE(w.addString(kTagAppName, "Demo App"));
  ASSERT_TRUE(w.addTotal());
  ASSERT_TRUE(w.addString(kTagDefaultDir, ""));
  ASSERT_TRUE(w.addPicture("title", dib.data(), dib.size()));
  ASSERT_TRUE(w.addFile("bin\\big.txt", bigPath)) << w.error();
  ASSERT_TRUE(w.addFileBytes("noise.bin", noise.data(), noise.size()));
  ASSERT_TRUE(w.addFileBytes("exact.txt", exact.data(), exact.size()));
  ASSERT_TRUE(w.addFileBytes("empty.txt", nullptr, 0));
  ASSERT_TRUE(w.addShortcut(kTagGroupLink, "Demo", "bin\\big.txt"));
  ASSERT_TRUE(w.addKey("HLM", "Software\\Demo"));
  ASSERT_TRUE(w.addValue("Path", "REG_SZ", "DESTDIR\\bin"));
  ASSERT_TRUE(w.addString(kTagDelFile, "log.txt"));
  ASSERT_TRUE(w.addString(kTagRun, "bin\\big.txt"));
  ASSERT_TRUE(w.finish()) << w.error();

  Built built;
  ASSERT_TRUE(ReadFileBytes(path, &built.bytes));
  ASSERT_TRUE(built.open());
  PackageArchive* a = built.archive;
  ASSERT_EQ(a->recordCount, 14u);

  // Header and layout: data right after the header, directory last, every
  // record's index equal to its position, every stream a zlib stream.
  ArchiveHeader header;
  memcpy(&header, built.bytes.data(), sizeof(header));
  EXPECT_EQ(memcmp(header.reserved, std::vector<uint8_t>(12, 0).data(), 12), 0);
  EXPECT_EQ(header.packageTag, NEP_PACKAGE_TAG);
  EXPECT_STREQ(header.packageName, "demo");
  EXPECT_EQ(header.dataBase, 0u);
  EXPECT_EQ(header.reservedWord, 0u);
  EXPECT_EQ(uint64_t(header.directoryOffset) + header.directorySize, built.bytes.size());
  EXPECT_TRUE(IsZlibHeader(&built.bytes[header.directoryOffset]));

  uint32_t expected = sizeof(ArchiveHeader);  // where the next stored bytes must start
  for (uint32_t i = 0; i < a->recordCount; ++i) {
    const DirectoryRecord& r = a->records[i];
    EXPECT_EQ(r.index, i);
    EXPECT_EQ(r.cachedData, 0u);
    EXPECT_EQ(r.refCount, 0u);
    if (r.tag == kTagCopy) {  // its chunks come right before its own bytes
      std::vector<uint8_t> e = Entry(a, int(i));
      uint32_t count = Word(&e[e[0] + 6]);
      for (uint32_t c = 0; c < count; ++c) {
        const uint8_t* chunk = &e[e[0] + 10 + 16 * c];
        EXPECT_EQ(Word(chunk + 4), expected);
        EXPECT_LE(Word(chunk + 8), uint32_t(kChunkSize));
        // Never raw: every chunk is a zlib stream with its check.
        EXPECT_NE(Word(chunk + 12), Word(chunk + 8));
        EXPECT_TRUE(IsZlibHeader(&built.bytes[expected]));
        expected += Word(chunk + 12);
      }
    }
    if (r.dataOffset == 0) continue;
    EXPECT_EQ(r.dataOffset, expected) << "record " << i;
    EXPECT_NE(r.packedSize, r.unpackedSize) << "record " << i << " is stored raw";
    EXPECT_TRUE(IsZlibHeader(&built.bytes[expected]));
    expected += r.packedSize;
  }
  EXPECT_EQ(expected, header.directoryOffset);

  EXPECT_EQ(Entry(a, 0), Bytes(std::string("\x09" "Demo App", 9) + std::string(1, '\0')));
  EXPECT_STREQ(a->records[0].name, "Application");
  const uint8_t* total = a->fetch(1);
  EXPECT_EQ(total, reinterpret_cast<const uint8_t*>(&a->records[1]));
  EXPECT_EQ(Word(total + 8), big.size() + noise.size() + exact.size());
  EXPECT_STREQ(a->records[1].name, "Copy");
  EXPECT_EQ(Entry(a, 2), Bytes(std::string("\x01\0", 2)));  // an empty text
  EXPECT_EQ(a->findName("title"), 3);
  EXPECT_EQ(Entry(a, 3), dib);

  std::string name;
  EXPECT_EQ(FileOf(a, 4, &name), big);
  EXPECT_EQ(name, "bin\\big.txt");
  EXPECT_EQ(FileOf(a, 5, &name), noise);
  EXPECT_EQ(FileOf(a, 6, &name), exact);
  EXPECT_EQ(FileOf(a, 7, &name), std::vector<uint8_t>());
  EXPECT_EQ(name, "empty.txt");
  EXPECT_STREQ(a->records[8].name, "ShortCut");
  EXPECT_EQ(Entry(a, 8), Bytes(std::string("\x05\x0c" "Demo\0bin\\big.txt\0", 19)));
  EXPECT_EQ(Entry(a, 9), Bytes(std::string("\x04\0\0HLM\0Software\\Demo\0", 21)));
  EXPECT_EQ(Entry(a, 10),
            Bytes(std::string("\x05\x07\0Path\0REG_SZ\0DESTDIR\\bin\0", 27)));
  EXPECT_EQ(Entry(a, 11), Bytes(std::string("\x08log.txt\0", 9)));
  EXPECT_EQ(a->records[11].tag, kTagDelFile);
  EXPECT_EQ(a->records[12].tag, kTagRun);
  EXPECT_STREQ(a->records[12].name, "Application");

  // The checksum last: four bytes in a stream of one stored block, the
  // last stored bytes before the directory, holding the Adler-32 of every
  // byte of the package but the eight of its value and its stream's check.
  const DirectoryRecord& sum = a->records[13];
  EXPECT_EQ(sum.tag, kTagChecksum);
  EXPECT_STREQ(sum.name, "Checksum");
  EXPECT_EQ(sum.packedSize, 15u);
  EXPECT_EQ(sum.dataOffset + sum.packedSize, header.directoryOffset);
  EXPECT_EQ(std::vector<uint8_t>(built.bytes.begin() + sum.dataOffset,
                                 built.bytes.begin() + sum.dataOffset + 7),
            (std::vector<uint8_t>{0x78, 0xDA, 0x01, 0x04, 0x00, 0xFB, 0xFF}));
  uLong expectedSum = adler32(1, built.bytes.data(), sum.dataOffset + 7);
  expectedSum = adler32(expectedSum, built.bytes.data() + sum.dataOffset + 15,
                        uInt(built.bytes.size() - sum.dataOffset - 15));
  EXPECT_EQ(Entry(a, 13), Bytes(std::string(reinterpret_cast<const char*>(&expectedSum), 4)));
  EXPECT_EQ(CheckPackageSum(a, nullptr), kPackageSumMatches);
}

// The name field of every kind's record, as packages have always carried
// it: the one place each label is written is the entry kinds' table.
TEST_F(PackageWriterTest, EveryRecordCarriesItsKindsLabel) {
  std::vector<uint8_t> dib(40 + 1024 + 4, 0x11);
  PackageWriter w;
  ASSERT_TRUE(w.create(path, "labels")) << w.error();
  ASSERT_TRUE(w.addString(kTagAppName, "Labels") && w.addTotal() &&
              w.addString(kTagDefaultDir, "c:\\Apps") &&
              w.addPicture("title", dib.data(), dib.size()) &&
              w.addFileBytes("a.txt", nullptr, 0) && w.addShortcut(kTagGroupLink, "A", "a.txt") &&
              w.addShortcut(kTagDeskLink, "A", "a.txt") && w.addKey("HCU", "Software\\Labels") &&
              w.addValue("Path", "REG_SZ", "DESTDIR") && w.addString(kTagDelDir, "logs") &&
              w.addString(kTagDelFile, "a.ini") && w.addString(kTagRun, "a.txt") &&
              w.addString(kTagCodePage, "1251") && w.finish())
      << w.error();
  const char* const labels[] = {"Application", "Copy",     "Directory", "title",  "Copy",
                                "ShortCut",    "ShortCut", "Registry",  "Registry", "Remove",
                                "Remove",      "Application", "Remove", "Checksum"};
  Built built;
  ASSERT_TRUE(ReadWholeFile(path, &built.bytes));
  ASSERT_TRUE(built.open());
  ASSERT_EQ(built.archive->recordCount, sizeof labels / sizeof labels[0]);
  for (uint32_t i = 0; i < built.archive->recordCount; ++i) {
    EXPECT_EQ(std::string(built.archive->records[i].name), labels[i]) << "record " << i;
  }
}

// The checksum finds a changed byte anywhere in the package: in the
// header, in any piece's stored bytes, in the directory stream, in its own
// value; and nothing when the package has none. A package written without
// it is read as every package was.
TEST_F(PackageWriterTest, TheChecksumFindsAChangedByteAnywhere) {
  std::vector<uint8_t> text = SampleBytes(kChunkSize + 70000, 4, true);
  auto write = [&](bool checksum) {
    PackageWriter w;
    EXPECT_TRUE(w.create(path, "sum"));
    w.setChecksum(checksum);
    EXPECT_TRUE(w.addString(kTagAppName, "Sum") && w.addTotal() &&
                w.addFileBytes("a.txt", text.data(), text.size()) &&
                w.addString(kTagDelFile, "a.log") && w.finish())
        << w.error();
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadFileBytes(path, &bytes));
    return bytes;
  };
  Built sound;
  sound.bytes = write(true);
  ASSERT_TRUE(sound.open());
  ASSERT_EQ(CheckPackageSum(sound.archive, nullptr), kPackageSumMatches);
  const DirectoryRecord& sum = sound.archive->records[sound.archive->recordCount - 1];
  ASSERT_EQ(sum.tag, kTagChecksum);
  ArchiveHeader header;
  memcpy(&header, sound.bytes.data(), sizeof header);
  const size_t positions[] = {
      0,                                       // a reserved byte of the header
      16,                                      // the package name
      sizeof(ArchiveHeader),                   // the first stored byte
      sizeof(ArchiveHeader) + 1000,            // inside the first chunk
      sum.dataOffset - 1,                      // the last byte before the checksum
      sum.dataOffset + 3,                      // the checksum entry's block header
      sum.dataOffset + 8,                      // the checksum's own value
      header.directoryOffset + 3,              // the directory stream
      sound.bytes.size() - 1,                  // the last byte of all
  };
  for (size_t at : positions) {
    Built damaged;
    damaged.bytes = sound.bytes;
    damaged.bytes[at] ^= 0x01;
    if (!damaged.open()) continue;  // a directory that no longer opens is damage enough
    EXPECT_EQ(CheckPackageSum(damaged.archive, nullptr), kPackageSumDiffers) << "byte " << at;
  }
  // The stream's check of the value is left out of the sum (it depends on
  // the value); the entry's own fetch meets it, as verify does.
  Built check;
  check.bytes = sound.bytes;
  check.bytes[sum.dataOffset + 12] ^= 0x01;
  ASSERT_TRUE(check.open());
  EXPECT_EQ(CheckPackageSum(check.archive, nullptr), kPackageSumMatches);
  EXPECT_EQ(check.archive->fetch(int32_t(check.archive->recordCount - 1)), nullptr);
  // A byte added at the end: the sum covers the whole resource.
  Built longer;
  longer.bytes = sound.bytes;
  longer.bytes.push_back(0);
  ASSERT_TRUE(longer.open());
  EXPECT_EQ(CheckPackageSum(longer.archive, nullptr), kPackageSumDiffers);

  Built without;
  without.bytes = write(false);
  ASSERT_TRUE(without.open());
  EXPECT_EQ(without.archive->findTag(kTagChecksum, 0, -1), -1);
  EXPECT_EQ(CheckPackageSum(without.archive, nullptr), kPackageWithoutSum);
  // The same records before it, the same bytes but for the checksum.
  EXPECT_EQ(without.archive->recordCount + 1, sound.archive->recordCount);
  EXPECT_TRUE(std::equal(without.bytes.begin() + sizeof(ArchiveHeader),
                         without.bytes.begin() + sum.dataOffset,
                         sound.bytes.begin() + sizeof(ArchiveHeader)));
}

// A checksum record that holds no sum is damage, never a pass: without
// stored bytes, with another payload size.
TEST_F(PackageWriterTest, AChecksumRecordWithoutItsSumIsDamage) {
  struct Case {
    const char* what;
    std::string payload;
    bool noData;
  };
  const Case cases[] = {
      {"no stored bytes", std::string(4, '\0'), true},
      {"three bytes", std::string(3, 'x'), false},
      {"five bytes", std::string(5, 'x'), false},
  };
  for (const Case& c : cases) {
    PackageWriter w;
    ASSERT_TRUE(w.create(path, "sum"));
    w.setChecksum(false);
    ASSERT_TRUE(w.addString(kTagAppName, "Sum") && w.addTotal() &&
                w.addRecord(kTagChecksum, "Checksum", c.payload.data(), c.payload.size(),
                            c.noData) &&
                w.finish());
    Built built;
    ASSERT_TRUE(ReadFileBytes(path, &built.bytes));
    ASSERT_TRUE(built.open());
    EXPECT_EQ(CheckPackageSum(built.archive, nullptr), kPackageSumDiffers) << c.what;
  }
}

// The writer sums the header after the bytes that follow it; the
// combination is zlib's, for lengths past 32 bits too.
TEST(PackageSum, CombinesAsZlibDoes) {
  std::vector<uint8_t> a = SampleBytes(1000, 5, false), b = SampleBytes(70000, 6, false);
  uLong whole = adler32(adler32(1, a.data(), uInt(a.size())), b.data(), uInt(b.size()));
  EXPECT_EQ(CombineAdler32(PackageAdler32(1, a.data(), a.size()),
                           PackageAdler32(1, b.data(), b.size()), b.size()),
            whole);
  const uint64_t lengths[] = {0, 1, 65520, 65521, 65522, 0xFFFFFFFFull, 0x100000000ull * 3 + 7};
  for (uint64_t length : lengths) {
    EXPECT_EQ(CombineAdler32(0x12345678, 0x0BCD0EF1, length),
              adler32_combine64(0x12345678, 0x0BCD0EF1, z_off64_t(length)))
        << length;
  }
}

TEST_F(PackageWriterTest, ChunkCountsFollowTheChunkSize) {
  struct Case { size_t size; uint32_t chunks; };
  const Case cases[] = {{0, 0}, {1, 1}, {kChunkSize, 1}, {kChunkSize + 1, 2}, {3 * kChunkSize, 3}};
  PackageWriter w;
  ASSERT_TRUE(w.create(path));
  std::vector<uint8_t> data = SampleBytes(3 * kChunkSize, 4, true);
  for (const Case& c : cases) {
    ASSERT_TRUE(w.addFileBytes("f" + std::to_string(c.size), data.data(), c.size));
  }
  ASSERT_TRUE(w.finish());
  Built built;
  ASSERT_TRUE(ReadFileBytes(path, &built.bytes));
  ASSERT_TRUE(built.open());
  for (int i = 0; i < 5; ++i) {
    std::vector<uint8_t> e = Entry(built.archive, i);
    EXPECT_EQ(Word(&e[e[0] + 6]), cases[i].chunks) << cases[i].size;
    std::string name;
    EXPECT_EQ(FileOf(built.archive, i, &name),
              std::vector<uint8_t>(data.begin(), data.begin() + cases[i].size));
  }
}

// What deflate does not shrink is kept as stored blocks: 2 header bytes,
// 5 bytes per block of at most 65,535, the bytes themselves, the Adler-32.
// Such a stream is longer than its payload, so the reader unpacks it and
// checks it; one changed byte makes the chunk fail.
TEST_F(PackageWriterTest, IncompressiblePiecesAreStoredBlocksWithTheirCheck) {
  std::vector<uint8_t> noise = SampleBytes(kChunkSize, 5, false);
  PackageWriter w;
  ASSERT_TRUE(w.create(path));
  ASSERT_TRUE(w.addFileBytes("noise", noise.data(), noise.size()));
  ASSERT_TRUE(w.addString(kTagAppName, "x"));  // too short to shrink
  ASSERT_TRUE(w.finish());
  Built built;
  ASSERT_TRUE(ReadFileBytes(path, &built.bytes));
  ASSERT_TRUE(built.open());
  const size_t blocks = (kChunkSize + 65534) / 65535;  // 8 blocks for 512,000 bytes
  ASSERT_EQ(blocks, 8u);
  const uint8_t* entry = built.archive->fetch(0);
  ASSERT_NE(entry, nullptr);
  const uint8_t* chunk = entry + entry[0] + kFileEntryFixedSize;
  uint32_t offset = Word(chunk + 4), packed = Word(chunk + 12);
  EXPECT_EQ(offset, sizeof(ArchiveHeader));
  EXPECT_EQ(packed, 2 + 5 * blocks + kChunkSize + 4);
  built.archive->release(0);
  const uint8_t* s = &built.bytes[offset];
  EXPECT_EQ(s[0], 0x78);
  EXPECT_EQ(s[1], 0xDA);
  EXPECT_EQ(s[2], 0x00);  // not the last block, stored
  EXPECT_EQ(s[3] | s[4] << 8, 0xFFFF);
  EXPECT_EQ(s[5] | s[6] << 8, 0x0000);
  EXPECT_EQ(memcmp(s + 7, noise.data(), 0xFFFF), 0);
  const DirectoryRecord& text = built.archive->records[1];
  EXPECT_EQ(text.unpackedSize, 3u);
  EXPECT_GT(text.packedSize, text.unpackedSize);
  EXPECT_EQ(Entry(built.archive, 1), Bytes(std::string("\x02x\0", 3)));

  // One byte changed in the middle of the chunk's data.
  std::vector<uint8_t> changed = built.bytes;
  changed[offset + packed / 2] ^= 0x01;
  PackageArchive* archive = PackageArchive::openMemory(changed.data(), uint32_t(changed.size()));
  ASSERT_NE(archive, nullptr);
  EXPECT_EQ(archive->fetchChunk(offset, kChunkSize, packed), nullptr);
  PackageArchive::Destroy(archive);
}

// The length rule of stored blocks, and PackPiece's choice: never a stream
// whose length equals the piece's (which would read as raw).
TEST(PackPieceTest, NeverAsLongAsThePiece) {
  struct Case { size_t size; size_t stored; };
  const Case cases[] = {{0, 11}, {1, 12}, {65535, 65546}, {65536, 65552}, {131070, 131086}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = SampleBytes(c.size, 9, false);
    EXPECT_EQ(StoredBlocksLength(c.size), c.stored) << c.size;
    std::vector<uint8_t> stream;
    StoredBlocksStream(bytes.data(), bytes.size(), &stream);
    EXPECT_EQ(stream.size(), c.stored);
    std::vector<uint8_t> back(c.size + 1);
    uLongf length = uLongf(back.size());
    EXPECT_EQ(uncompress(back.data(), &length, stream.data(), uLong(stream.size())), Z_OK);
    EXPECT_EQ(length, c.size);
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), back.begin()));
    std::vector<uint8_t> piece;
    ASSERT_TRUE(PackPiece(bytes.data(), bytes.size(), kDefaultPackLevel, &piece));
    EXPECT_NE(piece.size(), c.size);
    EXPECT_LE(piece.size(), c.stored);
  }
}

TEST_F(PackageWriterTest, EmptyPackageStillHasAPackedDirectory) {
  PackageWriter w;
  ASSERT_TRUE(w.create(path));
  w.setChecksum(false);
  ASSERT_TRUE(w.finish());
  Built built;
  ASSERT_TRUE(ReadFileBytes(path, &built.bytes));
  ASSERT_TRUE(built.open());
  EXPECT_EQ(built.archive->recordCount, 0u);
  ASSERT_GE(built.bytes.size(), sizeof(ArchiveHeader) + 6);  // header, blocks, Adler-32
  EXPECT_TRUE(IsZlibHeader(&built.bytes[sizeof(ArchiveHeader)]));
}

TEST_F(PackageWriterTest, RefusesWhatThePackageCannotHold) {
  struct Case {
    const char* what;
    bool (*call)(PackageWriter&, const std::string&);
  };
  const Case cases[] = {
      {"package name over 15", [](PackageWriter& w, const std::string& p) {
         return w.create(p, "sixteen-chars-xx");
       }},
      {"file name over 255", [](PackageWriter& w, const std::string&) {
         return w.addFileBytes(std::string(256, 'a'), "x", 1);
       }},
      {"file name climbing out", [](PackageWriter& w, const std::string&) {
         return w.addFileBytes("bin\\..\\..\\evil.dll", "x", 1);
       }},
      {"absolute file name", [](PackageWriter& w, const std::string&) {
         return w.addFileBytes("C:\\Windows\\evil.dll", "x", 1);
       }},
      {"rooted file name", [](PackageWriter& w, const std::string&) {
         return w.addFileBytes("\\evil.dll", "x", 1);
       }},
      {"removal path climbing out", [](PackageWriter& w, const std::string&) {
         return w.addString(kTagDelDir, "..");
       }},
      // Names that the installer refuses as damage (package/names.h).
      {"file name of a device", [](PackageWriter& w, const std::string&) {
         return w.addFileBytes("docs\\con.txt", "x", 1);
       }},
      {"file name of a superscript device", [](PackageWriter& w, const std::string&) {
         return w.addFileBytes("LPT\xB2", "x", 1);
       }},
      {"folder ending in a dot and a blank", [](PackageWriter& w, const std::string&) {
         return w.addFileBytes("notes. \\a.txt", "x", 1);
       }},
      {"removal path of a device", [](PackageWriter& w, const std::string&) {
         return w.addString(kTagDelFile, "logs\\aux.log");
       }},
      {"link name with a level", [](PackageWriter& w, const std::string&) {
         return w.addShortcut(kTagGroupLink, "sub\\Tool", "tool.exe");
       }},
      {"link target climbing out", [](PackageWriter& w, const std::string&) {
         return w.addShortcut(kTagDeskLink, "Tool", "..\\tool.exe");
       }},
      {"unknown registry root", [](PackageWriter& w, const std::string&) {
         return w.addKey("H\xAD" "CU", "Software\\Vendor");
       }},
      {"record name over 15", [](PackageWriter& w, const std::string&) {
         return w.addRecord(kTagPicture, "sixteen-chars-xx", "x", 1);
       }},
      {"string over 254", [](PackageWriter& w, const std::string&) {
         return w.addString(kTagAppName, std::string(255, 'a'));
       }},
      {"hidden picture", [](PackageWriter& w, const std::string&) {
         return w.addRecord(kTagDelFile, "title", "x", 1) &&
                w.addPicture("title", std::vector<uint8_t>(64).data(), 64);
       }},
      {"missing source", [](PackageWriter& w, const std::string& p) {
         return w.addFile("a.txt", p + ".does-not-exist");
       }},
      {"second total", [](PackageWriter& w, const std::string&) {
         return w.addTotal() && w.addTotal();
       }},
  };
  for (const Case& c : cases) {
    PackageWriter w;
    bool created = w.create(path);
    bool result = c.call(w, path);
    EXPECT_FALSE(created && result) << c.what;
    EXPECT_FALSE(w.error().empty()) << c.what;
    EXPECT_FALSE(w.finish()) << c.what;
    std::vector<uint8_t> left;
    EXPECT_FALSE(ReadFileBytes(path, &left)) << c.what << ": a failed package stays behind";
  }
}

TEST_F(PackageWriterTest, FileNameOf255IsAccepted) {
  PackageWriter w;
  ASSERT_TRUE(w.create(path));
  ASSERT_TRUE(w.addFileBytes(std::string(255, 'n'), "x", 1)) << w.error();
  ASSERT_TRUE(w.finish());
  Built built;
  ASSERT_TRUE(ReadFileBytes(path, &built.bytes));
  ASSERT_TRUE(built.open());
  std::string name;
  EXPECT_EQ(FileOf(built.archive, 0, &name), Bytes("x"));
  EXPECT_EQ(name, std::string(255, 'n'));
}

// The same entries packed on 1, 2 and 7 threads give the same bytes, and
// the progress reports climb chunk by chunk to the total of the files.
TEST_F(PackageWriterTest, OutputIsTheSameForAnyThreadCount) {
  std::vector<uint8_t> text = SampleBytes(kChunkSize * 2 + 77, 11, true);
  std::vector<uint8_t> noise = SampleBytes(kChunkSize + 3, 12, false);
  std::string textPath = dir + "/text.bin";
  ASSERT_TRUE(WriteFileBytes(textPath, text));
  auto build = [&](unsigned threads, std::vector<uint64_t>* reports) {
    std::string out = dir + "/t" + std::to_string(threads) + ".bin";
    PackageWriter w;
    w.setThreads(threads);
    w.setProgress([reports](uint64_t done) { reports->push_back(done); });
    EXPECT_TRUE(w.create(out));
    EXPECT_TRUE(w.addString(kTagAppName, "Threads"));
    EXPECT_TRUE(w.addTotal());
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(w.addFile("a\\text" + std::to_string(i), textPath)) << w.error();
      EXPECT_TRUE(w.addFileBytes("tiny" + std::to_string(i), "abc", 3));
      EXPECT_TRUE(w.addFileBytes("empty" + std::to_string(i), nullptr, 0));
    }
    EXPECT_TRUE(w.addFileBytes("noise", noise.data(), noise.size()));
    EXPECT_TRUE(w.addString(kTagRun, "a\\text0"));
    EXPECT_TRUE(w.finish()) << w.error();
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadFileBytes(out, &bytes));
    return bytes;
  };
  std::vector<uint64_t> oneReports, twoReports, sevenReports;
  std::vector<uint8_t> one = build(1, &oneReports);
  std::vector<uint8_t> two = build(2, &twoReports);
  std::vector<uint8_t> seven = build(7, &sevenReports);
  ASSERT_FALSE(one.empty());
  EXPECT_TRUE(one == two);
  EXPECT_TRUE(one == seven);
  const uint64_t total = 3 * (text.size() + 3) + noise.size();
  ASSERT_EQ(oneReports.size(), 3u * 3 + 3 + 2);  // chunks of every file with bytes
  EXPECT_EQ(oneReports.back(), total);
  EXPECT_TRUE(std::is_sorted(oneReports.begin(), oneReports.end()));
  EXPECT_EQ(oneReports, sevenReports);

  Built built;
  built.bytes = seven;
  ASSERT_TRUE(built.open());
  ASSERT_EQ(built.archive->recordCount, 2u + 9 + 1 + 1 + 1);  // the checksum last
  EXPECT_EQ(built.archive->records[1].unpackedSize, total);
  std::string name;
  EXPECT_EQ(FileOf(built.archive, 2, &name), text);
  EXPECT_EQ(name, "a\\text0");
  EXPECT_EQ(FileOf(built.archive, 3, &name), Bytes("abc"));
  EXPECT_EQ(FileOf(built.archive, 11, &name), noise);
  EXPECT_EQ(built.archive->records[12].tag, kTagRun);
}

// However large the file and however many small files follow, the bytes
// waiting in the window stay within its bound; with threads the window is
// used for more than a piece per thread, without them every piece is
// written as soon as it is added.
TEST_F(PackageWriterTest, WindowStaysWithinItsByteBound) {
  std::string big = dir + "/big.bin";
  ASSERT_TRUE(WriteFileBytes(big, SampleBytes(kChunkSize * 24 + 1, 14, false)));
  for (unsigned threads : {1u, 3u}) {
    PackageWriter w;
    w.setThreads(threads);
    ASSERT_TRUE(w.create(path));
    ASSERT_TRUE(w.addFile("big.bin", big));
    for (int i = 0; i < 2000; ++i) ASSERT_TRUE(w.addFileBytes("s" + std::to_string(i), "x", 1));
    ASSERT_TRUE(w.finish()) << w.error();
    EXPECT_LE(w.peakPendingBytes(), PackageWriter::windowBytes(threads)) << threads;
    if (threads == 1) {
      EXPECT_LE(w.peakPendingBytes(), size_t(kChunkSize) + kPieceCost);
    } else {
      EXPECT_GT(w.peakPendingBytes(), 2 * threads * size_t(kChunkSize)) << "the window is used";
    }
  }
  EXPECT_EQ(PackageWriter::windowBytes(4), 4 * kWindowChunksPerThread * (kChunkSize + kPieceCost));
}

// Every level gives a package that reads back whole, with zlib streams,
// the same bytes for any thread count, and smaller output at the highest
// level than at the fastest; a level outside 0 to 12 is refused before
// anything is written.
TEST_F(PackageWriterTest, EveryLevelReadsBackTheSame) {
  std::vector<uint8_t> text = SampleBytes(kChunkSize * 3 + 77, 21, true);
  std::vector<uint8_t> noise = SampleBytes(kChunkSize + 9, 22, false);
  auto build = [&](int level, unsigned threads) {
    PackageWriter w;
    w.setLevel(level);
    w.setThreads(threads);
    EXPECT_TRUE(w.create(path, "lv")) << w.error();
    EXPECT_TRUE(w.addString(kTagAppName, "Level"));
    EXPECT_TRUE(w.addTotal());
    EXPECT_TRUE(w.addFileBytes("text.txt", text.data(), text.size()));
    EXPECT_TRUE(w.addFileBytes("noise.bin", noise.data(), noise.size()));
    EXPECT_TRUE(w.finish()) << w.error();
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ReadFileBytes(path, &bytes));
    return bytes;
  };
  std::vector<size_t> sizes;
  for (int level = 0; level <= kMaxPackLevel; ++level) {
    SCOPED_TRACE("level " + std::to_string(level));
    Built built;
    built.bytes = build(level, 1);
    EXPECT_TRUE(built.bytes == build(level, 4));
    ASSERT_TRUE(built.open());
    ArchiveHeader header;
    memcpy(&header, built.bytes.data(), sizeof(header));
    EXPECT_TRUE(IsZlibHeader(&built.bytes[header.directoryOffset]));
    std::string name;
    EXPECT_EQ(FileOf(built.archive, 2, &name), text);
    EXPECT_EQ(FileOf(built.archive, 3, &name), noise);
    if (level == 0) {
      // Stored blocks only: the package is larger than its files.
      EXPECT_GT(built.bytes.size(), text.size() + noise.size());
    }
    sizes.push_back(built.bytes.size());
  }
  EXPECT_LT(sizes[kMaxPackLevel], sizes[1]);
  EXPECT_LT(sizes[kDefaultPackLevel], sizes[1]);
  remove(path.c_str());
  for (int bad : {-1, kMaxPackLevel + 1}) {
    PackageWriter w;
    w.setLevel(bad);
    EXPECT_FALSE(w.create(path));
    EXPECT_NE(w.error().find("compression level"), std::string::npos);
    std::vector<uint8_t> left;
    EXPECT_FALSE(ReadFileBytes(path, &left)) << bad;
  }
}

// A failure while chunks are still being packed leaves no package behind
// and no thread running.
TEST_F(PackageWriterTest, FailureWithChunksInFlightCleansUp) {
  std::vector<uint8_t> data = SampleBytes(kChunkSize * 6, 13, true);
  PackageWriter w;
  w.setThreads(4);
  ASSERT_TRUE(w.create(path));
  ASSERT_TRUE(w.addFileBytes("big", data.data(), data.size()));
  EXPECT_FALSE(w.addFile("missing", dir + "/does-not-exist"));
  EXPECT_FALSE(w.finish());
  std::vector<uint8_t> left;
  EXPECT_FALSE(ReadFileBytes(path, &left));
}

}  // namespace
