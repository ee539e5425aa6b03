// Damaged installers run end to end: packages cut short, with a directory
// that unpacks short or long, damaged chunks, entries whose inner lengths
// run past their payload, pictures whose rows run past their entry, record
// counts in the millions and ranges that wrap around 32 bits. Each must
// show its message, end with exit code 0 once it is closed, and leave
// exactly what was made before the damage was met.
#include <windows.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "driver.h"
#include "format.h"
#include "install_entries.h"
#include "install_support.h"
#include "package_archive.h"
#include "package_writer.h"
#include "test_package.h"

namespace {

using nep_install_test::BuildInstaller;
using nep_install_test::ReadFileBytes;
using nep_install_test::SampleText;
using nep_test::InstallerProcess;
using nep_test::MessageBoxInfo;

typedef std::vector<uint8_t> Bytes;
typedef std::function<bool(PackageWriter&)> Fill;
typedef std::function<bool(Bytes&)> Damage;

const char kAppName[] = "Damaged Tool";
const char kCompleteText[] = " Install complete!";

// ---- the package's bytes -------------------------------------------------------

// Header fields, by their offset.
enum HeaderField : size_t {
  kDataBase = 32,
  kDirectoryOffset = 36,
  kRecordCount = 44,
  kDirectorySize = 48,
};

uint32_t Get32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | (uint32_t(b[at + 1]) << 8) | (uint32_t(b[at + 2]) << 16) |
         (uint32_t(b[at + 3]) << 24);
}

void Put32(Bytes& b, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(value >> (8 * i));
}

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
  Put32(b, kDirectoryOffset, uint32_t(b.size()));
  Put32(b, kDirectorySize, uint32_t(packed.size()));
  Put32(b, kRecordCount, uint32_t(records.size()));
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
    Put32(b, field, value);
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
    Put32(b, kDirectoryOffset, uint32_t(b.size()));
    b.insert(b.end(), directory.begin(), directory.end());
    return true;
  };
}

// ---- what the installer leaves ---------------------------------------------------

