// Damaged installers run end to end: packages cut short, with a directory
// that unpacks short or long, damaged chunks, entries whose inner lengths
// run past their payload, pictures whose rows run past their entry, record
// counts in the millions and ranges that wrap around 32 bits. Each must
// show its message, end with exit code 0 once it is closed, and leave
// exactly what was made before the damage was met.
#include <windows.h>
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <shlobj.h>

#include "harness/driver.h"
#include "harness/test_package.h"
#include "package/entries.h"
#include "package/format.h"
#include "package/le_vector.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"

namespace {

using nep_test::InstallerProcess;
using nep_test::MessageBoxInfo;

typedef std::vector<uint8_t> Bytes;
typedef std::function<bool(PackageWriter&)> Fill;
typedef std::function<bool(Bytes&)> Damage;

const char kAppName[] = "Damaged Tool";

// ---- installers ----------------------------------------------------------------

using nep_test::ReadFileBytes;

// Deterministic text that packs well (the harness's samples).
std::string SampleText(size_t size, uint32_t seed) { return nep_test::SampleText(size, seed, true); }

// ---- the package's bytes -------------------------------------------------------

// Header fields, by their offset.
enum HeaderField : size_t {
  kDataBase = 32,
  kDirectoryOffset = 36,
  kRecordCount = 44,
  kDirectorySize = 48,
};

// The directory of a package as the writer laid it out: its stream is the
// last piece of the package.
bool ReadDirectory(const Bytes& b, std::vector<DirectoryRecord>* records) {
  uint32_t offset = Get32(b, kDirectoryOffset), size = Get32(b, kDirectorySize);
  if (uint64_t(offset) + size != b.size()) return false;
  records->resize(Get32(b, kRecordCount));
  uLongf length = uLongf(records->size() * sizeof(DirectoryRecord));
  return uncompress(reinterpret_cast<Bytef*>(records->data()), &length, &b[offset], size) ==
             Z_OK &&
         length == records->size() * sizeof(DirectoryRecord);
}

// Replaces the directory stream at the end of the package by `records`.
bool WriteDirectory(Bytes& b, const std::vector<DirectoryRecord>& records) {
  std::vector<uint8_t> packed;
  if (!PackBytes(records.data(), records.size() * sizeof(DirectoryRecord), &packed)) return false;
  b.resize(Get32(b, kDirectoryOffset));
  Put32(&b, kDirectoryOffset, uint32_t(b.size()));
  Put32(&b, kDirectorySize, uint32_t(packed.size()));
  Put32(&b, kRecordCount, uint32_t(records.size()));
  b.insert(b.end(), packed.begin(), packed.end());
  return true;
}

// Changes the first record of `tag` in the directory.
Damage EditRecord(EntryTag tag, const std::function<void(DirectoryRecord&)>& edit) {
  return [=](Bytes& b) {
    std::vector<DirectoryRecord> records;
    if (!ReadDirectory(b, &records)) return false;
    for (DirectoryRecord& record : records) {
      if (record.tag == tag) {
        edit(record);
        return WriteDirectory(b, records);
      }
    }
    return false;
  };
}

Damage SetHeader(HeaderField field, uint32_t value) {
  return [=](Bytes& b) {
    Put32(&b, field, value);
    return true;
  };
}

Damage TruncateTo(const std::function<size_t(const Bytes&)>& length) {
  return [=](Bytes& b) {
    size_t n = length(b);
    if (n >= b.size()) return false;
    b.resize(n);
    return true;
  };
}

// Chunk `chunk` of the `file`-th "Copy" entry (counted from 0).
bool FindChunk(const Bytes& b, int file, uint32_t chunk, ChunkRecord* found) {
  PackageArchive* archive = PackageArchive::openMemory(b.data(), uint32_t(b.size()));
  if (!archive) return false;
  bool ok = false;
  int32_t index = archive->findTag(kTagCopy, 0, -1);
  for (int i = 0; i < file && index >= 0; ++i) index = archive->findTag(kTagCopy, index + 1, -1);
  const uint8_t* payload = index >= 0 ? archive->fetch(index) : nullptr;
  FileEntry entry;
  if (payload &&
      ParseFileEntry(payload, archive->records[index].unpackedSize, &entry) == kEntryOk &&
      chunk < entry.chunkCount) {
    *found = FileEntryChunk(entry, chunk);
    ok = true;
  }
  PackageArchive::Destroy(archive);
  return ok;
}

// Flips bytes in the middle of a packed chunk, so that it no longer unpacks.
Damage DamageChunk(int file, uint32_t chunk) {
  return [=](Bytes& b) {
    ChunkRecord record;
    if (!FindChunk(b, file, chunk, &record) || record.packedSize == record.unpackedSize) {
      return false;
    }
    size_t middle = size_t(Get32(b, kDataBase)) + record.dataOffset + record.packedSize / 2;
    for (size_t i = 0; i < 8; ++i) b[middle + i] ^= 0xFF;
    return true;
  };
}

// One byte changed in the middle of a chunk's stored bytes, whatever the
// chunk holds: for a chunk that deflate could not shrink, a byte of the
// file's own data.
Damage ChangeOneByte(int file, uint32_t chunk) {
  return [=](Bytes& b) {
    ChunkRecord record;
    if (!FindChunk(b, file, chunk, &record)) return false;
    b[size_t(Get32(b, kDataBase)) + record.dataOffset + record.packedSize / 2] ^= 0x01;
    return true;
  };
}

// A download that stopped in the middle of a chunk, with the directory
// still found: the package is cut there and its directory stream moved to
// the cut, so that everything stored before the cut can still be read.
Damage CutInsideChunk(int file, uint32_t chunk) {
  return [=](Bytes& b) {
    ChunkRecord record;
    if (!FindChunk(b, file, chunk, &record)) return false;
    uint32_t offset = Get32(b, kDirectoryOffset), size = Get32(b, kDirectorySize);
    Bytes directory(b.begin() + offset, b.begin() + offset + size);
    b.resize(size_t(Get32(b, kDataBase)) + record.dataOffset + record.packedSize / 2);
    Put32(&b, kDirectoryOffset, uint32_t(b.size()));
    b.insert(b.end(), directory.begin(), directory.end());
    return true;
  };
}

// Not damage: dataBase set to 2^32 - `shift` and every entry and chunk
// offset raised by `shift`, so that each position wraps around 32 bits to
// where the bytes are. "Copy" payloads, whose chunk offsets change, are
// stored again raw after the data.
Damage WrapDataBase(uint32_t shift) {
  return [=](Bytes& b) {
    std::vector<DirectoryRecord> records;
    if (!ReadDirectory(b, &records)) return false;
    PackageArchive* archive = PackageArchive::openMemory(b.data(), uint32_t(b.size()));
    if (!archive) return false;
    std::vector<Bytes> files(records.size());
    bool ok = true;
    for (size_t i = 0; i < records.size() && ok; ++i) {
      if (records[i].tag != kTagCopy) continue;
      const uint8_t* payload = archive->fetch(int32_t(i));
      FileEntry entry;
      ok = payload && ParseFileEntry(payload, records[i].unpackedSize, &entry) == kEntryOk;
      if (!ok) break;
      Bytes copy(payload, payload + records[i].unpackedSize);
      size_t first = size_t(entry.chunks - payload);
      for (uint32_t c = 0; c < entry.chunkCount; ++c) {
        size_t at = first + 16 * c + 4;
        Put32(&copy, at, Get32(copy, at) + shift);
      }
      files[i] = copy;
      archive->release(int32_t(i));
    }
    PackageArchive::Destroy(archive);
    if (!ok) return false;
    b.resize(Get32(b, kDirectoryOffset));
    for (size_t i = 0; i < records.size(); ++i) {
      DirectoryRecord& r = records[i];
      if (r.dataOffset == 0) continue;
      if (files[i].empty()) {
        r.dataOffset += shift;
        continue;
      }
      r.dataOffset = uint32_t(b.size()) + shift;
      r.unpackedSize = r.packedSize = uint32_t(files[i].size());
      b.insert(b.end(), files[i].begin(), files[i].end());
    }
    Put32(&b, kDataBase, 0u - shift);
    Put32(&b, kDirectoryOffset, uint32_t(b.size()));
    return WriteDirectory(b, records);
  };
}

// ---- what the installer leaves ---------------------------------------------------

// Every path below `root`, relative to it, sorted; folders end with "\".
// Wide calls, so that a folder deeper than 259 characters is listed too.
std::wstring Wide(const std::string& text) {
  std::wstring wide(text.size() + 1, L'\0');
  int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], int(wide.size()));
  wide.resize(n > 0 ? n - 1 : 0);
  return wide;
}

