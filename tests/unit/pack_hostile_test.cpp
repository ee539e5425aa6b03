// inspect, extract and verify on installers crafted to do harm: links in
// the output folder, a file that would replace the installer being read,
// a file record without stored bytes, bombs (chunks beyond one block of
// memory, chunks sharing their stored bytes, more than the free space, a
// directory that exhausts memory), texts that would drive the terminal or
// break JSON, a code page nep-pack does not know, and inputs that are not
// files.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "pack/cli.h"
#include "pack/package_view.h"
#include "pack_stub_fixture.h"
#include "package/le_vector.h"
#include "package/package_alloc.h"
#include "package/package_writer.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace {

// A "Copy" payload laid out by hand: `name` (may hold any byte), the
// declared file size, then the chunk records.
std::vector<uint8_t> CopyPayload(const std::string& name, uint32_t fileSize,
                                 const std::vector<ChunkRecord>& chunks) {
  std::vector<uint8_t> b;
  b.push_back(uint8_t(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  b.push_back(0);
  Append32(&b, fileSize);
  Append32(&b, uint32_t(chunks.size()));
  for (const ChunkRecord& c : chunks) {
    Append32(&b, kTagChunk);
    Append32(&b, c.dataOffset);
    Append32(&b, c.unpackedSize);
    Append32(&b, c.packedSize);
  }
  return b;
}

ChunkRecord Chunk(uint32_t offset, uint32_t unpacked, uint32_t packed) {
  return ChunkRecord{kTagChunk, offset, unpacked, packed};
}

// A package of the given files, each one raw chunk of its text, after an
// "AppN" record; the entries are stored raw as another writer might.
struct Crafted {
  HandPackage hand;
  uint32_t fileBytes = 0;  // the "SumC" total that write() records
  bool withTotal = true;   // false: a package without "SumC"
  void app(const std::string& name) {
    std::string text = std::string(1, char(name.size() + 1)) + name + std::string(1, '\0');
    uint32_t at = hand.append(text.data(), text.size());
    hand.addRecord(kTagAppName, "Application", at, uint32_t(text.size()), uint32_t(text.size()));
  }
  void text(EntryTag tag, const char* record, const std::string& text) {
    std::string payload = std::string(1, char(text.size() + 1)) + text + std::string(1, '\0');
    uint32_t at = hand.append(payload.data(), payload.size());
    hand.addRecord(tag, record, at, uint32_t(payload.size()), uint32_t(payload.size()));
  }
  void file(const std::string& name, const std::string& content) {
    uint32_t at = hand.append(content.data(), content.size());
    std::vector<ChunkRecord> chunks;
    if (!content.empty()) chunks.push_back(Chunk(at, uint32_t(content.size()), uint32_t(content.size())));
    entry(name, uint32_t(content.size()), chunks);
  }
  void raw(EntryTag tag, const char* record, const std::vector<uint8_t>& payload) {
    uint32_t at = hand.append(payload);
    hand.addRecord(tag, record, at, uint32_t(payload.size()), uint32_t(payload.size()));
  }
  void entry(const std::string& name, uint32_t fileSize, const std::vector<ChunkRecord>& chunks) {
    std::vector<uint8_t> payload = CopyPayload(name, fileSize, chunks);
    uint32_t at = hand.append(payload);
    hand.addRecord(kTagCopy, "Copy", at, uint32_t(payload.size()), uint32_t(payload.size()));
    fileBytes += fileSize;
  }
  // Ends the package with the total every installer reads at start-up,
  // unless the test gave one of its own.
  std::string write(const std::string& path) {
    bool summed = false;
    for (const DirectoryRecord& r : hand.records) summed = summed || r.tag == kTagSum;
    if (!summed && withTotal) hand.addRecord(kTagSum, "Copy", 0, fileBytes, 0);
    EXPECT_TRUE(WriteFileBytes(path, hand.finish()));
    return path;
  }
};

std::string ReadText(const std::string& path) {
  std::string text;
  return ReadFileBytes(path, &text) ? text : "(unreadable)";
}

class PackHostileTest : public ::testing::Test {
 protected:
  std::string dir = TempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
};

// ---- links in the output folder ---------------------------------------------

struct LinkCase {
  const char* name;
  std::function<void(const std::string& out, const std::string& outside)> prepare;
  int code;
  const char* message;  // on stderr (code 1)
  std::string outsideFile;  // what outside/file holds afterwards
};

TEST_F(PackHostileTest, ExtractNeverWritesThroughALink) {
  const std::string old = "old contents";
  const LinkCase cases[] = {
      {"link to a folder at a level",
       [](const std::string& out, const std::string& outside) {
         fs::create_symlink(outside, out + "/sub");
       },
       kExitFailed, "sub/ is a link or not a folder; not followed", old},
      {"link to a file at the file's name",
       [](const std::string& out, const std::string& outside) {
         fs::create_symlink(outside + "/file", out + "/top.txt");
       },
       kExitFailed, "top.txt is a link; not replaced", old},
      {"dangling link at the file's name",
       [](const std::string& out, const std::string& outside) {
         fs::create_symlink(outside + "/made", out + "/top.txt");
       },
       kExitFailed, "top.txt is a link; not replaced", old},
      {"FIFO at the file's name",
       [](const std::string& out, const std::string&) {
         ASSERT_EQ(mkfifo((out + "/top.txt").c_str(), 0600), 0);
       },
       kExitFailed, "top.txt is not a regular file; not replaced", old},
      {"folder at the file's name",
       [](const std::string& out, const std::string&) { fs::create_directories(out + "/top.txt"); },
       kExitFailed, "top.txt is a folder; not replaced", old},
      {"regular file of an earlier extract: replaced",
       [&](const std::string& out, const std::string&) {
         ASSERT_TRUE(WriteFileBytes(out + "/top.txt", Bytes("a longer file that was there before")));
       },
       kExitOk, "", old},
      {"hard link to a file outside: the name is replaced, the file kept",
       [](const std::string& out, const std::string& outside) {
         ASSERT_EQ(link((outside + "/file").c_str(), (out + "/top.txt").c_str()), 0);
       },
       kExitOk, "", old},
  };
  Crafted crafted;
  crafted.app("Links");
  crafted.file("sub\\x.txt", "new x");
  crafted.file("top.txt", "new top");
  std::string package = crafted.write(dir + "/links.pkg");
  for (const LinkCase& c : cases) {
    std::string out = dir + "/out", outside = dir + "/outside";
    fs::remove_all(out);
    fs::remove_all(outside);
    fs::create_directories(out);
    fs::create_directories(outside);
    ASSERT_TRUE(WriteFileBytes(outside + "/file", Bytes(old)));
    c.prepare(out, outside);
    PackRun run = Pack({"extract", package, out});
    EXPECT_EQ(run.code, c.code) << c.name << "\n" << run.err;
    if (c.code == kExitFailed) {
      EXPECT_NE(run.err.find(c.message), std::string::npos) << c.name << "\n" << run.err;
    } else {
      EXPECT_EQ(ReadText(out + "/top.txt"), "new top") << c.name;
      EXPECT_EQ(ReadText(out + "/sub/x.txt"), "new x") << c.name;
    }
    EXPECT_EQ(ReadText(outside + "/file"), c.outsideFile) << c.name;
    std::vector<std::string> outsideNames;
    for (const auto& e : fs::directory_iterator(outside)) outsideNames.push_back(e.path().filename());
    EXPECT_EQ(outsideNames, std::vector<std::string>{"file"}) << c.name;
  }
}

// ---- the file being read ---------------------------------------------------------

// An installer extracted into its own folder holds a file of its own name:
// extract refuses that one file, whatever path names the input (another
// spelling, a link to its folder, a hard link), and writes the others.
TEST_F(PackHostileTest, ExtractNeverReplacesTheFileItReads) {
  Crafted crafted;
  crafted.app("Self");
  crafted.file("setup.pkg", "would replace the input");
  crafted.file("other.txt", "other");
  const std::vector<uint8_t> package = crafted.hand.finish();
  const std::string out = dir + "/out";
  struct Case {
    const char* name;
    std::string input;  // names out/setup.pkg
  };
  const Case cases[] = {
      {"the same path", out + "/setup.pkg"},
      {"another spelling", dir + "/./out/../out//setup.pkg"},
      {"through a link to its folder", dir + "/alias/setup.pkg"},
      {"a hard link", dir + "/hard.pkg"},
  };
  for (const Case& c : cases) {
    fs::remove_all(out);
    fs::remove(dir + "/alias");
    fs::remove(dir + "/hard.pkg");
    fs::create_directories(out);
    ASSERT_TRUE(WriteFileBytes(out + "/setup.pkg", package));
    fs::create_directory_symlink(out, dir + "/alias");
    ASSERT_EQ(link((out + "/setup.pkg").c_str(), (dir + "/hard.pkg").c_str()), 0);
    PackRun run = Pack({"extract", c.input, out});
    EXPECT_EQ(run.code, kExitFailed) << c.name;
    EXPECT_NE(run.err.find("\"setup.pkg\": setup.pkg is the file being read; not replaced"),
              std::string::npos) << c.name << "\n" << run.err;
    std::vector<uint8_t> now;
    ASSERT_TRUE(ReadFileBytes(out + "/setup.pkg", &now)) << c.name;
    EXPECT_TRUE(now == package) << c.name << ": the input was changed";
    EXPECT_EQ(ReadText(out + "/other.txt"), "other") << c.name;
  }
  // Elsewhere, the file of that name is written as any other.
  PackRun elsewhere = Pack({"extract", out + "/setup.pkg", dir + "/copy", "-q"});
  EXPECT_EQ(elsewhere.code, kExitOk) << elsewhere.err;
  EXPECT_EQ(ReadText(dir + "/copy/setup.pkg"), "would replace the input");
}

// ---- a code page nep-pack does not know --------------------------------------------

// A "CodP" entry that names no code page nep-pack knows is named, never read
// silently as Windows-1252: inspect says which it is and shows the texts
// in 1252, extract writes nothing unless --codepage says how to read the
// names, and verify names it without calling the package damaged.
TEST_F(PackHostileTest, AnUnknownCodePageIsNamed) {
  struct Case {
    std::string recorded, shown;
  };
  const Case cases[] = {
      {"65000", "65000"}, {"437", "437"}, {"1252x", "1252x"}, {"", ""},
      {"125200", "125200"}, {"\x1b[2J", "\\x1b[2J"},
  };
  for (const Case& c : cases) {
    Crafted crafted;
    crafted.app("Unknown");
    crafted.text(kTagCodePage, "Application", c.recorded);
    crafted.file("f\xE9.txt", "text");
    std::string package = crafted.write(dir + "/unknown.pkg");
    const std::string note =
        "the package records code page \"" + c.shown + "\", which nep-pack does not know";
    PackRun inspect = Pack({"inspect", package});
    EXPECT_EQ(inspect.code, kExitOk) << c.shown;
    EXPECT_NE(inspect.out.find("  texts in Windows-1252 (Western): " + note +
                               " (--codepage N reads them in another)\n"),
              std::string::npos) << inspect.out;
    PackRun json = Pack({"inspect", package, "--json"});
    EXPECT_NE(json.out.find("\"codePage\": 1252,\n"), std::string::npos) << json.out;
    EXPECT_NE(json.out.find("\"unknownCodePage\": \"" +
                            (c.recorded[0] == 0x1b ? "\\u001b[2J" : c.recorded) + "\",\n"),
              std::string::npos) << json.out;

    fs::remove_all(dir + "/out");
    PackRun extract = Pack({"extract", package, dir + "/out"});
    EXPECT_EQ(extract.code, kExitFailed) << c.shown;
    EXPECT_NE(extract.err.find(package + ": " + note + "; give --codepage N to read its names in "
                               "one it knows (1252 for Western); nothing was written"),
              std::string::npos) << extract.err;
    EXPECT_FALSE(fs::exists(dir + "/out/f\xC3\xA9.txt"));
    PackRun asked = Pack({"extract", package, dir + "/out", "--codepage", "1252", "-q"});
    EXPECT_EQ(asked.code, kExitOk) << asked.err;
    EXPECT_EQ(ReadText(dir + "/out/f\xC3\xA9.txt"), "text");

    PackRun verify = Pack({"verify", package});
    EXPECT_EQ(verify.code, kExitOk) << verify.err;
    EXPECT_NE(verify.err.find("nep-pack: " + package + ": " + note +
                              "; its names are shown in Windows-1252 (Western)\n"),
              std::string::npos) << verify.err;
    EXPECT_NE(verify.out.find("intact"), std::string::npos) << verify.out;
  }
  // A code page it knows is no news.
  Crafted known;
  known.app("Known");
  known.text(kTagCodePage, "Application", "1251");
  std::string package = known.write(dir + "/known.pkg");
  EXPECT_NE(Pack({"inspect", package}).out.find("  texts in Windows-1251 (Cyrillic)\n"),
            std::string::npos);
  EXPECT_EQ(Pack({"inspect", package, "--json"}).out.find("unknownCodePage"), std::string::npos);
  EXPECT_EQ(Pack({"verify", package}).err, "");
}

// ---- a file record without stored bytes ------------------------------------------

// Its payload is the record's own 44 bytes (the installer's rule), not the
// 5000 bytes it records: nothing past the record is read (ASan sees it).
TEST_F(PackHostileTest, CopyRecordWithoutStoredBytesIsReadAsItsOwn44Bytes) {
  Crafted crafted;
  crafted.app("No Data");
  crafted.hand.addRecord(kTagCopy, "Copy", 0, 5000, 5000);
  std::string package = crafted.write(dir + "/nodata.pkg");
  PackRun inspect = Pack({"inspect", package});
  EXPECT_EQ(inspect.code, kExitOk) << inspect.err;
  EXPECT_NE(inspect.out.find("damaged payload: record 1: the file entry is damaged"),
            std::string::npos) << inspect.out;
  EXPECT_NE(inspect.out.find("0 files, 0 bytes"), std::string::npos) << inspect.out;
  PackRun extract = Pack({"extract", package, dir + "/out"});
  EXPECT_EQ(extract.code, kExitFailed);
  EXPECT_NE(extract.err.find("record 1: the file entry is damaged"), std::string::npos) << extract.err;
  PackRun verify = Pack({"verify", package});
  EXPECT_EQ(verify.code, kExitFailed);
  EXPECT_NE(verify.err.find("record 1: the file entry is damaged"), std::string::npos) << verify.err;
}

// ---- entries the installer refuses ----------------------------------------------

// A package whose every entry is sound, after its "AppN": what verify
// must pass. Each case of the table below adds one entry to it.
void SoundEntries(Crafted& c) {
  c.text(kTagDefaultDir, "Directory", "c:\\Apps");
  c.text(kTagCodePage, "Remove", "1252");
  c.file("a.txt", "text");
  c.raw(kTagGroupLink, "ShortCut", {6, 6, 'G', 'u', 'i', 'd', 'e', 0, 'a', '.', 't', 'x', 't', 0});
  c.raw(kTagDeskLink, "ShortCut", {6, 6, 'G', 'u', 'i', 'd', 'e', 0, 'a', '.', 't', 'x', 't', 0});
  c.raw(kTagRoot, "Registry", {4, 0, 0, 'H', 'C', 'U', 0, 'S', 'o', 'f', 't', 0});
  c.raw(kTagValue, "Registry", {5, 7, 0, 'P', 'a', 't', 'h', 0, 'R', 'E', 'G', '_', 'S', 'Z', 0,
                                'D', 'E', 'S', 'T', 'D', 'I', 'R', 0});
  c.text(kTagDelDir, "Remove", "logs");
  c.text(kTagDelFile, "Remove", "a.ini");
  c.text(kTagRun, "Application", "a.txt");
}

std::vector<uint8_t> StringPayload(const std::string& text) {
  std::vector<uint8_t> b(1, uint8_t(text.size() + 1));
  b.insert(b.end(), text.begin(), text.end());
  b.push_back(0);
  return b;
}

struct RefusedCase {
  const char* name;
  std::function<void(Crafted&)> add;  // after the sound entries
  const char* finding;                // on verify's stderr; none: verify passes
};

// Every entry the installer would stop for is named by verify, by its
// record and its tag, with the installer's reason; the same entries where
// the installer never reads them for that reason pass.
TEST_F(PackHostileTest, VerifyNamesEveryEntryTheInstallerRefuses) {
  const std::string appOf80(80, 'n');
  const RefusedCase cases[] = {
      {"the sound entries alone", [](Crafted&) {}, nullptr},
      {"a program to start without its terminator",
       [](Crafted& c) { c.raw(kTagRun, "Application", {6, 'a', '.', 't', 'x', 't'}); },
       "record 11 (RunS): its text runs past the entry"},
      {"a removal path without its terminator",
       [](Crafted& c) { c.raw(kTagDelFile, "Remove", {4, 'a', '.', 'b'}); },
       "record 11 (DelF): its text runs past the entry"},
      {"a folder to remove without its terminator",
       [](Crafted& c) { c.raw(kTagDelDir, "Remove", {4, 'l', 'o', 'g'}); },
       "record 11 (DelD): its text runs past the entry"},
      {"a Start-menu link whose name runs past the entry",
       [](Crafted& c) {
         c.raw(kTagGroupLink, "ShortCut", {40, 6, 'G', 'u', 'i', 'd', 'e', 0, 'a', '.', 't', 0});
       },
       "record 11 (Grup): the shortcut entry is damaged (a name runs past the entry)"},
      {"a desktop link whose target has no terminator",
       [](Crafted& c) { c.raw(kTagDeskLink, "ShortCut", {2, 6, 'G', 0, 'a', '.', 't'}); },
       "record 11 (Desk): the shortcut entry is damaged (a name runs past the entry)"},
      {"a value whose type runs past the entry",
       [](Crafted& c) {
         c.raw(kTagValue, "Registry",
               {5, 60, 0, 'P', 'a', 't', 'h', 0, 'R', 'E', 'G', '_', 'S', 'Z', 0});
       },
       "record 11 (valr): the value entry is damaged (a text runs past the entry)"},
      {"a second key whose root name runs past the entry",
       [](Crafted& c) {
         c.raw(kTagRoot, "Registry", {30, 0, 0, 'H', 'C', 'U', 0, 'S', 'o', 'f', 't', 0});
       },
       "record 11 (root): the key entry is damaged (a name runs past the entry)"},
      {"a file under the uninstall log's name",
       [](Crafted& c) { c.file("Uninstall.LOG. ", "over the log"); },
       "\"Uninstall.LOG. \": a file under the uninstall log's name, which the installer refuses"},
      {"a file whose name climbs out",
       [](Crafted& c) { c.file("..\\out.txt", "out"); },
       "record 11: the file entry is damaged (its layout, or a name that leaves the folder)"},
      {"a file entry cut inside its chunk records",
       [](Crafted& c) {
         std::vector<uint8_t> payload = CopyPayload("b.txt", 4, {Chunk(52, 4, 4)});
         payload.resize(payload.size() - 1);
         c.raw(kTagCopy, "Copy", payload);
       },
       "record 11: the file entry is damaged"},
      // Read once: only the first "AppN", "DirD" and "root" are read, and
      // the later ones are refused only for their layout.
      {"a second application name of 80 bytes",
       [&](Crafted& c) { c.text(kTagAppName, "Application", appOf80); }, nullptr},
      {"a second destination of 260 bytes",
       [](Crafted& c) { c.raw(kTagDefaultDir, "Directory", StringPayload(std::string(260, 'd'))); },
       nullptr},
      {"a second key under a root the installer does not know",
       [](Crafted& c) { c.raw(kTagRoot, "Registry", {4, 0, 0, 'H', 'K', 'X', 0, 'S', 0}); },
       nullptr},
      {"a program to start longer than a path, which is not started",
       [](Crafted& c) { c.raw(kTagRun, "Application", StringPayload(std::string(254, 'r'))); },
       nullptr},
  };
  for (const RefusedCase& c : cases) {
    Crafted crafted;
    crafted.app("Refused");
    SoundEntries(crafted);
    c.add(crafted);
    std::string package = crafted.write(dir + "/refused.pkg");
    PackRun verify = Pack({"verify", package});
    if (!c.finding) {
      EXPECT_EQ(verify.code, kExitOk) << c.name << "\n" << verify.err;
      EXPECT_EQ(verify.err, "") << c.name;
      continue;
    }
    EXPECT_EQ(verify.code, kExitFailed) << c.name;
    EXPECT_NE(verify.err.find("nep-pack: " + package + ": " + c.finding), std::string::npos)
        << c.name << "\n" << verify.err;
    EXPECT_NE(verify.err.find("damaged (1 finding)"), std::string::npos) << c.name << "\n"
                                                                          << verify.err;
  }
}

// The two records every installer reads at start-up: a package without
// either is one the installer ends with "Setup corrupted", and verify says
// which is missing.
TEST_F(PackHostileTest, VerifyNamesAMissingNameOrTotal) {
  struct Missing {
    bool name, total;
    const char* finding;
  } const cases[] = {
      {false, true, "no AppN record (the application's name): the installer shows \"Setup "
                    "corrupted\" at start-up"},
      {true, false, "no SumC record (the files' total): the installer shows \"Setup corrupted\" "
                    "at start-up"},
  };
  for (const Missing& m : cases) {
    Crafted crafted;
    if (m.name) crafted.app("Missing");
    crafted.withTotal = m.total;
    SoundEntries(crafted);
    std::string package = crafted.write(dir + "/missing.pkg");
    PackRun verify = Pack({"verify", package});
    EXPECT_EQ(verify.code, kExitFailed) << m.finding;
    EXPECT_NE(verify.err.find("nep-pack: " + package + ": " + m.finding), std::string::npos)
        << verify.err;
    EXPECT_NE(verify.err.find("damaged (1 finding)"), std::string::npos) << verify.err;
  }
}

// The entries the installer reads once, each the first of its tag, with
// what it copies them into: 79 bytes of "AppN", 259 of "DirD", a root
// name of the table.
TEST_F(PackHostileTest, VerifyNamesTheFirstEntriesTheInstallerCannotTake) {
  struct Case {
    const char* name;
    std::function<void(Crafted&)> fill;
    const char* finding;
  };
  const Case cases[] = {
      {"an application name of 79 bytes",
       [](Crafted& c) { c.app(std::string(79, 'n')); }, nullptr},
      {"an application name of 80 bytes",
       [](Crafted& c) { c.app(std::string(80, 'n')); },
       "record 0 (AppN): the application name has 80 bytes, more than the 79 the installer takes"},
      {"a destination of 259 bytes",
       [](Crafted& c) {
         c.app("Dir");
         c.raw(kTagDefaultDir, "Directory", StringPayload(std::string(254, 'd')));
       },
       nullptr},
      {"a destination of 260 bytes",
       [](Crafted& c) {
         c.app("Dir");
         // Its length byte says 255; the text runs on to 260 bytes.
         std::vector<uint8_t> payload(1 + 260 + 1, 'd');
         payload.front() = 255;
         payload.back() = 0;
         c.raw(kTagDefaultDir, "Directory", payload);
       },
       "record 1 (DirD): the destination has 260 bytes, more than the 259 the installer takes"},
      {"a key under a root the installer does not know",
       [](Crafted& c) {
         c.app("Key");
         c.raw(kTagRoot, "Registry", {4, 0, 0, 'H', 'K', 'X', 0, 'S', 0});
         c.raw(kTagRoot, "Registry", {4, 0, 0, 'H', 'C', 'U', 0, 'S', 0});
       },
       "record 1 (root): the registry root \"HKX\" is none of HLM, HCR, HCC, HCU, HU, so the "
       "installer cannot create its key"},
      {"a key under a root in lower case, as the installer compares",
       [](Crafted& c) {
         c.app("Key");
         c.raw(kTagRoot, "Registry", {4, 0, 0, 'h', 'c', 'u', 0, 'S', 0});
       },
       nullptr},
  };
  for (const Case& c : cases) {
    Crafted crafted;
    c.fill(crafted);
    std::string package = crafted.write(dir + "/first.pkg");
    PackRun verify = Pack({"verify", package});
    if (!c.finding) {
      EXPECT_EQ(verify.code, kExitOk) << c.name << "\n" << verify.err;
      continue;
    }
    EXPECT_EQ(verify.code, kExitFailed) << c.name;
    EXPECT_NE(verify.err.find(c.finding), std::string::npos) << c.name << "\n" << verify.err;
  }
}

// ---- bombs ---------------------------------------------------------------------------

// A package heap that refuses any block above 1 MiB: a chunk of 64 MiB
// must still be written, one piece at a time.
void* SmallBlocksOnly(size_t size) { return size > (1u << 20) ? nullptr : malloc(size ? size : 1); }

TEST_F(PackHostileTest, ExtractKeepsMemoryToOnePieceOfAChunk) {
  const uint32_t big = 64u << 20;
  std::vector<uint8_t> zeros(big, 0);
  std::vector<uint8_t> packed = Packed(zeros);
  ASSERT_LT(packed.size(), size_t(1) << 20);
  Crafted crafted;
  crafted.app("Big Chunk");
  uint32_t at = crafted.hand.append(packed);
  crafted.entry("zeros.bin", big, {Chunk(at, big, uint32_t(packed.size()))});
  std::string package = crafted.write(dir + "/bigchunk.pkg");
  PackageAllocator small = {SmallBlocksOnly, free};
  PackageAllocator previous = SetPackageAllocator(&small);
  PackRun extract = Pack({"extract", package, dir + "/out"});
  PackRun verify = Pack({"verify", package});
  SetPackageAllocator(&previous);
  EXPECT_EQ(extract.code, kExitOk) << extract.err;
  EXPECT_EQ(fs::file_size(dir + "/out/zeros.bin"), big);
  EXPECT_EQ(verify.code, kExitOk) << verify.err;
}

struct BombCase {
  const char* name;
  std::function<void(Crafted&)> fill;
  uint64_t freeBytes;  // the free space extract is told of
  const char* message;
};

uint64_t g_freeBytes = 0;
uint64_t FreeBytesForTest() { return g_freeBytes; }

// Each is refused before anything is written: extract leaves the output
// folder empty and exits 1, verify exits 1 (except for the free space,
// which is extract's alone).
TEST_F(PackHostileTest, BombsAreRefusedBeforeAnythingIsWritten) {
  std::vector<uint8_t> zeros(1u << 20, 0);
  std::vector<uint8_t> packed = Packed(zeros);
  const BombCase cases[] = {
      {"chunks of two files share their stored bytes",
       [&](Crafted& c) {
         uint32_t at = c.hand.append(packed);
         ChunkRecord shared = Chunk(at, 1u << 20, uint32_t(packed.size()));
         c.entry("one.bin", 2u << 20, {shared, shared});
         c.entry("two.bin", 1u << 20, {shared});
       },
       ~0ull, "share stored bytes"},
      {"a chunk overlaps the one before it",
       [&](Crafted& c) {
         uint32_t at = c.hand.append(packed);
         c.hand.append(packed);
         c.entry("one.bin", 2u << 20,
                 {Chunk(at, 1u << 20, uint32_t(packed.size())),
                  Chunk(at + uint32_t(packed.size()) - 1, 1u << 20, uint32_t(packed.size()))});
       },
       ~0ull, "share stored bytes"},
      {"a chunk declares more than deflate can give",
       [&](Crafted& c) {
         uint32_t at = c.hand.append(packed);
         c.entry("huge.bin", 0xF0000000u, {Chunk(at, 0xF0000000u, uint32_t(packed.size()))});
       },
       ~0ull, "more than deflate can give"},
      {"the chunks declare more than the entry's size",
       [&](Crafted& c) {
         uint32_t at = c.hand.append(packed);
         c.entry("sum.bin", 10, {Chunk(at, 1u << 20, uint32_t(packed.size()))});
       },
       ~0ull, "its chunks declare 1048576 bytes, its entry says 10"},
      {"more than the free space",
       [&](Crafted& c) {
         c.file("a.txt", std::string(3000, 'a'));
         c.file("b.txt", std::string(2000, 'b'));
       },
       4999, "its files need 5000 bytes"},
  };
  for (const BombCase& c : cases) {
    Crafted crafted;
    crafted.app("Bomb");
    c.fill(crafted);
    std::string package = crafted.write(dir + "/bomb.pkg");
    std::string out = dir + "/out";
    fs::remove_all(out);
    g_freeBytes = c.freeBytes;
    ExtractOptions options;
    options.freeBytes = FreeBytesForTest;
    std::string error;
    EXPECT_EQ(ExtractPackage(package, out, options, &error), -1) << c.name;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << "\n" << error;
    EXPECT_TRUE(!fs::exists(out) || fs::is_empty(out)) << c.name;
    if (c.freeBytes != ~0ull) continue;
    PackRun verify = Pack({"verify", package});
    EXPECT_EQ(verify.code, kExitFailed) << c.name;
    EXPECT_NE(verify.err.find(c.message), std::string::npos) << c.name << "\n" << verify.err;
  }
}

// A directory of millions of records that do not fit the memory left is
// a message and exit 1, not an abort. Run in a child whose address space
// is capped (not under AddressSanitizer, which needs its own reserve).
#if defined(__SANITIZE_ADDRESS__)
#define NEP_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEP_UNDER_ASAN 1
#endif
#endif

TEST_F(PackHostileTest, ExhaustedMemoryIsAMessageNotAnAbort) {
#ifdef NEP_UNDER_ASAN
  GTEST_SKIP() << "address space caps do not work under AddressSanitizer";
#else
  Crafted crafted;
  crafted.app("Many");
  for (int i = 0; i < 1000000; ++i) crafted.hand.addRecord(NEP_TAG('X', 't', 'r', 'a'), "Extra", 0, 0, 0);
  std::string package = crafted.write(dir + "/many.pkg");
  crafted = Crafted();
  std::string errPath = dir + "/err.txt";
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // What the process maps now, and 120 MiB more: room for the 44 MB
    // directory, not for a view of a million records.
    unsigned long pages = 0;
    FILE* statm = fopen("/proc/self/statm", "r");
    if (!statm || fscanf(statm, "%lu", &pages) != 1) _exit(99);
    fclose(statm);
    struct rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE)) + (rlim_t(120) << 20);
    setrlimit(RLIMIT_AS, &limit);
    PackEnvironment env;
    env.out = fopen("/dev/null", "w");
    env.err = fopen(errPath.c_str(), "w");
    int code = RunPackCommand({"inspect", package}, env);
    fclose(env.err);
    _exit(code);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), kExitFailed);
  EXPECT_NE(ReadText(errPath).find("not enough memory"), std::string::npos) << ReadText(errPath);
