// Texts of the install steps: joined paths built whole or refused, tag
// bytes, the date text and the keyword expansion of registry data.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "common/bounded_text.h"

#include "install/install_text.h"
#include "package/registry_names.h"

namespace {

std::string Joined(const char* a, const char* sep, const char* b) {
  char* text = JoinText(a, sep, b);
  EXPECT_NE(text, nullptr);
  std::string out = text ? text : "";
  FreeText(text);
  return out;
}

TEST(InstallText, JoinedLogTextsAreNeverCut) {
  std::string dir(259, 'd');
  std::string name(255, 'n');
  std::string line = Joined(dir.c_str(), "\\", name.c_str());
  EXPECT_EQ(line, dir + "\\" + name);  // 515 characters, well over 260
  EXPECT_EQ(Joined("C:\\Dest\\", "\\", "a.txt"), "C:\\Dest\\\\a.txt");
  EXPECT_EQ(Joined("Remove ", "", ""), "Remove ");
}

struct BoundedCase {
  size_t dirLength;
  size_t nameLength;
  bool fits;
  size_t capacity = 260;
};

class JoinBounded : public ::testing::TestWithParam<BoundedCase> {};

// A refused join leaves the empty text, never a piece of the path.
TEST_P(JoinBounded, FitsWholeOrIsRefused) {
  std::string dir(GetParam().dirLength, 'd');
  std::string name(GetParam().nameLength, 'n');
  char target[261];
  memset(target, 'x', 260);
  target[260] = 0;
  bool fits = JoinPathBounded(target, GetParam().capacity, dir.c_str(), name.c_str());
  EXPECT_EQ(fits, GetParam().fits);
  EXPECT_EQ(std::string(target), fits ? dir + "\\" + name : std::string());
}

// 259 characters plus the terminator is the limit: dir + 1 + name <= 259.
// One byte holds only the terminator, never a separator.
INSTANTIATE_TEST_SUITE_P(Table, JoinBounded,
                         ::testing::Values(BoundedCase{3, 5, true}, BoundedCase{200, 58, true},
                                           BoundedCase{200, 59, false}, BoundedCase{258, 0, true},
                                           BoundedCase{259, 0, false}, BoundedCase{0, 258, true},
                                           BoundedCase{300, 1, false}, BoundedCase{1, 300, false},
                                           BoundedCase{0, 0, false, 1}, BoundedCase{0, 0, true, 2}));

// No room at all: refused, and not even the terminator written.
TEST(JoinBoundedNoRoom, IsRefusedWritingNothing) {
  char target[4] = "xyz";
  EXPECT_FALSE(JoinPathBounded(target, 0, "", ""));
  EXPECT_STREQ(target, "xyz");
}

// Every tag is its four characters of the package format and of the log,
// in the order they stand in the file.
TEST(InstallText, TagBytesAreInReadingOrder) {
  const struct {
    EntryTag tag;
    const char* text;
  } kTags[] = {{kTagAppName, "AppN"}, {kTagSum, "SumC"},      {kTagDefaultDir, "DirD"},
               {kTagPicture, "BmpT"}, {kTagCopy, "Copy"},     {kTagGroupLink, "Grup"},
               {kTagDeskLink, "Desk"}, {kTagRoot, "root"},    {kTagValue, "valr"},
               {kTagDelDir, "DelD"},  {kTagDelFile, "DelF"},  {kTagRun, "RunS"},
               {kTagCodePage, "CodP"}, {kTagChunk, " eiP"},   {kTagDelKey, "DelK"},
               {kTagLogName, "Name"}, {kTagLogWork, "Work"},  {NEP_PACKAGE_TAG, "1cra"}};
  for (const auto& t : kTags) {
    uint8_t bytes[4];
    TagBytes(t.tag, bytes);
    EXPECT_EQ(0, memcmp(bytes, t.text, 4)) << t.text;
    EXPECT_TRUE(StartsWithTag(t.text, t.tag)) << t.text;
    for (int i = 0; i < 4; ++i) {  // any one byte other
      char other[5];
      memcpy(other, t.text, 5);
      other[i] ^= 0x20;
      EXPECT_FALSE(StartsWithTag(other, t.tag)) << other;
    }
  }
  EXPECT_EQ(LogLineSize("abc"), 4u + 1 + 3 + 1);
}

struct DateCase {
  InstallDate date;
  const char* text;
};

class DateText : public ::testing::TestWithParam<DateCase> {};

TEST_P(DateText, IsPaddedWithBlanks) {
  char text[kDateTextSize];
  ASSERT_TRUE(FormatInstallDate(GetParam().date, text, sizeof text));
  EXPECT_STREQ(text, GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, DateText,
    ::testing::Values(DateCase{{1, 2, 2026, 3, 4, 5}, " 1. 2.2026  3: 4: 5"},
                      DateCase{{31, 12, 1999, 23, 59, 58}, "31.12.1999 23:59:58"},
                      DateCase{{9, 10, 2000, 0, 0, 0}, " 9.10.2000  0: 0: 0"}));

TEST(InstallText, DateTextThatDoesNotFitIsRefused) {
  char text[kDateTextSize];
  InstallDate wide = {1, 1, 123456, 1, 1, 1};  // a year of six digits
  EXPECT_FALSE(FormatInstallDate(wide, text, sizeof text));
  EXPECT_STREQ(text, "");
  char small[19];
  InstallDate normal = {1, 1, 2026, 1, 1, 1};
  EXPECT_FALSE(FormatInstallDate(normal, small, sizeof small));
  char one[1] = {'x'};  // room for the terminator alone
  EXPECT_FALSE(FormatInstallDate(normal, one, sizeof one));
  EXPECT_EQ(one[0], '\0');
}

struct KeywordCase {
  const char* data;
  const char* expected;
};

class Keywords : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(Keywords, AreReplacedAtTheStartOnly) {
  char* text = ExpandValueData(GetParam().data, "C:\\Inst", "D:\\Apps\\Tool", " 1. 2.2026  3: 4: 5");
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, GetParam().expected);
  FreeText(text);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Keywords,
    ::testing::Values(KeywordCase{"SRCDIR", "C:\\Inst"},
                      KeywordCase{"DESTDIR\\bin\\tool.exe", "D:\\Apps\\Tool\\bin\\tool.exe"},
                      KeywordCase{"DESTDIRx", "D:\\Apps\\Toolx"},
                      KeywordCase{"DATEINSTALL", " 1. 2.2026  3: 4: 5"},
                      KeywordCase{"DESTDIR SRCDIR", "D:\\Apps\\Tool SRCDIR"},
                      KeywordCase{"x DESTDIR", "x DESTDIR"},
                      KeywordCase{"destdir", "destdir"},
                      KeywordCase{"SRCDI", "SRCDI"},
                      KeywordCase{"", ""}));

TEST(InstallText, ExpandedValueIsBuiltWhole) {
  std::string dir(259, 'd');
  std::string rest(250, 'r');
  char* text = ExpandValueData(("DESTDIR" + rest).c_str(), "", dir.c_str(), "");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(std::string(text), dir + rest);
  FreeText(text);
}

struct SourceCase {
  const char* setupDir;
  const char* expected;
};

class SourceDir : public ::testing::TestWithParam<SourceCase> {};

TEST_P(SourceDir, DropsTheTrailingBackslash) {
  char text[260];
  ASSERT_TRUE(SourceDirText(GetParam().setupDir, text, sizeof text));
  EXPECT_STREQ(text, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Table, SourceDir,
                         ::testing::Values(SourceCase{"C:\\Inst\\", "C:\\Inst"},
                                           SourceCase{"C:\\", "C:"}, SourceCase{"\\", ""},
                                           SourceCase{"", ""}));

// The text and its terminator fit, or nothing is written but the empty text.
TEST(InstallText, SourceDirFitsWholeOrIsRefused) {
  char text[9] = "xxxxxxxx";
  EXPECT_TRUE(SourceDirText("C:\\Inst\\", text, 8));  // 7 characters and the terminator
  EXPECT_STREQ(text, "C:\\Inst");
  memcpy(text, "xxxxxxxx", sizeof text);
  EXPECT_FALSE(SourceDirText("C:\\Inst\\", text, 7));
  EXPECT_STREQ(text, "");
  // The empty folder text takes the terminator alone.
  memcpy(text, "xxxxxxxx", sizeof text);
  EXPECT_TRUE(SourceDirText("", text, 1));
  EXPECT_STREQ(text, "");
}

}  // namespace

namespace {

struct RootCase {
  const char* name;
  int index;
};

class RootNames : public ::testing::TestWithParam<RootCase> {};

TEST_P(RootNames, AreFoundInAnyCase) { EXPECT_EQ(FindRootName(GetParam().name), GetParam().index); }

INSTANTIATE_TEST_SUITE_P(
    Table, RootNames,
    ::testing::Values(RootCase{"HLM", kRootLocalMachine}, RootCase{"hcr", kRootClassesRoot},
                      RootCase{"Hcc", kRootCurrentConfig}, RootCase{"HCU", kRootCurrentUser},
                      RootCase{"hu", kRootUsers}, RootCase{"HKCU", -1}, RootCase{"HC", -1},
                      RootCase{"", -1}, RootCase{"HCU ", -1}, RootCase{"H\xAD" "CU", -1},
                      RootCase{"h\xE7u", -1}));

// The installer compares as the system does: the table's order decides
// the first match, and a comparison that ignores a byte takes a name the
// ASCII rule refuses.
bool IgnoringSoftHyphens(const char* rootName, const char* tableName) {
  std::string kept;
  for (const char* c = rootName; *c; ++c) {
    if (*c != '\xAD') kept += char(*c >= 'a' && *c <= 'z' ? *c - 'a' + 'A' : *c);
  }
  return kept == tableName;
}

bool Always(const char*, const char*) { return true; }

TEST(InstallText, RootNamesCompareAsTheGivenComparisonSays) {
  EXPECT_EQ(FindRootName("H\xAD" "CU", IgnoringSoftHyphens), kRootCurrentUser);
  EXPECT_EQ(FindRootName("h\xAD" "lm", IgnoringSoftHyphens), kRootLocalMachine);
  EXPECT_EQ(FindRootName("HKCU", IgnoringSoftHyphens), -1);
  EXPECT_EQ(FindRootName("anything", Always), kRootLocalMachine);  // the first row
}

TEST(InstallText, OnlyRegSzInAnyCaseIsAStringType) {
  EXPECT_TRUE(IsStringValueType("REG_SZ"));
  EXPECT_TRUE(IsStringValueType("reg_sz"));
  EXPECT_FALSE(IsStringValueType("REG_EXPAND_SZ"));
  EXPECT_FALSE(IsStringValueType("REG_DWORD"));
  EXPECT_FALSE(IsStringValueType("REG_S"));
  EXPECT_FALSE(IsStringValueType(""));
}

// A caption or a title with its value in its place, cut where the buffer
// ends; a pattern without the marker is followed by the value.
TEST(InstallTextTest, FillTextValuePutsTheValueInItsPlace) {
  char text[16];
  FillTextValue(text, sizeof text, "Install %s", "Hello");
  EXPECT_STREQ(text, "Install Hello");
  FillTextValue(text, sizeof text, "%s installieren", "Hallo");
  EXPECT_STREQ(text, "Hallo installie");  // 15 bytes and the terminator
  FillTextValue(text, sizeof text, "Setup ", "X");
  EXPECT_STREQ(text, "Setup X");
  FillTextValue(text, sizeof text, "a %s b %s", "1");
  EXPECT_STREQ(text, "a 1 b %s");  // only the first marker
  char small[4];
  FillTextValue(small, sizeof small, "%s!", "long");
  EXPECT_STREQ(small, "lon");
}

}  // namespace

// The bar's limits are signed ints: every 32-bit total and every position
// up to it, shifted, is a positive int, and halves only where it must.
TEST(InstallText, ProgressShiftKeepsEveryTotalPositive) {
  struct Case {
    uint32_t upper;
    int shift;
  };
  const Case kCases[] = {{0, 0},           {1, 0},           {0x7FFFFFFFu, 0},
                         {0x80000000u, 1}, {0xC0000000u, 1}, {0xFFFFFFFFu, 1}};
  for (const Case& c : kCases) {
    int shift = ProgressShift(c.upper);
    EXPECT_EQ(shift, c.shift) << c.upper;
    EXPECT_LE(c.upper >> shift, 0x7FFFFFFFu) << c.upper;
  }
}