std::string Narrow(const wchar_t* text) {
  char buffer[MAX_PATH * 2] = {};
  WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, sizeof buffer, nullptr, nullptr);
  return buffer;
}

void ListTree(const std::wstring& root, const std::string& prefix,
              std::vector<std::string>* out) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((root + L"\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = Narrow(found.cFileName);
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out->push_back(prefix + name + "\\");
      ListTree(root + L"\\" + found.cFileName, prefix + name + "\\", out);
    } else {
      out->push_back(prefix + name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> paths;
  ListTree(Wide(root), "", &paths);
  std::sort(paths.begin(), paths.end());
  return paths;
}

std::string FileText(const std::string& path) {
  std::string bytes;
  EXPECT_TRUE(ReadFileBytes(path, &bytes)) << path;
  return bytes;
}

std::string Line(const char* tag, const std::string& text) {
  return std::string(tag) + " " + text + "\n";
}

std::string Head(const std::string& dest) {
  return Line("Name", std::string("Remove ") + kAppName) + Line("Work", dest);
}

// ---- packages ------------------------------------------------------------------

const std::string kSmall = "a small file\n";
std::string Big() { return SampleText(2 * kChunkSize + 1000, 8); }  // three chunks

bool Start(PackageWriter& w) { return w.addString(kTagAppName, kAppName) && w.addTotal(); }

bool AddSmall(PackageWriter& w, const std::string& name) {
  return w.addFileBytes(name, kSmall.data(), kSmall.size());
}

bool AddBig(PackageWriter& w, const std::string& name) {
  std::string big = Big();
  return w.addFileBytes(name, big.data(), big.size());
}

// Deterministic noise that deflate cannot shrink, three chunks long.
std::string Noise() {
  std::string out(2 * kChunkSize + 1000, 0);
  uint32_t state = 2463534242u;
  for (char& c : out) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    c = char(state >> 24);
  }
  return out;
}

// The same three files with the big one made of noise.
bool ThreeFilesNoisy(PackageWriter& w) {
  std::string noise = Noise();
  return Start(w) && AddSmall(w, "a.txt") &&
         w.addFileBytes("data\\big.bin", noise.data(), noise.size()) && AddSmall(w, "c.txt");
}

// A small file, the big one in a folder, then one more small file.
bool ThreeFiles(PackageWriter& w) {
  return Start(w) && AddSmall(w, "a.txt") && AddBig(w, "data\\big.bin") &&
         AddSmall(w, "c.txt");
}

// A "Copy" entry laid out by hand: name, fileSize, then its chunk records.
Bytes FileEntryBytes(const std::string& name, const std::vector<ChunkRecord>& chunks) {
  Bytes b(name.size() + kFileEntryFixedSize + 16 * chunks.size());
  b[0] = uint8_t(name.size());
  memcpy(&b[1], name.data(), name.size());
  size_t at = name.size() + 2;
  uint32_t total = 0;
  for (const ChunkRecord& c : chunks) total += c.unpackedSize;
  Put32(&b, at, total);
  Put32(&b, at + 4, uint32_t(chunks.size()));
  at += 8;
  for (const ChunkRecord& c : chunks) {
    Put32(&b, at, c.tag);
    Put32(&b, at + 4, c.dataOffset);
    Put32(&b, at + 8, c.unpackedSize);
    Put32(&b, at + 12, c.packedSize);
    at += 16;
  }
  return b;
}

Fill WithHandMadeFile(const Bytes& entry) {
  return [=](PackageWriter& w) {
    return Start(w) && AddSmall(w, "a.txt") &&
           w.addRecord(kTagCopy, "Copy", entry.data(), entry.size()) && AddSmall(w, "c.txt");
  };
}

// A picture whose rows run `missing` bytes past its entry.
Bytes ShortPicture(size_t missing) {
  Bytes dib = nep_test::MakeDib(32, -16, 8, 0, 256);
  dib.resize(dib.size() - missing);
  return dib;
}

// ---- the table -----------------------------------------------------------------------

std::string SpecialFolder(int csidl);
std::string RegistryValue(const std::string& subkey, const std::string& name);

// Where the damage is met.
enum Stage {
  kAtStart,        // opening the package: the message before any window
  kInDialog,       // filling the choice page: the message, then the end
  kOnChoicePage,   // nothing to report before "Next"; Cancel ends it
  kRefusedOnNext,  // "Next" refused with a message; the page stays, Cancel ends it
  kInRun,          // after "Next": the message, then the end
  kNotShown,       // nothing to report: the installation completes
};

struct DamagedCase {
  const char* name;
  Fill fill;
  Damage damage;  // none: the package as written
  Stage stage;
  const char* caption;
  const char* text;
  std::vector<std::string> tree;  // the destination afterwards (kInRun, kNotShown)
  std::function<void(HWND dialog, const std::string& dest)> check = {};
  std::function<void(HWND dialog)> onChoicePage = {};  // before "Next"
};

void PrintTo(const DamagedCase& c, std::ostream* out) { *out << c.name; }

const char kError[] = "Error";
const char kCorrupt[] = "Setup corrupted";

const std::vector<std::string> kAfterA = {"UnInstall.log", "a.txt"};

// The damaged chunk or cut of the big file: a.txt whole, big.bin with its
// first `chunks` chunks (of `content`), c.txt never made, the log up to
// big.bin's line.
std::function<void(HWND, const std::string&)> StoppedInBig(size_t chunks,
                                                           std::string (*content)() = Big) {
  return [=](HWND, const std::string& dest) {
    EXPECT_EQ(FileText(dest + "\\a.txt"), kSmall);
    std::string big = FileText(dest + "\\data\\big.bin");
    EXPECT_TRUE(big == content().substr(0, chunks * kChunkSize)) << big.size() << " bytes";
    EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
              Head(dest) + Line("DelF", dest + "\\a.txt") +
                  Line("DelF", dest + "\\data\\big.bin"));
  };
}