#endif
}

// ---- texts from the package ----------------------------------------------------------------

bool IsValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint8_t lead = uint8_t(s[i]);
    size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

TEST_F(PackHostileTest, TextsFromThePackageCannotDriveTheTerminalOrBreakJson) {
  Crafted crafted;
  memcpy(crafted.hand.header.packageName, "caf\xE9\x1b[2J", 8);
  crafted.app("\x1b]0;owned\x07\x1b[2J caf\xE9");
  crafted.file("caf\xE9\x1b[31m.txt", "text");
  std::string dib(40 + 1024 + 4, '\0');
  dib[0] = 40;
  uint32_t at = crafted.hand.append(dib.data(), dib.size());
  crafted.hand.addRecord(kTagPicture, "\xE9t\xE9\x1b", at, uint32_t(dib.size()), uint32_t(dib.size()));
  std::string package = crafted.write(dir + "/texts.pkg");

  PackRun text = Pack({"inspect", package});
  ASSERT_EQ(text.code, kExitOk) << text.err;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos) << text.out;
  EXPECT_EQ(text.out.find('\x07'), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("\\x1b]0;owned\\x07\\x1b[2J caf\xC3\xA9"), std::string::npos) << text.out;
  // A control character in a file name is the file system's to refuse, not
  // damage: the record is listed, its name escaped.
  EXPECT_NE(text.out.find("\"caf\xC3\xA9\\x1b[31m.txt\", 4 bytes in 1 chunk"), std::string::npos)
      << text.out;
  EXPECT_TRUE(IsValidUtf8(text.out));

  PackRun json = Pack({"inspect", "--json", package});
  ASSERT_EQ(json.code, kExitOk) << json.err;
  EXPECT_TRUE(IsValidUtf8(json.out)) << json.out;
  EXPECT_EQ(json.out.find('\x1b'), std::string::npos);
  EXPECT_NE(json.out.find("\"name\": \"caf\xC3\xA9\\u001b[2J\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"\xC3\xA9t\xC3\xA9\\u001b\""), std::string::npos) << json.out;
}

