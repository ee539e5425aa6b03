// The name rules of a package (package/names.h): each row a name and the
// rule it breaks as a relative name, as a plain name and as a link name.
#include <ostream>
#include <string>

#include <vector>

#include <gtest/gtest.h>

#include "package/code_pages.h"
#include "package/names.h"

namespace {

struct NameCase {
  const char* name;
  NameFault relative;
  NameFault plain;
  NameFault link;
};

void PrintTo(const NameCase& c, std::ostream* out) {
  *out << '"';
  for (const char* p = c.name; *p; ++p) {
    unsigned char u = static_cast<unsigned char>(*p);
    if (u < 0x20 || u >= 0x7F) {
      const char* hex = "0123456789ABCDEF";
      *out << "\\x" << hex[u >> 4] << hex[u & 15];
    } else {
      *out << *p;
    }
  }
  *out << '"';
}

class NameRules : public ::testing::TestWithParam<NameCase> {};

TEST_P(NameRules, EachNameBreaksTheRuleItShould) {
  const NameCase& c = GetParam();
  EXPECT_EQ(CheckRelativeName(c.name), c.relative);
  EXPECT_EQ(CheckPlainName(c.name), c.plain);
  EXPECT_EQ(CheckLinkName(c.name), c.link);
}

const NameFault kOk = kNameOk, kSep = kNameSeparator;

INSTANTIATE_TEST_SUITE_P(
    Table, NameRules,
    ::testing::Values(
        // Names that mean what they say.
        NameCase{"a.txt", kOk, kOk, kOk}, NameCase{"docs\\guide.txt", kOk, kSep, kSep},
        NameCase{"docs/guide.txt", kOk, kSep, kSep}, NameCase{".profile", kOk, kOk, kOk},
        NameCase{"a..b", kOk, kOk, kOk}, NameCase{" leading blank.txt", kOk, kOk, kOk},
        NameCase{"caf\xE9 men\xFC.txt", kOk, kOk, kOk}, NameCase{"COM0", kOk, kOk, kOk},
        NameCase{"COM10", kOk, kOk, kOk}, NameCase{"console.txt", kOk, kOk, kOk},
        NameCase{"COM\xB4", kOk, kOk, kOk}, NameCase{"LPTX.txt", kOk, kOk, kOk},
        // Two characters of which the first is a dot; one letter off a device.
        NameCase{".a", kOk, kOk, kOk}, NameCase{"XON", kOk, kOk, kOk},
        // Empty, absolute, empty levels.
        NameCase{"", kNameEmpty, kNameEmpty, kNameEmpty},
        NameCase{"\\a.txt", kNameAbsolute, kSep, kSep},
        NameCase{"/a.txt", kNameAbsolute, kSep, kSep},
        NameCase{"a\\\\b", kNameEmptyLevel, kSep, kSep},
        NameCase{"a//b", kNameEmptyLevel, kSep, kSep},
        NameCase{"a\\", kNameEmptyLevel, kSep, kSep},
        // Drives and streams.
        NameCase{"c:\\evil.txt", kNameColon, kNameColon, kNameColon},
        NameCase{"c:evil.txt", kNameColon, kNameColon, kNameColon},
        NameCase{"a.txt:stream", kNameColon, kNameColon, kNameColon},
        // Parent and dot levels.
        NameCase{"..", kNameParentLevel, kNameParentLevel, kNameParentLevel},
        NameCase{"..\\evil.txt", kNameParentLevel, kNameParentLevel, kNameParentLevel},
        NameCase{"docs\\..\\..\\evil.txt", kNameParentLevel, kSep, kSep},
        NameCase{"docs/../../evil.txt", kNameParentLevel, kSep, kSep},
        NameCase{".", kNameDotsLevel, kNameDotsLevel, kNameDotsLevel},
        NameCase{"a\\.\\b", kNameDotsLevel, kSep, kSep},
        NameCase{"a\\...\\b", kNameDotsLevel, kSep, kSep},
        NameCase{"a\\. .\\b", kNameDotsLevel, kSep, kSep},
        NameCase{" ", kNameDotsLevel, kNameDotsLevel, kNameDotsLevel},
        // Trailing dots and blanks, which the system drops (a link name
        // has ".lnk" after it).
        NameCase{"notes. \\a.txt", kNameTrailingDot, kNameTrailingDot, kSep},
        NameCase{"readme.", kNameTrailingDot, kNameTrailingDot, kOk},
        NameCase{"readme ", kNameTrailingDot, kNameTrailingDot, kOk},
        NameCase{"docs\\guide.txt.", kNameTrailingDot, kSep, kSep},
        // Devices, with or without an extension, in any case.
        NameCase{"CON", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"con.txt", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"docs/con.txt", kNameDevice, kSep, kSep},
        NameCase{"docs\\Nul", kNameDevice, kSep, kSep},
        NameCase{"aux .log", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"PRN.tar.gz", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"COM1", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"lpt9.txt", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"CONOUT$", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"conin$.txt", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"CON.", kNameTrailingDot, kNameTrailingDot, kNameDevice},
        // COM and LPT with the superscript digits 1, 2, 3 of Windows-1252.
        NameCase{"COM\xB9", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"com\xB2.txt", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"LPT\xB3", kNameDevice, kNameDevice, kNameDevice},
        NameCase{"bin\\lpt\xB9.dll", kNameDevice, kSep, kSep},
        // Characters that Windows does not allow in names.
        NameCase{"a<b", kNameForbidden, kNameForbidden, kNameForbidden},
        NameCase{"a>b", kNameForbidden, kNameForbidden, kNameForbidden},
        NameCase{"a\"b", kNameForbidden, kNameForbidden, kNameForbidden},
        NameCase{"a|b", kNameForbidden, kNameForbidden, kNameForbidden},
        NameCase{"what?.txt", kNameForbidden, kNameForbidden, kNameForbidden},
        NameCase{"*.txt", kNameForbidden, kNameForbidden, kNameForbidden},
        NameCase{"tab\tname", kNameForbidden, kNameForbidden, kNameForbidden},
        NameCase{"docs\\a\x01", kNameForbidden, kSep, kSep},
        NameCase{"a\x1F", kNameForbidden, kNameForbidden, kNameForbidden}));

// In a double-byte code page a character's second byte is part of it:
// "\x83\x7C" is one Japanese character in 932, a letter and "|" in 1252.
TEST(NameRules, DoubleByteCharactersAreOneCharacter) {
  SetNameCodePage(932);
  EXPECT_EQ(CheckRelativeName("\x83\x7C.txt"), kNameOk);       // its second byte is "|"
  EXPECT_EQ(CheckRelativeName("docs\\\x83\x41"), kNameOk);    // ... "A"
  EXPECT_EQ(CheckLinkName("\x83\x7C"), kNameOk);
  EXPECT_EQ(CheckRelativeName("\x95\x5C.txt"), kNameSplitCharacter);  // ... a backslash
  EXPECT_EQ(CheckRelativeName("\x95\x5C\\..\\x"), kNameSplitCharacter);
  EXPECT_EQ(CheckRelativeName("a\\..\x83\x7C\\..\\x"), kNameParentLevel);
  EXPECT_EQ(CheckRelativeName("\x83"), kNameOk);  // a lead byte at the end stands alone
  EXPECT_EQ(CheckRelativeName("x\x83|"), kNameOk);
  EXPECT_EQ(CheckRelativeName("x|"), kNameForbidden);
  EXPECT_EQ(CheckRelativeName("CON.\x83\x7C"), kNameDevice);
  SetNameCodePage(kDefaultCodePage);
  EXPECT_EQ(CheckRelativeName("\x83\x7C.txt"), kNameForbidden);
  EXPECT_EQ(CheckRelativeName("\x95\x5C.txt"), kNameOk);  // "\x95" and a separator in 1252
}

// The one rule the installer keeps for what it installs: a ".." level,
// between backslashes or slashes; every other odd level is a name.
TEST(NameRules, OnlyADoubleDotLevelClimbsOut) {
  for (const char* name : {"..", "..\\x", "x\\..", "a\\..\\..\\b", "a/../b", "a\\\\..\\b", "\\.."}) {
    EXPECT_TRUE(ClimbsOut(name)) << name;
  }
  for (const char* name : {"", ".", "...", ".. ", " ..", "..x", "x..", "a\\.\\b", "a\\...\\b", "notes.",
                           "\\lead", "docs\\\\guide.txt", "a.\\b", ".profile", "..\x83"}) {
    EXPECT_FALSE(ClimbsOut(name)) << name;
  }
  // A double-byte character is whole: its second byte is no separator.
  SetNameCodePage(932);
  EXPECT_FALSE(ClimbsOut("\x95\x5C.."));  // one character, then two dots: one level
  EXPECT_TRUE(ClimbsOut("\x95\x5C\\.."));
  SetNameCodePage(kDefaultCodePage);
  EXPECT_TRUE(ClimbsOut("\x95\x5C.."));  // in 1252 the second byte is a backslash
}

// One level of a path that its reader has split already (nep-uninstall's
// log paths): the same rules, and a double-byte character whose second
// byte is a backslash is whole.
TEST(NameRules, LevelsOfASplitPath) {
  LeadByteTest lead932 = LeadByteTestOf(932);
  EXPECT_EQ(CheckLevel("App", 3, nullptr), kNameOk);
  EXPECT_EQ(CheckLevel("con.txt", 7, nullptr), kNameDevice);
  EXPECT_EQ(CheckLevel("COM\xB2", 4, nullptr), kNameDevice);
  EXPECT_EQ(CheckLevel("app.", 4, nullptr), kNameTrailingDot);
  EXPECT_EQ(CheckLevel("..", 2, nullptr), kNameParentLevel);
  EXPECT_EQ(CheckLevel("", 0, nullptr), kNameEmptyLevel);
  EXPECT_EQ(CheckLevel("a|b", 3, nullptr), kNameForbidden);
  EXPECT_EQ(CheckLevel("\x95\\", 2, lead932), kNameOk);
  EXPECT_EQ(CheckLevel("\x83\x7C", 2, lead932), kNameOk);
  EXPECT_EQ(CheckLevel("\x83\x7C", 2, nullptr), kNameForbidden);
}

// Lead bytes as Windows defines them (the ranges its code page tables
// give): 81-9F and E0-FC in 932; 81-FE in 936, 949 and 950; none in the
// single-byte code pages. Each edge of each range, from both sides.
TEST(CodePages, LeadBytesAreTheSystemsRanges) {
  struct Case {
    int codePage;
    std::vector<uint8_t> lead, other;
  };
  const Case cases[] = {
      {932, {0x81, 0x9F, 0xE0, 0xFC}, {0x00, 0x5C, 0x7F, 0x80, 0xA0, 0xDF, 0xFD, 0xFE, 0xFF}},
      {936, {0x81, 0xA0, 0xFE}, {0x00, 0x7F, 0x80, 0xFF}},
      {949, {0x81, 0xFE}, {0x7F, 0x80, 0xFF}},
      {950, {0x81, 0xFE}, {0x7F, 0x80, 0xFF}},
      {1252, {}, {0x81, 0x9F, 0xE0, 0xFE}},
      {874, {}, {0x81, 0xFE}},
  };
  for (const Case& c : cases) {
    for (uint8_t byte : c.lead) {
      EXPECT_TRUE(IsLeadByte(c.codePage, byte)) << c.codePage << " " << int(byte);
    }
    for (uint8_t byte : c.other) {
      EXPECT_FALSE(IsLeadByte(c.codePage, byte)) << c.codePage << " " << int(byte);
    }
  }
}

// The code pages a package may name: 874, the four double-byte ones and
// 1250 to 1258 and UTF-8, no other, and which of them are double-byte.
TEST(CodePages, ThePackagesCodePages) {
  for (int page : {874, 932, 936, 949, 950, 1250, 1252, 1258, 65001}) {
    EXPECT_TRUE(IsPackageCodePage(page)) << page;
  }
  EXPECT_EQ(LeadByteTestOf(65001), nullptr);  // a UTF-8 character never holds a backslash byte
  for (int page : {0, 437, 850, 873, 875, 931, 933, 951, 1200, 1249, 1259, 65000, 65002}) {
    EXPECT_FALSE(IsPackageCodePage(page)) << page;
  }
  for (int page : {932, 936, 949, 950}) EXPECT_TRUE(IsDoubleByteCodePage(page)) << page;
  for (int page : {874, 1250, 1252, 1258, 931, 951}) EXPECT_FALSE(IsDoubleByteCodePage(page)) << page;
}

// Every fault has a phrase of its own for the messages.
TEST(NameRules, EveryFaultHasItsOwnText) {
  const NameFault faults[] = {kNameEmpty,     kNameAbsolute,   kNameEmptyLevel, kNameColon,
                              kNameParentLevel, kNameDotsLevel, kNameTrailingDot, kNameDevice,
                              kNameForbidden, kNameSeparator, kNameSplitCharacter};
  for (NameFault a : faults) {
    for (NameFault b : faults) {
      if (a != b) {
        EXPECT_STRNE(NameFaultText(a), NameFaultText(b));
      }
    }
  }
}

}  // namespace