// A hand-made entry after a.txt refused before anything is made for it.
void StoppedAfterA(HWND, const std::string& dest) {
  EXPECT_EQ(FileText(dest + "\\a.txt"), kSmall);
  EXPECT_EQ(FileText(dest + "\\UnInstall.log"), Head(dest) + Line("DelF", dest + "\\a.txt"));
}

// A file entry laid out by hand whose only chunk is read as "x.bin" was
// begun: its line is in the log and it stays, empty.
void StoppedInX(HWND, const std::string& dest) {
  EXPECT_EQ(FileText(dest + "\\a.txt"), kSmall);
  EXPECT_EQ(FileText(dest + "\\x.bin"), "");
  EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
            Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelF", dest + "\\x.bin"));
}

const std::vector<std::string> kStoppedInBigTree = {"UnInstall.log", "a.txt", "data\\",
                                                    "data\\big.bin"};
const std::vector<std::string> kStoppedInXTree = {"UnInstall.log", "a.txt", "x.bin"};
const std::vector<std::string> kAllThree = {"UnInstall.log", "a.txt", "c.txt"};

ChunkRecord Chunk(uint32_t offset, uint32_t unpacked, uint32_t packed) {
  return ChunkRecord{kTagChunk, offset, unpacked, packed};
}

// Three records counted 2^30 + 3 times: 44 times that count is 3 * 44
// modulo 2^32, the length the directory really unpacks to.
const uint32_t kWrappingCount = (1u << 30) + 3;