// Picture headers are shown as they are, whatever their numbers: the
// least 32-bit height (found by the package-view fuzz target) and widths
// of any sign.
TEST_F(PackHostileTest, PictureHeadersOfAnySizeAreListed) {
  struct Case { uint32_t width, height; const char* shown; };
  const Case cases[] = {
      {1, 0x80000000u, "picture 1 x 2147483648, 8 bits, top-down"},
      {0x80000000u, 0x7FFFFFFFu, "picture -2147483648 x 2147483647, 8 bits"},
  };
  for (const Case& c : cases) {
    Crafted crafted;
    crafted.app("Pictures");
    std::vector<uint8_t> dib(40 + 1024 + 4, 0);
    dib[0] = 40;
    for (int k = 0; k < 4; ++k) dib[4 + k] = uint8_t(c.width >> (8 * k));
    for (int k = 0; k < 4; ++k) dib[8 + k] = uint8_t(c.height >> (8 * k));
    dib[14] = 8;
    uint32_t at = crafted.hand.append(dib);
    crafted.hand.addRecord(kTagPicture, "title", at, uint32_t(dib.size()), uint32_t(dib.size()));
    std::string package = crafted.write(dir + "/pictures.pkg");
    PackRun run = Pack({"inspect", package});
    EXPECT_EQ(run.code, kExitOk) << run.err;
    EXPECT_NE(run.out.find(c.shown), std::string::npos) << run.out;
  }
}

