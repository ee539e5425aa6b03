// The installer's portable logic: texts, the command-line rule, space
// figures, the destination rule and level walk, and the picture layout
// check.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/bounded_text.h"
#include "package/dialog_layout.h"
#include "package/entry_text.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "shell/command_line.h"
#include "support/samples.h"
#include "test_support.h"
#include "ui/install_dir.h"
#include "ui/picture_layout.h"
#include "ui/space_figures.h"

namespace {

// ---- bounded texts -------------------------------------------------------

TEST(BoundedText, CopyAndAppendNeverPassTheCapacity) {
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(CopyText(buffer, 8, "1234567"));
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_FALSE(CopyText(buffer, 8, "12345678"));
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_TRUE(CopyText(buffer, 8, "ab"));
  EXPECT_FALSE(AppendText(buffer, 8, "cdefgh"));
  EXPECT_STREQ(buffer, "ab");  // unchanged when it does not fit
  EXPECT_TRUE(AppendText(buffer, 8, "cdefg"));
  EXPECT_STREQ(buffer, "abcdefg");
  // One byte holds the empty text and nothing more.
  EXPECT_TRUE(CopyText(buffer, 1, ""));
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'x';
  EXPECT_FALSE(CopyText(buffer, 1, "a"));
  EXPECT_EQ(buffer[0], 0);
}

// Decimal digits without leading zeros, up to the ten of the largest
// 32-bit value, in kDecimalTextSize bytes with the terminator.
TEST(BoundedText, DecimalTextOfEveryWidth) {
  const struct {
    uint32_t value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {1000000000u, "1000000000"},
               {4294967295u, "4294967295"}};
  for (const auto& c : cases) {
    char text[kDecimalTextSize];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(DecimalText(c.value, text), strlen(c.text)) << c.text;
    EXPECT_STREQ(text, c.text);
  }
}

// ---- the command-line rule ----------------------------------------------

struct QuoteCase {
  const char* commandLine;
  const char* expected;
};

class CommandLineQuotes : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(CommandLineQuotes, AreLeftOutWhereverTheyStand) {
  char out[260];
  ASSERT_TRUE(CopyWithoutQuotes(GetParam().commandLine, out, sizeof out));
  EXPECT_STREQ(out, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CommandLineQuotes,
    ::testing::Values(QuoteCase{"\"C:\\Inst\\setup.exe\"", "C:\\Inst\\setup.exe"},
                      QuoteCase{"C:\\Inst\\setup.exe", "C:\\Inst\\setup.exe"},
                      QuoteCase{"C:\\In\"st\\set\"up.exe", "C:\\Inst\\setup.exe"},
                      QuoteCase{"\"C:\\Inst\\setup.exe\" \"a b\" /x", "C:\\Inst\\setup.exe a b /x"},
                      QuoteCase{"\"\"", ""}));

TEST(CommandLine, TooLongTextIsRefusedNotCut) {
  std::string line(259, 'a');
  char out[260];
  EXPECT_TRUE(CopyWithoutQuotes(line.c_str(), out, sizeof out));
  EXPECT_EQ(strlen(out), 259u);
  line += "b";
  EXPECT_FALSE(CopyWithoutQuotes(line.c_str(), out, sizeof out));
  EXPECT_STREQ(out, "");
  // Quotes do not count: 258 characters between two quotes fit.
  std::string quoted = "\"" + std::string(258, 'c') + "\"" + "d";
  EXPECT_TRUE(CopyWithoutQuotes(quoted.c_str(), out, sizeof out));
  EXPECT_EQ(strlen(out), 259u);
  // One byte holds only quotes; no byte holds nothing and is not written.
  out[0] = 'x';
  EXPECT_TRUE(CopyWithoutQuotes("\"\"", out, 1));
  EXPECT_STREQ(out, "");
  out[0] = 'x';
  EXPECT_FALSE(CopyWithoutQuotes("", out, 0));
  EXPECT_EQ(out[0], 'x');
}

TEST(CommandLine, CutKeepsTheLastBackslash) {
  char path[260] = "C:\\Inst\\setup.exe x\\y z";
  EXPECT_TRUE(CutAfterLastBackslash(path));
  EXPECT_STREQ(path, "C:\\Inst\\setup.exe x\\");
  char root[260] = "C:\\setup.exe";
  EXPECT_TRUE(CutAfterLastBackslash(root));
  EXPECT_STREQ(root, "C:\\");
  char none[260] = "setup.exe";
  EXPECT_FALSE(CutAfterLastBackslash(none));
  EXPECT_STREQ(none, "setup.exe");
}

// ---- space figures -------------------------------------------------------

struct SpaceCase {
  uint64_t freeBytes;
  uint32_t totalBytes;
  uint32_t freeKB;
  uint32_t needKB;
  bool shortage;
};

class SpaceFigureTable : public ::testing::TestWithParam<SpaceCase> {};

TEST_P(SpaceFigureTable, ComparesWholeKilobytesIn64Bits) {
  const SpaceCase& c = GetParam();
  SpaceFigures figures = ComputeSpaceFigures(true, c.freeBytes, c.totalBytes);
  EXPECT_EQ(figures.freeKB, c.freeKB);
  EXPECT_EQ(figures.needKB, c.needKB);
  EXPECT_EQ(figures.shortage, c.shortage);
}

const uint64_t kTiB = 1ull << 40;

INSTANTIATE_TEST_SUITE_P(
    Table, SpaceFigureTable,
    ::testing::Values(
        SpaceCase{2048, 2047, 2, 1, false},
        SpaceCase{2047, 2048, 1, 2, true},
        SpaceCase{2048 + 1023, 2048, 2, 2, false},  // equal whole kilobytes: "Next"
        SpaceCase{0, 1023, 0, 0, false},
        SpaceCase{0, 1024, 0, 1, true},
        // More than 4 TiB free: the count saturates, and is never short.
        SpaceCase{5 * kTiB, 0xFFFFFFFFu, 0xFFFFFFFFu, 4194303, false},
        SpaceCase{4 * kTiB + 1024 * 5, 0xFFFFFFFFu, 0xFFFFFFFFu, 4194303, false},
        SpaceCase{4 * kTiB - 1024, 0xFFFFFFFFu, 0xFFFFFFFFu, 4194303, false},
        SpaceCase{1023, 0, 0, 0, false}));

TEST(SpaceFigures, UnknownFreeSpaceNeverHidesNext) {
  SpaceFigures figures = ComputeSpaceFigures(false, 0, 0xFFFFFFFFu);
  EXPECT_FALSE(figures.shortage);
  char text[kFigureTextSize];
  FormatFreeFigure(figures, text, sizeof text);
  EXPECT_STREQ(text, "       ?kb");
}

TEST(SpaceFigures, FormatIsEightWideThenKb) {
  const struct {
    uint32_t kb;
    const char* text;
  } rows[] = {{0, "       0kb"}, {12345, "   12345kb"}, {99999999, "99999999kb"},
              {4294967295u, "4294967295kb"}};
  for (const auto& row : rows) {
    char text[kFigureTextSize];
    FormatKilobytes(row.kb, text, sizeof text);
    EXPECT_STREQ(text, row.text);
  }
}

TEST(SpaceFigures, ParentSearchGoesUpOneLevelAtATime) {
  char path[260] = "c:\\a b\\c/d\\";
  std::vector<std::string> seen;
  do {
    seen.push_back(path);
  } while (CutToParentDirectory(path));
  EXPECT_EQ(seen, (std::vector<std::string>{"c:\\a b\\c/d\\", "c:\\a b\\c/", "c:\\a b\\", "c:\\"}));
  char relative[260] = "Sub";
  EXPECT_FALSE(CutToParentDirectory(relative));
  // Only separators: no parent, and nothing read before the text.
  std::vector<char> separators = {'\\', '/', 0};
  EXPECT_FALSE(CutToParentDirectory(separators.data()));
}

// ---- destination rule and level walk -------------------------------------

struct RuleCase {
  const char* installDir;
  const char* setupDir;
  const char* expected;
};

class DestinationRule : public ::testing::TestWithParam<RuleCase> {};

TEST_P(DestinationRule, JoinsTextsWithoutColon) {
  char dir[kPathSize];
  strcpy(dir, GetParam().installDir);
  ASSERT_TRUE(ApplyDestinationRule(dir, GetParam().setupDir));
  EXPECT_STREQ(dir, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DestinationRule,
    ::testing::Values(RuleCase{"D:\\Apps\\Tool", "C:\\Inst\\", "D:\\Apps\\Tool"},
                      RuleCase{"Apps:Tool", "C:\\Inst\\", "Apps:Tool"},
                      RuleCase{"Sub\\Tool", "C:\\Inst\\", "C:\\Inst\\Sub\\Tool"},
                      RuleCase{"\\Sub", "C:\\Inst\\", "C:\\Inst\\\\Sub"},
                      RuleCase{"\\\\x", "C:\\Inst\\", "C:\\Inst\\\\\\x"},
                      RuleCase{"", "C:\\Inst\\", "C:\\Inst"},
                      RuleCase{"", "C:\\", "C:"},
                      RuleCase{"", "\\", ""},
                      // No folder at all: nothing written before the text.
                      RuleCase{"", "", ""}));

TEST(DestinationRuleLimits, TooLongJoinLeavesTheTextUnchanged) {
  std::string setup = "C:\\" + std::string(250, 's') + "\\";
  char dir[kPathSize] = "abcdefgh";  // 254 + 8 = 262 characters
  EXPECT_FALSE(ApplyDestinationRule(dir, setup.c_str()));
  EXPECT_STREQ(dir, "abcdefgh");
  char edge[kPathSize] = "abcdef";  // 254 + 6 = 260: one past 259 characters
  EXPECT_FALSE(ApplyDestinationRule(edge, setup.c_str()));
  EXPECT_STREQ(edge, "abcdef");
  char fits[kPathSize] = "abcde";  // 254 + 5 = 259
  EXPECT_TRUE(ApplyDestinationRule(fits, setup.c_str()));
  EXPECT_EQ(strlen(fits), 259u);
}

// Records the level walk instead of touching the disk: levels named in
// `existing` exist, every other one is "created" unless named in `refused`.
struct FakeDisk {
  std::vector<std::string> existing;
  std::vector<std::string> refused;
  std::vector<std::string> log;  // "probe X" / "create X" / "report X"
};
FakeDisk* disk = nullptr;

// As on a real disk, "D:/Apps/" and "D:/Apps" are the same directory.
std::string WithoutTrailingSeparator(std::string path) {
  while (!path.empty() && (path.back() == '\\' || path.back() == '/')) path.pop_back();
  return path;
}

bool FakeEnsure(const char* level) {
  for (const std::string& e : disk->existing) {
    if (WithoutTrailingSeparator(e) == WithoutTrailingSeparator(level)) {
      disk->log.push_back(std::string("probe ") + level);
      return true;
    }
  }
  for (const std::string& r : disk->refused) {
    if (r == level) return false;
  }
  disk->log.push_back(std::string("create ") + level);
  disk->existing.push_back(level);
  return true;
}

void FakeReport(const char* level) { disk->log.push_back(std::string("report ") + level); }

struct WalkCase {
  const char* path;
  std::vector<std::string> log;
  const char* result;
};

class LevelWalk : public ::testing::TestWithParam<WalkCase> {};

TEST_P(LevelWalk, TidiesAndCreatesFromTheTopDown) {
  FakeDisk fake;
  fake.existing = {"C:\\Inst", "D:\\Apps", "D:/Apps"};
  disk = &fake;
  char path[kPathSize];
  strcpy(path, GetParam().path);
  EXPECT_TRUE(PrepareLevels(path, LevelActions{FakeEnsure, FakeReport, nullptr}));
  EXPECT_EQ(fake.log, GetParam().log);
  EXPECT_STREQ(path, GetParam().result);
  disk = nullptr;
}

INSTANTIATE_TEST_SUITE_P(
    Table, LevelWalk,
    ::testing::Values(
        WalkCase{"D:\\Apps\\Tool", {"probe D:\\Apps", "create D:\\Apps\\Tool"}, "D:\\Apps\\Tool"},
        WalkCase{"D:\\Apps \\Tool  ", {"probe D:\\Apps", "create D:\\Apps\\Tool"}, "D:\\Apps\\Tool"},
        WalkCase{"D:/Apps/Tool/",
                 {"probe D:/Apps", "create D:/Apps/Tool", "probe D:/Apps/Tool/"},
                 "D:/Apps/Tool/"},
        WalkCase{"C:\\Inst\\Sub\\Tool",
                 {"probe C:\\Inst", "create C:\\Inst\\Sub", "create C:\\Inst\\Sub\\Tool"},
                 "C:\\Inst\\Sub\\Tool"},
        WalkCase{"C:\\Inst", {"probe C:\\Inst"}, "C:\\Inst"},
        WalkCase{"C:", {}, "C:"},
        // A level of spaces shrinks to nothing; spaces inside a name stay.
        WalkCase{"D:\\Apps\\   \\a b",
                 {"probe D:\\Apps", "probe D:\\Apps\\", "create D:\\Apps\\\\a b"},
                 "D:\\Apps\\\\a b"},
        // Removed spaces do not move the position limit: "C: \" has its
        // separator at input position 3, so "C:" is probed.
        WalkCase{"C: \\x", {"create C:", "create C:\\x"}, "C:\\x"}));

// In a double-byte code page a character is whole: a second byte of 0x5C
// ends no level, and a blank before it is kept (it is no blank before a
// separator).
bool ShiftJisLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || byte >= 0xE0; }

TEST(LevelWalk, DoubleByteCharactersAreWhole) {
  FakeDisk fake;
  fake.existing = {"D:\\Apps"};
  disk = &fake;
  char path[kPathSize] = "D:\\Apps\\\x95\x5C\\x \x95\x5C";
  EXPECT_TRUE(PrepareLevels(path, LevelActions{FakeEnsure, FakeReport, ShiftJisLead}));
  EXPECT_EQ(fake.log, (std::vector<std::string>{"probe D:\\Apps", "create D:\\Apps\\\x95\x5C",
                                                "create D:\\Apps\\\x95\x5C\\x \x95\x5C"}));
  EXPECT_STREQ(path, "D:\\Apps\\\x95\x5C\\x \x95\x5C");
  // Read in a single-byte code page, the same bytes hold two more levels.
  FakeDisk single;
  single.existing = {"D:\\Apps"};
  disk = &single;
  strcpy(path, "D:\\Apps\\\x95\x5C\\x");
  EXPECT_TRUE(PrepareLevels(path, LevelActions{FakeEnsure, FakeReport, nullptr}));
  EXPECT_EQ(single.log, (std::vector<std::string>{"probe D:\\Apps", "create D:\\Apps\\\x95",
                                                  "probe D:\\Apps\\\x95\\", "create D:\\Apps\\\x95\\\\x"}));
  disk = nullptr;
}

TEST(LevelWalkFailure, ReportsTheFirstLevelAndKeepsThePath) {
  FakeDisk fake;
  fake.existing = {"D:\\Apps"};
  fake.refused = {"D:\\Apps\\Bad"};
  disk = &fake;
  char path[kPathSize] = "D:\\Apps\\Bad \\Tool";
  EXPECT_FALSE(PrepareLevels(path, LevelActions{FakeEnsure, FakeReport, nullptr}));
  EXPECT_EQ(fake.log, (std::vector<std::string>{"probe D:\\Apps", "report D:\\Apps\\Bad"}));
  EXPECT_STREQ(path, "D:\\Apps\\Bad \\Tool");
  disk = nullptr;
}

// A text without its terminator within the 260 bytes of a path is no
// path: refused, and nothing made for it.
TEST(LevelWalkFailure, RefusesATextWithoutTerminatorInAPathsBytes) {
  FakeDisk fake;
  disk = &fake;
  char path[kPathSize + 1];
  memset(path, 'a', kPathSize);
  memcpy(path, "D:\\", 3);
  path[kPathSize] = 0;
  EXPECT_FALSE(PrepareLevels(path, LevelActions{FakeEnsure, FakeReport, nullptr}));
  EXPECT_TRUE(fake.log.empty());
  EXPECT_EQ(strlen(path), size_t(kPathSize));
  disk = nullptr;
}

// ---- picture layout ------------------------------------------------------

struct LayoutCase {
  const char* what;
  std::vector<uint8_t> entry;
  PictureLayoutResult result;
  uint32_t bits;
};

void Set32(std::vector<uint8_t>* dib, size_t at, uint32_t value) {
  memcpy(dib->data() + at, &value, 4);
}

std::vector<uint8_t> Cut(std::vector<uint8_t> dib, size_t drop) {
  dib.resize(dib.size() - drop);
  return dib;
}

std::vector<uint8_t> Prefix(std::vector<uint8_t> dib, size_t keep) {
  dib.resize(keep);
  return dib;
}

std::vector<uint8_t> With32(std::vector<uint8_t> dib, size_t at, uint32_t value) {
  Set32(&dib, at, value);
  return dib;
}

std::vector<LayoutCase> LayoutCases() {
  using nep_test::MakeDib;
  return {
      {"8-bit, biClrUsed 0: 1024-byte table", MakeDib(4, -2, 8, 0, 256), kPictureOk, 40 + 1024},
      {"8-bit, biClrUsed 16: 64-byte table", MakeDib(4, 2, 8, 16, 16), kPictureOk, 40 + 64},
      {"24-bit: rows right after the header", MakeDib(3, -3, 24, 0, 0), kPictureOk, 40},
      {"32-bit", MakeDib(2, 2, 32, 0, 0), kPictureOk, 40},
      {"4-bit with its 16-entry table", MakeDib(8, 2, 4, 0, 16), kPictureOk, 40},
      {"1-bit with its 2-entry table", MakeDib(8, 1, 1, 0, 2), kPictureOk, 40},
      {"one byte short of the rows", Cut(MakeDib(4, -2, 8, 0, 256), 1), kPictureRowsShort, 0},
      {"24-bit one byte short", Cut(MakeDib(3, 3, 24, 0, 0), 1), kPictureRowsShort, 0},
      {"table runs past the entry", MakeDib(1, 1, 8, 0, 0), kPictureTableShort, 0},
      {"4-bit table runs past the entry", MakeDib(1, 1, 4, 0, 0), kPictureTableShort, 0},
      {"header only, 8-bit", Prefix(MakeDib(1, 1, 8, 0, 256), 40), kPictureTableShort, 0},
      {"39 bytes", std::vector<uint8_t>(39, 0), kPictureHeaderShort, 0},
      {"biClrUsed beyond 256 for 8 bits", With32(MakeDib(4, 2, 8, 16, 16), 32, 257),
       kPictureHeaderUnusable, 0},
      {"biClrUsed huge", With32(MakeDib(4, 2, 8, 16, 16), 32, 0x40000000u),
       kPictureHeaderUnusable, 0},
      {"biSize not 40", With32(MakeDib(4, 2, 24, 0, 0), 0, 124), kPictureHeaderUnusable, 0},
      {"compressed", With32(MakeDib(4, 2, 8, 0, 256), 16, 1), kPictureHeaderUnusable, 0},
      {"width 0", With32(MakeDib(4, 2, 24, 0, 0), 4, 0), kPictureHeaderUnusable, 0},
      {"height 0", With32(MakeDib(4, 2, 24, 0, 0), 8, 0), kPictureHeaderUnusable, 0},
      {"height INT_MIN", With32(MakeDib(4, 2, 24, 0, 0), 8, 0x80000000u),
       kPictureHeaderUnusable, 0},
      {"huge width", With32(MakeDib(4, 2, 24, 0, 0), 4, 0x7FFFFFFFu), kPictureRowsShort, 0},
      {"huge height", With32(MakeDib(4, 2, 24, 0, 0), 8, 0x7FFFFFFFu), kPictureRowsShort, 0},
      {"depth 7", With32(MakeDib(4, 2, 8, 0, 256), 14, 7), kPictureHeaderUnusable, 0},
      // 16-bit fields are read whole: 8 bits with a high byte is no depth,
      // one plane with a high byte no plane count.
      {"depth 0x8008", With32(MakeDib(4, 2, 8, 0, 256), 12, 0x80080001u),
       kPictureHeaderUnusable, 0},
      {"planes 0x8001", With32(MakeDib(4, 2, 8, 0, 256), 12, 0x00088001u),
       kPictureHeaderUnusable, 0},
      // Exactly the bytes needed, no more.
      {"24-bit, one row, exactly its bytes", MakeDib(3, 1, 24, 0, 0), kPictureOk, 40},
      {"24-bit whose table ends with the entry", Cut(MakeDib(1, 1, 24, 1, 1), 4), kPictureOk, 40},
  };
}

class PictureLayoutTable : public ::testing::TestWithParam<size_t> {};

TEST_P(PictureLayoutTable, AcceptsOnlyWhatFitsInsideTheEntry) {
  LayoutCase c = LayoutCases()[GetParam()];
  uint32_t bits = 0xDEAD;
  PictureLayoutResult result =
      FindPictureBits(c.entry.data(), static_cast<uint32_t>(c.entry.size()), &bits);
  EXPECT_EQ(result, c.result) << c.what;
  if (c.result == kPictureOk) {
    EXPECT_EQ(bits, c.bits) << c.what;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, PictureLayoutTable,
                         ::testing::Range<size_t>(0, LayoutCases().size()));

// The pictures' places by entry name: the progress and done pictures take
// the title's place; no other name has one.
TEST(PicturePlaces, KnownNamesHaveTheirPlacesAndNoOtherDoes) {
  struct Case {
    const char* name;
    DialogRect place;
  };
  const Case cases[] = {{"title", kTitlePlace}, {"pic1", kTitlePlace}, {"pic2", kTitlePlace},
                        {"pic", kSidePlace},    {"nep", kLogoPlace}};
  for (const Case& c : cases) {
    DialogRect place = {-1, -1, -1, -1};
    EXPECT_TRUE(FindPicturePlace(c.name, &place)) << c.name;
    EXPECT_EQ(memcmp(&place, &c.place, sizeof place), 0) << c.name;
  }
  for (const char* name : {"pic3", "Title", "", "logo", "side"}) {
    DialogRect place = {-1, -1, -1, -1};
    EXPECT_FALSE(FindPicturePlace(name, &place)) << name;
  }
}

// Dialog units to pixels as MapDialogRect does with base units 8 and 15:
// x times 8 / 4, y times 15 / 8, rounded to the nearest, halves up.
TEST(PicturePlaces, DialogUnitsBecomePixelsRoundedToTheNearest) {
  const int xs[][2] = {{0, 0}, {1, 2}, {7, 14}, {81, 162}};
  for (const auto& x : xs) EXPECT_EQ(DialogUnitsToPixelsX(x[0]), x[1]) << x[0];
  // 15 / 8 = 1.875, 4 -> 7.5, 5 -> 9.375, 13 -> 24.375, 12 -> 22.5
  const int ys[][2] = {{0, 0}, {1, 2}, {4, 8}, {5, 9}, {12, 23}, {13, 24}, {16, 30}};
  for (const auto& y : ys) EXPECT_EQ(DialogUnitsToPixelsY(y[0]), y[1]) << y[0];
}

// ---- string entries ------------------------------------------------------

TEST(EntryText, CopiesWithinTheEntryAndRefusesWhatDoesNotFit) {
  std::string path = TempDir("entry_text") + "/entry_text.pkg";
  nep_test::MemoryPackage package(path, [](PackageWriter& w) {
    const uint8_t unterminated[] = {6, 'a', 'b', 'c', 'd', 'e'};
    w.setChecksum(false);  // exactly these records
    return w.addString(kTagAppName, "Tool") &&
           w.addString(kTagDefaultDir, std::string(80, 'x')) &&
           w.addRecord(kTagRun, "Application", unterminated, sizeof unterminated) &&
           w.addRecord(kTagDelDir, "x", "", 1) &&
           w.addRecord(kTagRun, "Application", "\x01", 2);  // the empty text
  });
  ASSERT_TRUE(package.archive) << package.error;
  char text[80];
  EXPECT_EQ(CopyEntryText(package.archive, 0, text, sizeof text), kEntryTextOk);
  EXPECT_STREQ(text, "Tool");
  EXPECT_EQ(CopyEntryText(package.archive, 1, text, sizeof text), kEntryTextTooLong);
  EXPECT_STREQ(text, "");
  char wide[100];
  EXPECT_EQ(CopyEntryText(package.archive, 1, wide, sizeof wide), kEntryTextOk);
  EXPECT_EQ(strlen(wide), 80u);
  EXPECT_EQ(CopyEntryText(package.archive, 2, text, sizeof text), kEntryTextMalformed);
  EXPECT_EQ(CopyEntryText(package.archive, 3, text, sizeof text), kEntryTextMalformed);
  EXPECT_EQ(CopyEntryText(package.archive, 4, text, sizeof text), kEntryTextOk);
  EXPECT_STREQ(text, "");
  // Room for the terminator alone: the empty text fits, "Tool" does not.
  char one[1] = {'x'};
  EXPECT_EQ(CopyEntryText(package.archive, 4, one, sizeof one), kEntryTextOk);
  EXPECT_EQ(one[0], '\0');
  one[0] = 'x';
  EXPECT_EQ(CopyEntryText(package.archive, 0, one, sizeof one), kEntryTextTooLong);
  EXPECT_EQ(one[0], '\0');
  EXPECT_EQ(CopyEntryText(package.archive, 5, text, sizeof text), kEntryTextUnreadable);
  // Past either end of the directory, or without a package, no entry has bytes.
  EXPECT_EQ(EntryPayloadSize(package.archive, 4), 2u);
  EXPECT_EQ(EntryPayloadSize(package.archive, 5), 0u);
  EXPECT_EQ(EntryPayloadSize(package.archive, -1), 0u);
  EXPECT_EQ(EntryPayloadSize(nullptr, 0), 0u);
  // Every fetch was given back.
  for (uint32_t i = 0; i < package.archive->recordCount; ++i) {
    EXPECT_EQ(package.archive->slots[i].count, 0) << i;
  }
}

}  // namespace