const DamagedCase kCases[] = {
    // Cut short: the directory stream at the end is lost or shortened.
    {"CutToOneByte", ThreeFiles, TruncateTo([](const Bytes&) { return 1; }), kAtStart, kError,
     kCorrupt, {}},
    {"CutInsideTheHeader", ThreeFiles, TruncateTo([](const Bytes&) { return 51; }), kAtStart,
     kError, kCorrupt, {}},
    {"CutAfterTheHeader", ThreeFiles, TruncateTo([](const Bytes&) { return 52; }), kAtStart,
     kError, kCorrupt, {}},
    {"CutInTheData", ThreeFiles, TruncateTo([](const Bytes& b) { return b.size() / 2; }),
     kAtStart, kError, kCorrupt, {}},
    {"CutOneByteShort", ThreeFiles, TruncateTo([](const Bytes& b) { return b.size() - 1; }),
     kAtStart, kError, kCorrupt, {}},
    // The directory unpacks to fewer or more bytes than its count asks for.
    {"DirectoryUnpacksShort", ThreeFiles,
     [](Bytes& b) { Put32(&b, kRecordCount, Get32(b, kRecordCount) + 1); return true; }, kAtStart,
     kError, kCorrupt, {}},
    {"DirectoryUnpacksLong", ThreeFiles,
     [](Bytes& b) { Put32(&b, kRecordCount, Get32(b, kRecordCount) - 1); return true; }, kAtStart,
     kError, kCorrupt, {}},
    {"RecordCountInTheMillions", ThreeFiles, SetHeader(kRecordCount, 3000000), kAtStart, kError,
     kCorrupt, {}},
    // Not damage: a directory that really holds millions of records opens,
    // and every step still finds its few among them.
    {"MillionsOfRecordsAreRead",
     [](PackageWriter& w) {
       if (!Start(w) || !AddSmall(w, "a.txt")) return false;
       for (int i = 0; i < 1000000; ++i) {
         if (!w.addRecord(NEP_TAG('X', 't', 'r', 'a'), "Extra", nullptr, 0, true)) return false;
       }
       return AddSmall(w, "c.txt");
     },
     {}, kNotShown, nullptr, nullptr, kAllThree,
     [](HWND, const std::string& dest) {
       EXPECT_EQ(FileText(dest + "\\c.txt"), kSmall);
       EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                 Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelF", dest + "\\c.txt"));
     }},
    {"RecordTableSizeWraps",
     [](PackageWriter& w) { return Start(w) && AddSmall(w, "a.txt"); },
     SetHeader(kRecordCount, kWrappingCount), kAtStart, kError, kCorrupt, {}},
    // Ranges whose end wraps around 32 bits to a small position.
    {"DataBaseWrapsOntoTheData", ThreeFiles, WrapDataBase(0x1000), kNotShown, nullptr, nullptr,
     {"UnInstall.log", "a.txt", "c.txt", "data\\", "data\\big.bin"},
     [](HWND, const std::string& dest) {
       EXPECT_EQ(FileText(dest + "\\a.txt"), kSmall);
       EXPECT_TRUE(FileText(dest + "\\data\\big.bin") == Big());
       EXPECT_EQ(FileText(dest + "\\c.txt"), kSmall);
     }},
    {"DirectoryRangeWraps", ThreeFiles,
     [](Bytes& b) {
       Put32(&b, kDirectorySize, 0u - Get32(b, kDirectoryOffset) + 8);
       return true;
     },
     kAtStart, kError, kCorrupt, {}},
    {"DirectoryBeyondTheEnd", ThreeFiles, SetHeader(kDirectoryOffset, 0xFFFFFFF0u), kAtStart,
     kError, kCorrupt, {}},
    {"AppNameRangeWraps", ThreeFiles,
     EditRecord(kTagAppName,
                [](DirectoryRecord& r) { r.packedSize = r.unpackedSize = 0u - r.dataOffset + 4; }),
     kAtStart, kError, kCorrupt, {}},
    {"AppNameBeyondTheEnd", ThreeFiles,
     EditRecord(kTagAppName, [](DirectoryRecord& r) { r.dataOffset = 0xFFFFFF00u; }), kAtStart,
     kError, kCorrupt, {}},
    {"AppNameUnterminated",
     [](PackageWriter& w) {
       const uint8_t open[] = {6, 'D', 'a', 'm', 'a', 'g'};
       return w.addRecord(kTagAppName, "Application", open, sizeof open) && w.addTotal();
     },
     {}, kAtStart, kError, kCorrupt, {}},
    {"DefaultDirUnterminated",
     [](PackageWriter& w) {
       const uint8_t open[] = {4, 'c', ':', '\\'};
       return Start(w) && w.addRecord(kTagDefaultDir, "DirD", open, sizeof open);
     },
     {}, kInDialog, kError, kCorrupt, {}},
    // Damage met while installing.
    {"DamagedChunkInTheMiddle", ThreeFiles, DamageChunk(1, 1), kInRun, kError, kCorrupt,
     kStoppedInBigTree, StoppedInBig(1)},
    // Data that deflate cannot shrink is still checked: one changed byte in
    // the middle of the incompressible file is met as damage.
    {"ChangedByteInIncompressibleData", ThreeFilesNoisy, ChangeOneByte(1, 1), kInRun, kError,
     kCorrupt, kStoppedInBigTree, StoppedInBig(1, Noise)},
    // A file's entry is stored after its chunks: a cut inside them loses
    // the entry too, and the file is never begun.
    {"CutInsideAFileKeepingTheDirectory", ThreeFiles, CutInsideChunk(1, 2), kInRun, kError,
     kCorrupt, kAfterA, StoppedAfterA},
    {"ChunkRangeWraps", WithHandMadeFile(FileEntryBytes("x.bin", {Chunk(60, 0xFFFFFFF0u, 0xFFFFFFF0u)})),
     {}, kInRun, kError, kCorrupt, kStoppedInXTree, StoppedInX},
    {"ChunkBeyondTheEnd", WithHandMadeFile(FileEntryBytes("x.bin", {Chunk(0xFFFFFF00u, 16, 16)})),
     {}, kInRun, kError, kCorrupt, kStoppedInXTree, StoppedInX},
    {"ChunkUnpacksToMillionsOfTimesItsSize",
     WithHandMadeFile(FileEntryBytes("x.bin", {Chunk(60, 0x7FFFFFFFu, 16)})), {}, kInRun, kError,
     kCorrupt, kStoppedInXTree, StoppedInX},
    {"FileNameRunsPastTheEntry",
     [](PackageWriter& w) {
       Bytes entry = FileEntryBytes("name.txt", {});
       entry[0] = 200;
       return Start(w) && AddSmall(w, "a.txt") &&
              w.addRecord(kTagCopy, "Copy", entry.data(), entry.size()) && AddSmall(w, "c.txt");
     },
     {}, kInRun, kError, kCorrupt, kAfterA, StoppedAfterA},
    {"ChunkCountRunsPastTheEntry",
     [](PackageWriter& w) {
       Bytes entry = FileEntryBytes("x.bin", {Chunk(60, 16, 16)});
       Put32(&entry, 5 + 6, 1000000);  // chunkCount of a name of 5
       return Start(w) && AddSmall(w, "a.txt") &&
              w.addRecord(kTagCopy, "Copy", entry.data(), entry.size()) && AddSmall(w, "c.txt");
     },
     {}, kInRun, kError, kCorrupt, kAfterA, StoppedAfterA},
    {"RunProgramUnterminated",
     [](PackageWriter& w) {
       const uint8_t open[] = {6, 'a', '.', 't', 'x', 't'};
       return Start(w) && AddSmall(w, "a.txt") && AddSmall(w, "c.txt") &&
              w.addRecord(kTagRun, "Application", open, sizeof open);
     },
     {}, kInRun, kError, kCorrupt, kAllThree,
     [](HWND, const std::string& dest) {
       EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                 Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelF", dest + "\\c.txt"));
     }},
    // Shortcut, key and value entries whose inner lengths run past them.
    {"LinkNameRunsPastTheEntry",
     [](PackageWriter& w) {
       const uint8_t link[] = {40, 6, 'G', 'u', 'i', 'd', 'e', 0, 'a', '.', 't', 'x', 't', 0};
       return Start(w) && AddSmall(w, "a.txt") &&
              w.addRecord(kTagGroupLink, "ShortCut", link, sizeof link);
     },
     {}, kInRun, kError, kCorrupt, kAfterA,
     [](HWND, const std::string& dest) {
       // The group folder was made (and logged) before the entry was read.
       std::string group = SpecialFolder(CSIDL_PROGRAMS) + "\\" + kAppName;
       EXPECT_EQ(Tree(group), std::vector<std::string>{});
       EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                 Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelD", group));
       RemoveDirectoryA(group.c_str());
     }},
    {"RootNameRunsPastTheEntry",
     [](PackageWriter& w) {
       const uint8_t key[] = {30, 0, 0, 'H', 'C', 'U', 0, 'S', 'o', 'f', 't', 0};
       return Start(w) && AddSmall(w, "a.txt") && w.addRecord(kTagRoot, "root", key, sizeof key) &&
              w.addValue("Path", "REG_SZ", "DESTDIR");
     },
     {}, kInRun, kError, kCorrupt, kAfterA, StoppedAfterA},
    {"ValueTypeRunsPastTheEntry",
     [](PackageWriter& w) {
       const uint8_t value[] = {5, 60, 0, 'P', 'a', 't', 'h', 0, 'R', 'E', 'G', '_', 'S', 'Z', 0};
       return Start(w) && AddSmall(w, "a.txt") &&
              w.addKey("HCU", "Software\\Nep Tests\\Damaged Value") &&
              w.addRecord(kTagValue, "valr", value, sizeof value) &&
              w.addValue("Later", "REG_SZ", "never written");
     },
     {}, kInRun, kError, kCorrupt, kAfterA,
     [](HWND, const std::string& dest) {
       // The key was made (and logged) before its values were read.
       const char subkey[] = "Software\\Nep Tests\\Damaged Value";
       EXPECT_EQ(RegistryValue(subkey, "Later"), "(no value)");
       EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                 Head(dest) + Line("DelF", dest + "\\a.txt") +
                     Line("DelK", std::string("HCU ") + subkey));
       RegDeleteTreeA(HKEY_CURRENT_USER, subkey);
     }},
    // A file name that climbs out of the destination is damage, met before
    // anything is written for it.
    {"FileNameClimbsOut",
     WithHandMadeFile(FileEntryBytes("..\\escaped.txt", {})), {}, kInRun, kError, kCorrupt,
     kAfterA,
     [](HWND, const std::string& dest) {
       StoppedAfterA(nullptr, dest);
       EXPECT_FALSE(nep_test::PathExists(dest + "\\..\\escaped.txt"));
     }},
    // A device's name names no file: it cannot be created, and nothing is
    // written into the device (its level is made, its line logged first).
    {"FileNameIsADevice",
     WithHandMadeFile(FileEntryBytes("docs\\con.txt", {})), {}, kInRun, kAppName,
     "Error create file\n in {dest}",
     {"UnInstall.log", "a.txt", "docs\\"},
     [](HWND, const std::string& dest) {
       EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                 Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelF", dest + "\\docs\\con.txt"));
     }},
    // A removal path is only a request to the uninstaller: written as the
    // package holds it, whatever it names.
    {"RemovalPathIsWrittenUnchanged",
     [](PackageWriter& w) {
       const uint8_t climbs[] = {11, '.', '.', '\\', 'o', 't', 'h', 'e', 'r', '.', 'd', 0};
       return Start(w) && AddSmall(w, "a.txt") &&
              w.addRecord(kTagDelFile, "DelF", climbs, sizeof climbs);
     },
     {}, kNotShown, nullptr, nullptr, kAfterA,
     [](HWND, const std::string& dest) {
       EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                 Head(dest) + Line("DelF", dest + "\\a.txt") + Line("DelF", dest + "\\..\\other.d"));
     }},
    // Pictures whose rows run past their entry: no bitmap, no message.
    {"PictureRowsRunPastTheEntry",
     [](PackageWriter& w) {
       Bytes title = ShortPicture(1), side = nep_test::MakeDib(8, -8, 8, 0, 256);
       Bytes progress = ShortPicture(32 * 15), done = nep_test::MakeDib(16, -4, 8, 0, 256);
       return Start(w) && w.addPicture(NEP_PICTURE_TITLE, title.data(), title.size()) &&
              w.addPicture(NEP_PICTURE_SIDE, side.data(), side.size()) &&
              w.addPicture(NEP_PICTURE_PROGRESS, progress.data(), progress.size()) &&
              w.addPicture(NEP_PICTURE_DONE, done.data(), done.size()) && AddSmall(w, "a.txt") &&
              AddSmall(w, "c.txt");
     },
     {}, kNotShown, nullptr, nullptr, kAllThree,
     [](HWND dialog, const std::string&) {
       // The valid done picture has replaced the empty title at the end.
       EXPECT_TRUE(nep_test::PictureHandle(dialog, 1008));
       EXPECT_TRUE(nep_test::PictureHandle(dialog, 1009));
     },
     [](HWND dialog) {
       EXPECT_FALSE(nep_test::PictureHandle(dialog, 1008));
       EXPECT_TRUE(nep_test::PictureHandle(dialog, 1009));
     }},
};