// Every error line is printed whole and escaped, even after a name that
// holds a NUL or an escape sequence.
TEST_F(PackHostileTest, ErrorLinesAreEscapedAndNoneIsCutOff) {
  Crafted crafted;
  crafted.app("Errors");
  const std::string names[] = {std::string("bad\0name.txt", 12), "esc\x1b[2J.txt", "later.txt"};
  for (const std::string& name : names) {
    uint32_t at = crafted.hand.append("garbage!", 8);  // not a zlib stream
    crafted.entry(name, 100, {Chunk(at, 100, 8)});
  }
  std::string package = crafted.write(dir + "/errors.pkg");
  for (const char* command : {"extract", "verify"}) {
    std::vector<std::string> args = {command, package};
    if (std::string(command) == "extract") args.push_back(dir + "/out");
    PackRun run = Pack(args);
    EXPECT_EQ(run.code, kExitFailed) << command;
    EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << command << run.err;
    EXPECT_EQ(run.err.find('\0'), std::string::npos) << command;
    EXPECT_NE(run.err.find("\"bad\": chunk 0 is damaged"), std::string::npos) << command << run.err;
    EXPECT_NE(run.err.find("\"esc\\x1b[2J.txt\": chunk 0 is damaged"), std::string::npos)
        << command << run.err;
    EXPECT_NE(run.err.find("\"later.txt\": chunk 0 is damaged"), std::string::npos)
        << command << run.err;
  }
}