// Every path below `root`, relative to it, sorted; folders end with "\".
void ListTree(const std::string& root, const std::string& prefix,
              std::vector<std::string>* out) {
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA((root + "\\*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      out->push_back(prefix + name + "\\");
      ListTree(root + "\\" + name, prefix + name + "\\", out);
    } else {
      out->push_back(prefix + name);
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
}

std::vector<std::string> Tree(const std::string& root) {
  std::vector<std::string> paths;
  ListTree(root, "", &paths);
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
std::string Big() { return SampleText(2 * kChunkSize + 1000, 8, true); }  // three chunks

bool Start(PackageWriter& w) { return w.addString(kTagAppName, kAppName) && w.addTotal(); }

bool AddSmall(PackageWriter& w, const std::string& name) {
  return w.addFileBytes(name, kSmall.data(), kSmall.size());
}

bool AddBig(PackageWriter& w, const std::string& name) {
  std::string big = Big();
  return w.addFileBytes(name, big.data(), big.size());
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
  Put32(b, at, total);
  Put32(b, at + 4, uint32_t(chunks.size()));
  at += 8;
  for (const ChunkRecord& c : chunks) {
    Put32(b, at, c.tag);
    Put32(b, at + 4, c.dataOffset);
    Put32(b, at + 8, c.unpackedSize);
    Put32(b, at + 12, c.packedSize);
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

// Where the damage is met.
enum Stage {
  kAtStart,     // opening the package: the message before any window
  kInDialog,    // filling the choice page: the message, then the end
  kInRun,       // after "Next": the message, then the end
  kNotShown,    // nothing to report: the installation completes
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
// first `chunks` chunks, c.txt never made, the log up to big.bin's line.
std::function<void(HWND, const std::string&)> StoppedInBig(size_t chunks) {
  return [=](HWND, const std::string& dest) {
    EXPECT_EQ(FileText(dest + "\\a.txt"), kSmall);
    std::string big = FileText(dest + "\\data\\big.bin");
    EXPECT_TRUE(big == Big().substr(0, chunks * kChunkSize)) << big.size() << " bytes";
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
     [](Bytes& b) { Put32(b, kRecordCount, Get32(b, kRecordCount) + 1); return true; }, kAtStart,
     kError, kCorrupt, {}},
    {"DirectoryUnpacksLong", ThreeFiles,
     [](Bytes& b) { Put32(b, kRecordCount, Get32(b, kRecordCount) - 1); return true; }, kAtStart,
     kError, kCorrupt, {}},
    {"RecordCountInTheMillions", ThreeFiles, SetHeader(kRecordCount, 3000000), kAtStart, kError,
     kCorrupt, {}},
    {"RecordTableSizeWraps",
     [](PackageWriter& w) { return Start(w) && AddSmall(w, "a.txt"); },
     SetHeader(kRecordCount, kWrappingCount), kAtStart, kError, kCorrupt, {}},
    // Ranges whose end wraps around 32 bits to a small position.
    {"DirectoryRangeWraps", ThreeFiles,
     [](Bytes& b) {
       Put32(b, kDirectorySize, 0u - Get32(b, kDirectoryOffset) + 8);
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
       Put32(entry, 5 + 6, 1000000);  // chunkCount of a name of 5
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

class DamagedInstaller : public ::testing::TestWithParam<DamagedCase> {};

// The message box of the damage; none when the installer ends without it.
bool WaitForBox(InstallerProcess* process, MessageBoxInfo* box) {
  return process->waitForMessageBox(box);
}

// Until the completion view, a message box or the end of the process.
bool WaitForRunEnd(InstallerProcess* process, HWND dialog, MessageBoxInfo* box,
                   bool* completed) {
  for (DWORD waited = 0; waited < nep_test::kWaitMs; waited += 50) {
    if (!process->running()) return false;
    if (nep_test::ControlText(dialog, 1014) == kCompleteText) {
      *completed = true;
      return true;
    }
    if (process->waitForMessageBox(box, 0)) {
      *completed = false;
      return true;
    }
    Sleep(50);
  }
  return false;
}

TEST_P(DamagedInstaller, ShowsItsMessageEndsWithCode0AndLeavesOnlyWhatWasMade) {
  const DamagedCase& c = GetParam();
  std::string folder = nep_test::TestFolder();
  std::string exe = folder + "\\setup.exe";
  std::string dest = folder + "\\dest";
  std::string error;
  ASSERT_TRUE(BuildInstaller(NEP_STUB_EXE, exe, c.fill, c.damage, &error)) << error;
  const std::vector<std::string> built = Tree(folder);

  InstallerProcess process;
  ASSERT_TRUE(process.start(exe, "\"" + exe + "\"", folder));
  MessageBoxInfo box;
  HWND dialog = nullptr;
  if (c.stage == kAtStart || c.stage == kInDialog) {
    ASSERT_TRUE(WaitForBox(&process, &box));
    if (c.stage == kAtStart) {
      EXPECT_FALSE(process.findWindow("Nep Installer", false));
    }
  } else {
    dialog = process.waitForDialog();
    ASSERT_TRUE(dialog);
    if (c.onChoicePage) c.onChoicePage(dialog);
    nep_test::SetControlText(dialog, 1000, dest);
    nep_test::PressButton(dialog, 1006);
    bool completed = false;
    ASSERT_TRUE(WaitForRunEnd(&process, dialog, &box, &completed));
    EXPECT_EQ(completed, c.stage == kNotShown) << box.caption << ": " << box.text;
    if (completed) {
      if (c.check) c.check(dialog, dest);
      nep_test::PressButton(dialog, 1007);
    }
  }
  if (c.stage != kNotShown) {
    EXPECT_EQ(box.caption, c.caption);
    EXPECT_EQ(box.text, c.text);
    nep_test::PressOk(box);
  }
  DWORD code = 99;
  ASSERT_TRUE(process.waitForExit(&code));
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(process.running());

  if (c.stage == kAtStart || c.stage == kInDialog) {
    EXPECT_EQ(Tree(folder), built);  // nothing made
    return;
  }
  EXPECT_EQ(Tree(dest), c.tree);
  if (c.check && c.stage != kNotShown) c.check(dialog, dest);
}

INSTANTIATE_TEST_SUITE_P(Table, DamagedInstaller, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<DamagedCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