// One run of an installer: what to build, where the damage is met, what is
// shown and what stays.
struct Scenario {
  Fill fill;
  Damage damage;
  Stage stage;
  std::string caption, text;  // the message box
  std::string dest;           // typed into 1000 before "Next"; empty: the default kept
  std::vector<std::string> tree;
  std::function<void(HWND dialog, const std::string& dest)> check;
  std::function<void(HWND dialog)> onChoicePage;
  std::function<void()> cleanUp = {};  // what lies outside the test folder
};

// A box found at once may not have its caption and text yet: read it
// again until both are there.
void SettleBox(InstallerProcess* process, MessageBoxInfo* box) {
  for (DWORD waited = 0; waited < nep_test::kWaitMs && (box->caption.empty() || box->text.empty());
       waited += 50) {
    Sleep(50);
    MessageBoxInfo again;
    if (process->waitForMessageBox(&again, 0)) *box = again;
  }
}

void ExpectMessage(const Scenario& s, InstallerProcess* process, MessageBoxInfo* found) {
  SettleBox(process, found);
  const MessageBoxInfo& box = *found;
  EXPECT_EQ(box.caption, s.caption);
  EXPECT_TRUE(box.okOnly);
  EXPECT_EQ(box.text, s.text);
  nep_test::PressOk(box);
}

// Works the choice page: Cancel, or "Next" and the run to its end.
void DriveDialog(const Scenario& s, InstallerProcess* process, HWND dialog) {
  if (s.onChoicePage) s.onChoicePage(dialog);
  if (s.stage == kOnChoicePage) {
    nep_test::PressButton(dialog, 1007);
    return;
  }
  if (!s.dest.empty()) nep_test::SetControlText(dialog, 1000, s.dest);
  nep_test::PressButton(dialog, 1006);
  MessageBoxInfo box;
  if (s.stage == kRefusedOnNext) {
    ASSERT_TRUE(process->waitForMessageBox(&box));
    ExpectMessage(s, process, &box);
    // The dialog stays on its choice page; Cancel ends it.
    for (DWORD waited = 0; waited < nep_test::kWaitMs && process->waitForMessageBox(&box, 0);
         waited += 50) {
      Sleep(50);
    }
    EXPECT_TRUE(process->running());
    EXPECT_TRUE(nep_test::ControlVisible(dialog, 1006));
    nep_test::PressButton(dialog, 1007);
    return;
  }
  nep_test::RunEnd end = process->waitForRunEnd(dialog, &box);
  ASSERT_TRUE(end == nep_test::kRunCompleted || end == nep_test::kRunMessage);
  bool completed = end == nep_test::kRunCompleted;
  EXPECT_EQ(completed, s.stage == kNotShown) << box.caption << ": " << box.text;
  if (completed) {
    if (s.check) s.check(dialog, s.dest);
    nep_test::PressButton(dialog, 1007);
  } else {
    ExpectMessage(s, process, &box);
  }
}