// The packed and unpacked columns of the text and the JSON fields of the
// same names report the same sizes: the record's own.
TEST_F(PackHostileTest, TextAndJsonReportTheSameSizes) {
  Crafted crafted;
  crafted.app("Sizes");
  crafted.file("a.txt", std::string(3000, 'a'));
  crafted.hand.addRecord(kTagSum, "Copy", 0, 3000, 3000);
  std::string package = crafted.write(dir + "/sizes.pkg");
  PackRun text = Pack({"inspect", package});
  PackRun json = Pack({"inspect", "--json", package});
  ASSERT_EQ(text.code, kExitOk);
  ASSERT_EQ(json.code, kExitOk);
  int rows = 0;
  size_t line = text.out.find("content\n");
  ASSERT_NE(line, std::string::npos);
  for (line = text.out.find('\n', line) + 1; line < text.out.size(); line = text.out.find('\n', line) + 1) {
    unsigned index, offset, packed, unpacked;
    char tag[8], name[32];
    ASSERT_EQ(sscanf(text.out.c_str() + line, "%u %7s %31s %u %u %u", &index, tag, name, &offset,
                     &packed, &unpacked), 6);
    char expected[160];
    snprintf(expected, sizeof expected, "{\"index\": %u, \"tag\": \"%s\", \"name\": \"%s\", "
             "\"offset\": %u, \"packed\": %u, \"unpacked\": %u,", index, tag, name, offset, packed,
             unpacked);
    EXPECT_NE(json.out.find(expected), std::string::npos) << expected << "\n" << json.out;
    ++rows;
  }
  EXPECT_EQ(rows, 3);
  // The file's own data: 3000 bytes in one chunk, in both.
  EXPECT_NE(text.out.find("\"a.txt\", 3000 bytes in 1 chunk"), std::string::npos) << text.out;
  EXPECT_NE(json.out.find("\"file\": {\"name\": \"a.txt\", \"size\": 3000, \"chunks\": 1"),
            std::string::npos);
}

// ---- inputs that are not files ---------------------------------------------------------------

TEST_F(PackHostileTest, AnythingButARegularFileIsRefusedBeforeItIsRead) {
  std::string fifo = dir + "/setup.exe";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string inputs[] = {fifo, dir, "/dev/null"};
  for (const std::string& input : inputs) {
    for (const char* command : {"inspect", "extract", "verify"}) {
      std::vector<std::string> args = {command, input};
      if (std::string(command) == "extract") args.push_back(dir + "/out");
      PackRun run = Pack(args);
      EXPECT_EQ(run.code, kExitFailed) << command << " " << input;
      EXPECT_NE(run.err.find(input + ": not a regular file"), std::string::npos)
          << command << " " << input << run.err;
    }
  }
  EXPECT_FALSE(fs::exists(dir + "/out"));
}

}  // namespace