void RunScenario(const Scenario& s, const std::string& folder) {
  std::string exe = folder + "\\setup.exe";
  std::string error;
  ASSERT_TRUE(nep_test::MakeInstaller(NEP_STUB_EXE, exe, s.fill, &error, s.damage, "damaged"))
      << error;
  const std::vector<std::string> built = Tree(folder);

  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, "\"" + exe + "\"", folder));
  HWND dialog = nullptr;
  if (s.stage == kAtStart || s.stage == kInDialog) {
    MessageBoxInfo box;
    ASSERT_TRUE(process.waitForMessageBox(&box));
    if (s.stage == kAtStart) {
      EXPECT_FALSE(process.findWindow("Nep Installer", false));
    }
    ExpectMessage(s, &process, &box);
  } else {
    dialog = process.waitForDialog();
    ASSERT_TRUE(dialog);
    DriveDialog(s, &process, dialog);
  }
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(process.running());

  if (s.stage == kInRun || s.stage == kNotShown) {
    EXPECT_EQ(Tree(s.dest), s.tree);
    if (s.check && s.stage == kInRun) s.check(dialog, s.dest);
  } else {
    EXPECT_EQ(Tree(folder), built);  // nothing made
  }
}

// Runs `s`, then removes what it made outside the test's folder, also
// when an assertion has stopped it.
void RunAndCleanUp(const Scenario& s, const std::string& folder) {
  RunScenario(s, folder);
  if (s.cleanUp) s.cleanUp();
}

class DamagedInstaller : public ::testing::TestWithParam<DamagedCase> {};

TEST_P(DamagedInstaller, ShowsItsMessageEndsWithCode0AndLeavesOnlyWhatWasMade) {
  const DamagedCase& c = GetParam();
  std::string folder = nep_test::TestFolder();
  std::string dest = folder + "\\dest";
  std::string text = c.text ? c.text : "";
  size_t at = text.find("{dest}");  // a message that names the destination
  if (at != std::string::npos) text.replace(at, 6, dest);
  Scenario s = {c.fill, c.damage, c.stage, c.caption ? c.caption : "", text, dest, c.tree,
                c.check, c.onChoicePage};
  RunAndCleanUp(s, folder);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedInstaller, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                           return std::string(info.param.name);
                         });

// ---- long and odd texts ------------------------------------------------------

// `prefix` filled up with `fill` to `length` characters.
std::string Padded(const std::string& prefix, size_t length, char fill) {
  return prefix + std::string(length - prefix.size(), fill);
}

// `base` and levels of at most 100 characters below it, `length`
// characters in all (at least two more than `base`).
std::string PathOfLength(const std::string& base, size_t length) {
  size_t rest = length - base.size();
  size_t levels = (rest + 100) / 101;
  std::string path = base;
  for (size_t i = 0; i < levels; ++i) {
    size_t size = (rest - levels) / levels + (i < (rest - levels) % levels ? 1 : 0);
    path += "\\" + std::string(size, char('a' + i));
  }
  return path;
}

std::string SpecialFolder(int csidl) {
  char path[MAX_PATH] = {};
  EXPECT_TRUE(SUCCEEDED(SHGetFolderPathA(nullptr, csidl, nullptr, 0, path)));
  return path;
}

std::string HeadOf(const std::string& appName, const std::string& dest) {
  return Line("Name", "Remove " + appName) + Line("Work", dest);
}

bool Begin(PackageWriter& w, const std::string& appName) {
  return w.addString(kTagAppName, appName) && w.addTotal() && AddSmall(w, "a.txt");
}

// A shortcut entry written by hand, for link names that the writer refuses
// (package/names.h) and a forged package may still hold.
bool RawShortcut(PackageWriter& w, EntryTag tag, const std::string& link,
                 const std::string& target) {
  std::vector<uint8_t> payload = {uint8_t(link.size() + 1), uint8_t(target.size() + 1)};
  payload.insert(payload.end(), link.begin(), link.end());
  payload.push_back(0);
  payload.insert(payload.end(), target.begin(), target.end());
  payload.push_back(0);
  return w.addRecord(tag, NEP_LABEL_SHORTCUT, payload.data(), payload.size());
}

// Files and links made outside the test folder, removed after the case.
void RemoveLinks(const std::string& group, const std::vector<std::string>& links) {
  for (const std::string& link : links) DeleteFileA(link.c_str());
  if (!group.empty()) RemoveDirectoryA(group.c_str());
}

std::string RegistryValue(const std::string& subkey, const std::string& name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, subkey.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return "(no key)";
  }
  std::vector<char> data(4096);
  DWORD size = DWORD(data.size()), type = 0;
  LONG read = RegQueryValueExA(key, name.c_str(), nullptr, &type,
                               reinterpret_cast<BYTE*>(data.data()), &size);
  RegCloseKey(key);
  if (read != ERROR_SUCCESS || type != REG_SZ) return "(no value)";
  return std::string(data.data());
}

using nep_test::UserKeyExists;

const char kTooLong[] = "Destination directory name too long";
const char kDirectory[] = "Directory";

struct LongTextCase {
  const char* name;
  std::function<Scenario(const std::string& folder)> make;
};

void PrintTo(const LongTextCase& c, std::ostream* out) { *out << c.name; }

const LongTextCase kLongTexts[] = {
    // "AppN": 79 characters fit; the captions built from it are cut for
    // display only, the group folder and the log carry it whole.
    {"AppNameOf79",
     [](const std::string& folder) {
       std::string app = Padded("Long Name ", 79, 'n');
       std::string group = SpecialFolder(CSIDL_PROGRAMS) + "\\" + app;
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, app) && w.addShortcut(kTagGroupLink, "Guide", "a.txt");
       };
       s.stage = kNotShown;
       s.dest = folder + "\\dest";
       s.tree = kAfterA;
       s.onChoicePage = [=](HWND dialog) {
         EXPECT_EQ(nep_test::WindowText(dialog), ("Install " + app).substr(0, 79));
       };
       s.check = [=](HWND, const std::string& dest) {
         EXPECT_TRUE(nep_test::PathExists(group + "\\Guide.lnk"));
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf(app, dest) + Line("DelF", dest + "\\a.txt") + Line("DelD", group));
       };
       s.cleanUp = [=] { RemoveLinks(group, {group + "\\Guide.lnk"}); };
       return s;
     }},
    {"AppNameOf80",
     [](const std::string&) {
       Scenario s;
       s.fill = [](PackageWriter& w) { return Begin(w, Padded("Long Name ", 80, 'n')); };
       s.stage = kAtStart;
       s.caption = kError;
       s.text = kCorrupt;
       return s;
     }},
    // "DirD" and the application name filling the 259 characters exactly.
    {"DefaultDirFillsThePath",
     [](const std::string& folder) {
       std::string base = PathOfLength(folder, 259 - 9);
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, "Dir Tool") && w.addString(kTagDefaultDir, base);
       };
       s.stage = kOnChoicePage;
       s.onChoicePage = [=](HWND dialog) {
         EXPECT_EQ(nep_test::ControlText(dialog, 1000), base + "\\Dir Tool");
       };
       return s;
     }},
    // One character more: shown whole, refused on "Next", nothing made.
    {"DefaultDirOneTooLong",
     [](const std::string& folder) {
       std::string base = PathOfLength(folder, 260 - 9);
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, "Dir Tool") && w.addString(kTagDefaultDir, base);
       };
       s.stage = kRefusedOnNext;
       s.caption = kDirectory;
       s.text = kTooLong;
       s.onChoicePage = [=](HWND dialog) {
         EXPECT_EQ(nep_test::ControlText(dialog, 1000), base + "\\Dir Tool");
       };
       return s;
     }},
    // A "DirD" text that no path buffer holds.
    {"DefaultDirOf260",
     [](const std::string& folder) {
       // Longer than its length byte can count: laid out by hand.
       std::string entry = char(255) + PathOfLength(folder, 260) + '\0';
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, "Dir Tool") &&
                w.addRecord(kTagDefaultDir, "DirD", entry.data(), entry.size());
       };
       s.stage = kInDialog;
       s.caption = kError;
       s.text = kCorrupt;
       return s;
     }},
    // A destination typed at 259 characters is prepared level by level.
    // The log's path below it is built whole and left to the system (which
    // under Wine takes it); a file's path is refused, not cut.
    {"TypedDestinationOf259",
     [](const std::string& folder) {
       std::string dest = PathOfLength(folder + "\\dest", 259);
       Scenario s;
       s.fill = [](PackageWriter& w) { return Begin(w, "Typed Tool"); };
       s.stage = kInRun;
       s.dest = dest;
       s.caption = "Typed Tool";
       s.text = "Error create file\n in " + dest;
       s.tree = {"UnInstall.log"};
       s.check = [=](HWND, const std::string&) {
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf("Typed Tool", dest) + Line("DelF", dest + "\\a.txt"));
       };
       return s;
     }},
    {"TypedDestinationOf260",
     [](const std::string& folder) {
       Scenario s;
       s.fill = [](PackageWriter& w) { return Begin(w, "Typed Tool"); };
       s.stage = kRefusedOnNext;
       s.dest = PathOfLength(folder + "\\dest", 260);
       s.caption = kDirectory;
       s.text = kTooLong;
       return s;
     }},
    // File names whose full paths are 259 and 260 characters.
    {"FileNamesAtThePathLimit",
     [](const std::string& folder) {
       std::string dest = folder + "\\dest";
       std::string fits = Padded("f", 259 - dest.size() - 1, 'f');
       std::string over = Padded("g", 260 - dest.size() - 1, 'g');
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, "File Tool") && AddSmall(w, fits) && AddSmall(w, over) &&
                AddSmall(w, "c.txt");
       };
       s.stage = kInRun;
       s.dest = dest;
       s.caption = "File Tool";
       s.text = "Error create file\n in " + dest;
       s.tree = {"UnInstall.log", "a.txt", fits};
       s.check = [=](HWND, const std::string&) {
         EXPECT_EQ(FileText(dest + "\\" + fits), kSmall);
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf("File Tool", dest) + Line("DelF", dest + "\\a.txt") +
                       Line("DelF", dest + "\\" + fits) + Line("DelF", dest + "\\" + over));
       };
       return s;
     }},
    // A level of a file's name that ends where a path's 259 characters
    // end: no room for the backslash after it, so the level is not made.
    {"FileLevelAtThePathLimit",
     [](const std::string& folder) {
       std::string dest = folder + "\\dest";
       std::string level = Padded("l", 259 - dest.size() - 1, 'l');
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, "Level Tool") && AddSmall(w, level + "\\x.txt");
       };
       s.stage = kInRun;
       s.dest = dest;
       s.caption = "Level Tool";
       s.text = "Error create file\n in " + dest;
       s.tree = {"UnInstall.log", "a.txt"};
       s.check = [=](HWND, const std::string&) {
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf("Level Tool", dest) + Line("DelF", dest + "\\a.txt") +
                       Line("DelF", dest + "\\" + level + "\\x.txt"));
       };
       return s;
     }},
    // Link paths of 259 and 260 characters, in the group and on the
    // desktop: the longer ones are passed over, never cut.
    {"LinkNamesAtThePathLimit",
     [](const std::string& folder) {
       std::string app = "Link Tool";
       std::string group = SpecialFolder(CSIDL_PROGRAMS) + "\\" + app;
       std::string desk = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
       std::string groupFits = Padded("G", 259 - group.size() - 5, 'g');
       std::string groupOver = Padded("H", 260 - group.size() - 5, 'h');
       std::string deskFits = Padded("D", 259 - desk.size() - 5, 'd');
       std::string deskOver = Padded("E", 260 - desk.size() - 5, 'e');
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, app) && w.addShortcut(kTagGroupLink, groupFits, "a.txt") &&
                w.addShortcut(kTagGroupLink, groupOver, "a.txt") &&
                w.addShortcut(kTagDeskLink, deskFits, "a.txt") &&
                w.addShortcut(kTagDeskLink, deskOver, "a.txt");
       };
       s.stage = kNotShown;
       s.dest = folder + "\\dest";
       s.tree = kAfterA;
       s.check = [=](HWND, const std::string& dest) {
         EXPECT_EQ(Tree(group), std::vector<std::string>{groupFits + ".lnk"});
         EXPECT_TRUE(nep_test::PathExists(desk + "\\" + deskFits + ".lnk"));
         EXPECT_FALSE(nep_test::PathExists(desk + "\\" + deskOver + ".lnk"));
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf(app, dest) + Line("DelF", dest + "\\a.txt") + Line("DelD", group) +
                       Line("DelF", desk + "\\" + deskFits + ".lnk"));
       };
       s.cleanUp = [=] {
         RemoveLinks(group, {group + "\\" + groupFits + ".lnk", group + "\\" + groupOver + ".lnk",
                             desk + "\\" + deskFits + ".lnk", desk + "\\" + deskOver + ".lnk"});
       };
       return s;
     }},
    // Link names that climb out of their folder are passed over: nothing
    // is saved outside the group folder or the desktop.
    {"LinkNamesThatClimbOut",
     [](const std::string& folder) {
       std::string app = "Climb Tool";
       std::string group = SpecialFolder(CSIDL_PROGRAMS) + "\\" + app;
       std::string desk = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
       std::vector<std::string> outside = {group + "\\..\\..\\Escaped.lnk",
                                           group + "\\..\\Escaped.lnk",
                                           desk + "\\..\\Escaped.lnk"};
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, app) && RawShortcut(w, kTagGroupLink, "..\\..\\Escaped", "a.txt") &&
                RawShortcut(w, kTagGroupLink, "../Escaped", "a.txt") &&
                w.addShortcut(kTagGroupLink, "Kept", "a.txt") &&
                RawShortcut(w, kTagDeskLink, "..\\Escaped", "a.txt");
       };
       s.stage = kNotShown;
       s.dest = folder + "\\dest";
       s.tree = kAfterA;
       s.check = [=](HWND, const std::string& dest) {
         EXPECT_EQ(Tree(group), std::vector<std::string>{"Kept.lnk"});
         for (const std::string& path : outside) EXPECT_FALSE(nep_test::PathExists(path)) << path;
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf(app, dest) + Line("DelF", dest + "\\a.txt") + Line("DelD", group));
       };
       s.cleanUp = [=] {
         std::vector<std::string> links = outside;
         links.push_back(group + "\\Kept.lnk");
         RemoveLinks(group, links);
       };
       return s;
     }},
    // An application name that climbs out of Programs: no group folder,
    // no group link; the desktop link is still made.
    {"AppNameThatClimbsOut",
     [](const std::string& folder) {
       std::string app = "..\\Climbed Tool";
       std::string programs = SpecialFolder(CSIDL_PROGRAMS);
       std::string desk = SpecialFolder(CSIDL_DESKTOPDIRECTORY);
       std::string climbed = programs + "\\" + app;
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, app) && w.addShortcut(kTagGroupLink, "Climbed Group", "a.txt") &&
                w.addShortcut(kTagDeskLink, "Climbed Desk", "a.txt");
       };
       s.stage = kNotShown;
       s.dest = folder + "\\dest";
       s.tree = kAfterA;
       s.check = [=](HWND, const std::string& dest) {
         EXPECT_FALSE(nep_test::PathExists(climbed));
         EXPECT_TRUE(nep_test::PathExists(desk + "\\Climbed Desk.lnk"));
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf(app, dest) + Line("DelF", dest + "\\a.txt") +
                       Line("DelF", desk + "\\Climbed Desk.lnk"));
       };
       s.cleanUp = [=] {
         RemoveLinks(climbed, {climbed + "\\Climbed Group.lnk", desk + "\\Climbed Desk.lnk"});
       };
       return s;
     }},
    // A subkey text of 260 characters is the longest the system creates
    // (under Wine); the values' texts are built whole, beyond 260.
    {"SubkeyOf260",
     [](const std::string& folder) {
       std::string subkey = Padded("Software\\Nep Tests\\Key260\\", 260, 'k');
       std::string value = Padded("v", 254, 'v');
       std::string data(300, 'x');
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, "Key Tool") && w.addKey("HCU", subkey) &&
                w.addValue(value, "REG_SZ", "DESTDIR\\" + data) &&
                w.addValue("Plain", "REG_SZ", data);
       };
       s.stage = kNotShown;
       s.dest = folder + "\\dest";
       s.tree = kAfterA;
       s.check = [=](HWND, const std::string& dest) {
         EXPECT_EQ(RegistryValue(subkey, value), dest + "\\" + data);
         EXPECT_EQ(RegistryValue(subkey, "Plain"), data);
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf("Key Tool", dest) + Line("DelF", dest + "\\a.txt") +
                       Line("DelK", "HCU " + subkey));
       };
       s.cleanUp = [] { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Nep Tests\\Key260"); };
       return s;
     }},
    // One more: the system refuses the key, and the failure names it whole.
    {"SubkeyOf261",
     [](const std::string& folder) {
       std::string subkey = Padded("Software\\Nep Tests\\Key261\\", 261, 'k');
       Scenario s;
       s.fill = [=](PackageWriter& w) {
         return Begin(w, "Key Tool") && w.addKey("HCU", subkey) &&
                w.addValue("Path", "REG_SZ", "DESTDIR");
       };
       s.stage = kInRun;
       s.dest = folder + "\\dest";
       s.caption = "Key Tool";
       s.text = "Error create Key\n in " + subkey;
       s.tree = kAfterA;
       s.check = [=](HWND, const std::string& dest) {
         EXPECT_FALSE(UserKeyExists("Software\\Nep Tests\\Key261"));
         EXPECT_EQ(FileText(dest + "\\UnInstall.log"),
                   HeadOf("Key Tool", dest) + Line("DelF", dest + "\\a.txt") +
                       Line("DelK", "HCU " + subkey));
       };
       s.cleanUp = [] { RegDeleteTreeA(HKEY_CURRENT_USER, "Software\\Nep Tests\\Key261"); };
       return s;
     }},
};

class LongText : public ::testing::TestWithParam<LongTextCase> {};

TEST_P(LongText, NothingOverrunsOrIsCutAndEveryRefusalHasItsMessage) {
  std::string folder = nep_test::TestFolder();
  RunAndCleanUp(GetParam().make(folder), folder);
}

INSTANTIATE_TEST_SUITE_P(Table, LongText, ::testing::ValuesIn(kLongTexts),
                         [](const ::testing::TestParamInfo<LongTextCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
