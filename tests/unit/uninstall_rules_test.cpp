// The uninstaller's removal rules, its temporary copy's command line and
// its last message, as tables of texts with their exact results.
#include <string>

#include <gtest/gtest.h>

#include "package/registry_names.h"
#include "uninstall/failure_report.h"
#include "uninstall/removal_args.h"
#include "uninstall/removal_rules.h"

namespace {

// A code page in which 0x81 to 0x9F lead two-byte characters, whose
// second byte may be a backslash or a letter (as in Shift-JIS).
bool TestLeadByte(unsigned char byte) { return byte >= 0x81 && byte <= 0x9F; }

struct PathCase {
  const char* input;
  const char* canonical;  // nullptr: refused
};

// Values are printed quoted: ctest's discovery reads the listing line by
// line, and a value ending in a backslash would join the next row to its
// line, which then never runs.
void PrintTo(const PathCase& row, std::ostream* out) { *out << '"' << row.input << '"'; }

class CanonicalPaths : public ::testing::TestWithParam<PathCase> {};

TEST_P(CanonicalPaths, GiveTheirForm) {
  char target[kPathCapacity] = "junk";
  bool made = CanonicalPath(GetParam().input, target, sizeof target, TestLeadByte);
  if (GetParam().canonical) {
    EXPECT_TRUE(made);
    EXPECT_STREQ(target, GetParam().canonical);
  } else {
    EXPECT_FALSE(made);
    EXPECT_STREQ(target, "");
  }
}

const PathCase kPathCases[] = {
    {"C:\\Program Files\\Tool", "C:\\Program Files\\Tool"},
    {"c:\\a\\b", "C:\\a\\b"},
    {"z:\\z", "Z:\\z"},        // the last letter of the drives folds too
    {"C:\\a\\\\b", "C:\\a\\b"},   // a "Work" line that ended with a backslash
    {"C:\\a\\b\\", "C:\\a\\b"},
    {"C:/a/b", "C:\\a\\b"},
    {"C:\\", "C:"},
    {"C:", "C:"},                  // a destination typed as drive and colon
    {"C:\\\\a", "C:\\a"},          // its lines: "C:" and "\\name" joined
    {"C:\\a\\.hidden", "C:\\a\\.hidden"},
    {"C:\\a\\b.c d", "C:\\a\\b.c d"},
    {"C:\\\x95\\b", "C:\\\x95\\b"},     // 95 5C is one character, not a separator
    {"C:\\\x95\\", "C:\\\x95\\"},
    {"C:\\a\\..\\b", nullptr},
    {"C:\\a\\.\\b", nullptr},
    {"C:\\a\\...", nullptr},
    {"C:\\a\\. .", nullptr},
    {"C:\\a\\b.", nullptr},
    {"C:\\a\\b ", nullptr},
    {"C:\\a\\b:stream", nullptr},
    {"C:\\a\\*", nullptr},
    {"C:\\a\\b?", nullptr},
    {"C:\\a\\b|c", nullptr},
    {"C:\\a\\b\"c", nullptr},
    {"C:\\a\\b<c>", nullptr},
    {"C:\\a\\b\tc", nullptr},
    {"C:a\\b", nullptr},
    {"\\\\server\\share\\a", nullptr},
    {"\\a\\b", nullptr},
    {"a\\b", nullptr},
    {"", nullptr},
    {"1:\\a", nullptr},
    {"[:\\a", nullptr},          // the character after Z is no drive
};

INSTANTIATE_TEST_SUITE_P(Table, CanonicalPaths, ::testing::ValuesIn(kPathCases));

TEST(CanonicalPath, RefusesWhatDoesNotFit) {
  std::string longPath = "C:\\" + std::string(255, 'a');  // 258 characters
  char target[kPathCapacity];
  EXPECT_TRUE(CanonicalPath(longPath.c_str(), target, sizeof target, NoLeadBytes));
  longPath += "\\b";
  EXPECT_FALSE(CanonicalPath(longPath.c_str(), target, sizeof target, NoLeadBytes));
  EXPECT_STREQ(target, "");
  // 259 characters and the terminator fill the target exactly.
  std::string fullPath = "C:\\" + std::string(256, 'a');
  EXPECT_TRUE(CanonicalPath(fullPath.c_str(), target, sizeof target, NoLeadBytes));
  EXPECT_EQ(target, fullPath);
  EXPECT_FALSE(CanonicalPath((fullPath + "a").c_str(), target, sizeof target, NoLeadBytes));
  // The root "C:" takes three bytes, and no fewer.
  char root[3];
  EXPECT_TRUE(CanonicalPath("c:\\", root, sizeof root, NoLeadBytes));
  EXPECT_STREQ(root, "C:");
  EXPECT_FALSE(CanonicalPath("C:", root, 2, NoLeadBytes));
  // A target of one byte holds only the empty text.
  char tiny[2] = {'x', 0};
  EXPECT_FALSE(CanonicalPath("C:\\a", tiny, 1, NoLeadBytes));
  EXPECT_STREQ(tiny, "");
}

TEST(PathComparison, FoldsAsciiCaseButNotSecondBytes) {
  EXPECT_TRUE(SamePath("C:\\Program Files", "C:\\PROGRAM FILES", NoLeadBytes));
  EXPECT_TRUE(SamePath("C:\\az", "C:\\AZ", NoLeadBytes));
  EXPECT_FALSE(SamePath("C:\\a", "C:\\ab", NoLeadBytes));
  // 0x95 0x61 and 0x95 0x41 are two different characters.
  EXPECT_FALSE(SamePath("C:\\\x95" "a", "C:\\\x95" "A", TestLeadByte));
  EXPECT_TRUE(SamePath("C:\\\x95" "a", "C:\\\x95" "A", NoLeadBytes));
  EXPECT_TRUE(IsBelow("C:\\a\\b", "C:\\A", NoLeadBytes));
  EXPECT_TRUE(IsBelow("C:\\a\\b\\c", "C:\\a", NoLeadBytes));
  EXPECT_FALSE(IsBelow("C:\\a", "C:\\a", NoLeadBytes));
  EXPECT_FALSE(IsBelow("C:\\ab", "C:\\a", NoLeadBytes));
  EXPECT_FALSE(IsBelow("C:\\a\\b", "", NoLeadBytes));
  EXPECT_TRUE(IsDirectlyIn("C:\\a\\b", "C:\\a", NoLeadBytes));
  EXPECT_FALSE(IsDirectlyIn("C:\\a\\b\\c", "C:\\a", NoLeadBytes));
  // The 5C of 95 5C is no separator: one component below C:\a.
  EXPECT_TRUE(IsDirectlyIn("C:\\a\\\x95\\b", "C:\\a", TestLeadByte));
}

TEST(PathComparison, ParentPathCutsAtARealSeparator) {
  // C:\a\, the character 95 5C, a separator, b.
  char path[] = "C:\\a\\\x95\\\\b";
  ASSERT_TRUE(ParentPath(path, TestLeadByte));
  EXPECT_STREQ(path, "C:\\a\\\x95\\");
  ASSERT_TRUE(ParentPath(path, TestLeadByte));
  EXPECT_STREQ(path, "C:\\a");
  ASSERT_TRUE(ParentPath(path, TestLeadByte));
  EXPECT_STREQ(path, "C:");
  EXPECT_FALSE(ParentPath(path, TestLeadByte));
  // A lead byte at the very end has no second byte to take.
  char odd[] = "C:\\a\\b\x95";
  ASSERT_TRUE(ParentPath(odd, TestLeadByte));
  EXPECT_STREQ(odd, "C:\\a");
}

const RemovalPlaces kPlaces = {"C:\\Program Files\\Tool", "C:\\Users\\u\\Desktop",
                               "C:\\Users\\u\\Start Menu\\Programs", "Tool", nullptr, 0};

struct LineCase {
  bool directory;  // a "DelD" line, else "DelF"
  const char* text;
  RemovalVerdict verdict;
};

void PrintTo(const LineCase& row, std::ostream* out) {
  *out << '"' << (row.directory ? "DelD " : "DelF ") << row.text << '"';
}

class RemovalLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(RemovalLines, GiveTheirVerdict) {
  char canonical[kPathCapacity];
  const LineCase& row = GetParam();
  RemovalVerdict verdict = row.directory
                               ? CheckDirectoryLine(row.text, kPlaces, canonical, NoLeadBytes)
                               : CheckFileLine(row.text, kPlaces, canonical, NoLeadBytes);
  EXPECT_EQ(verdict, row.verdict);
}

const LineCase kLineCases[] = {
    {false, "C:\\Program Files\\Tool\\app.exe", kRemovalAllowed},
    {false, "C:\\Program Files\\Tool\\docs\\guide.txt", kRemovalAllowed},
    {false, "c:\\program files\\tool\\APP.EXE", kRemovalAllowed},
    {false, "C:\\Program Files\\Tool\\\\app.exe", kRemovalAllowed},
    {false, "C:\\Users\\u\\Desktop\\Tool.lnk", kRemovalAllowed},
    {false, "C:\\Users\\u\\Desktop\\Other.LNK", kRemovalAllowed},
    {false, "C:\\Users\\u\\Desktop\\Tool.txt", kRemovalOutside},
    {false, "C:\\Users\\u\\Desktop\\sub\\Tool.lnk", kRemovalOutside},
    {false, "C:\\Users\\u\\Start Menu\\Programs\\Tool\\Tool.lnk", kRemovalOutside},
    {false, "C:\\Program Files\\Tool", kRemovalOutside},
    {false, "C:\\Program Files\\Toolbox\\a", kRemovalOutside},
    {false, "C:\\Windows\\system32\\kernel32.dll", kRemovalOutside},
    {false, "C:\\Program Files\\Tool\\..\\Other\\a", kRemovalBadPath},
    {false, "app.exe", kRemovalBadPath},
    {true, "C:\\Program Files\\Tool\\docs", kRemovalAllowed},
    {true, "C:\\Users\\u\\Start Menu\\Programs\\Tool", kRemovalAllowed},
    {true, "C:\\Users\\u\\Start Menu\\Programs\\tool", kRemovalAllowed},
    {true, "C:\\Users\\u\\Start Menu\\Programs\\Other", kRemovalOutside},
    {true, "C:\\Users\\u\\Start Menu\\Programs", kRemovalOutside},
    {true, "C:\\Users\\u\\Start Menu\\Programs\\Tool\\sub", kRemovalOutside},
    {true, "C:\\Users\\u\\Desktop", kRemovalOutside},
    {true, "C:\\Program Files\\Tool", kRemovalOutside},
    {true, "C:\\Program Files\\Tool\\", kRemovalOutside},
    {true, "C:\\Program Files", kRemovalOutside},
    {true, "C:\\", kRemovalOutside},
    {true, "C:\\Program Files\\Tool\\.", kRemovalBadPath},
};

INSTANTIATE_TEST_SUITE_P(Table, RemovalLines, ::testing::ValuesIn(kLineCases));

TEST(RemovalLines, UnknownPlacesAllowNothingThere) {
  const RemovalPlaces places = {"C:\\Tool", "", "", "", nullptr, 0};
  char canonical[kPathCapacity];
  EXPECT_EQ(CheckFileLine("C:\\Tool\\a", places, canonical, NoLeadBytes), kRemovalAllowed);
  EXPECT_STREQ(canonical, "C:\\Tool\\a");
  EXPECT_EQ(CheckFileLine("C:\\x.lnk", places, canonical, NoLeadBytes), kRemovalOutside);
  EXPECT_EQ(CheckDirectoryLine("C:\\Tool", places, canonical, NoLeadBytes), kRemovalOutside);
}

struct KeyCase {
  const char* text;
  int root;  // -1: refused
  const char* subkey;
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class KeyLines : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyLines, GiveRootAndSubkey) {
  int root = 7;
  char subkey[kSubkeyCapacity] = "junk";
  bool parsed = ParseKeyLine(GetParam().text, &root, subkey, sizeof subkey);
  EXPECT_EQ(parsed, GetParam().root >= 0);
  EXPECT_EQ(root, GetParam().root);
  EXPECT_STREQ(subkey, GetParam().subkey);
}

const KeyCase kKeyCases[] = {
    {"HCU Software\\Sample Tool", kRootCurrentUser, "Software\\Sample Tool"},
    {"HLM Software\\nep example\\Hello", kRootLocalMachine, "Software\\nep example\\Hello"},
    {"hcr a\\b", kRootClassesRoot, "a\\b"},
    {"HCC a\\b", kRootCurrentConfig, "a\\b"},
    {"HU .DEFAULT\\x", kRootUsers, ".DEFAULT\\x"},
    {"HCU Software", -1, ""},
    {"HCU ", -1, ""},
    {"HCU", -1, ""},
    {"HKCU Software\\a", -1, ""},
    {"HKEYUSER Software\\a", -1, ""},  // a root of eight characters, past the longest
    {"HCU \\Software\\a", -1, ""},
    {"HCU Software\\a\\", -1, ""},
    {"HCU Software\\\\a", -1, ""},
    {"", -1, ""},
};

INSTANTIATE_TEST_SUITE_P(Table, KeyLines, ::testing::ValuesIn(kKeyCases));

// A subkey of no room is refused and its buffer never written.
TEST(KeyLines, NoRoomForTheSubkeyWritesNothing) {
  int root = 5;
  char subkey[2] = {'x', 'x'};
  EXPECT_FALSE(ParseKeyLine("HCU Software\\a", &root, subkey, 0));
  EXPECT_EQ(root, -1);
  EXPECT_EQ(subkey[0], 'x');
}

TEST(KeyLines, ParentsEndAtTheFirstLevel) {
  char subkey[] = "Software\\a\\b";
  ASSERT_TRUE(ParentKey(subkey));
  EXPECT_STREQ(subkey, "Software\\a");
  ASSERT_TRUE(ParentKey(subkey));
  EXPECT_STREQ(subkey, "Software");
  EXPECT_FALSE(ParentKey(subkey));
}

struct ArgsCase {
  const char* arguments;
  bool parsed;
  unsigned long parent;
  const char* dir;
  const char* program;
};

void PrintTo(const ArgsCase& row, std::ostream* out) { *out << '"' << row.arguments << '"'; }

class RemovalArguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(RemovalArguments, ParseOnlyTheExactForm) {
  RemovalArgs args;
  const ArgsCase& row = GetParam();
  ASSERT_EQ(ParseRemovalArgs(row.arguments, &args), row.parsed);
  EXPECT_EQ(args.parent, row.parent);
  EXPECT_STREQ(args.dir, row.dir);
  EXPECT_STREQ(args.program, row.program);
}

const ArgsCase kArgsCases[] = {
    {"/nep-remove 124 \"C:\\Program Files\\Tool\" \"nep-uninstall.exe\"", true, 124,
     "C:\\Program Files\\Tool", "nep-uninstall.exe"},
    {"  /nep-remove  7  \"C:\\T\"  \"u.exe\"  ", true, 7, "C:\\T", "u.exe"},
    {"/nep-remove 100 \"C:\\T\" \"u.exe\"", true, 100, "C:\\T", "u.exe"},
    {"/nep-remove 999999999 \"C:\\T\" \"u.exe\"", true, 999999999, "C:\\T", "u.exe"},
    {"", false, 0, "", ""},
    {"/nep-remove", false, 0, "", ""},
    {"/nep-removeX 1 \"C:\\T\" \"u.exe\"", false, 0, "", ""},
    {"/NEP-REMOVE 1 \"C:\\T\" \"u.exe\"", false, 0, "", ""},
    {"/nep-remove x \"C:\\T\" \"u.exe\"", false, 0, "", ""},
    {"/nep-remove 1234567890 \"C:\\T\" \"u.exe\"", false, 0, "", ""},
    {"/nep-remove 1 C:\\T \"u.exe\"", false, 0, "", ""},
    {"/nep-remove 1 \"C:\\T\"", false, 0, "", ""},
    {"/nep-remove 1 \"C:\\T\" \"\"", false, 0, "", ""},
    {"/nep-remove 1 \"\" \"u.exe\"", false, 0, "", ""},
    {"/nep-remove 1 \"C:\\T\" \"..\\u.exe\"", false, 0, "", ""},
    {"/nep-remove 1 \"C:\\T\" \"C:u.exe\"", false, 0, "", ""},
    {"/nep-remove 1 \"C:\\T\" \"u.exe\" more", false, 0, "", ""},
    {"/nep-remove 1 \"C:\\T\" \"u.exe", false, 0, "", ""},
    {"/nep-remove 12\"C:\\T\" \"u.exe\"", false, 0, "", ""},  // no blank after the number
};

INSTANTIATE_TEST_SUITE_P(Table, RemovalArguments, ::testing::ValuesIn(kArgsCases));

// Each quoted text takes up to 259 characters, its room less the
// terminator; one more is refused, never cut.
TEST(RemovalArguments, QuotedTextsFitTheirRoomOrAreRefused) {
  std::string dir = "C:\\" + std::string(256, 'd');
  std::string program = std::string(255, 'u') + ".exe";
  ASSERT_EQ(dir.size(), 259u);
  ASSERT_EQ(program.size(), 259u);
  RemovalArgs args;
  auto command = [](const std::string& d, const std::string& p) {
    return "/nep-remove 5 \"" + d + "\" \"" + p + "\"";
  };
  ASSERT_TRUE(ParseRemovalArgs(command(dir, program).c_str(), &args));
  EXPECT_EQ(args.dir, dir);
  EXPECT_EQ(args.program, program);
  EXPECT_FALSE(ParseRemovalArgs(command(dir + "d", "u.exe").c_str(), &args));
  EXPECT_FALSE(ParseRemovalArgs(command("C:\\T", "u" + program).c_str(), &args));
  EXPECT_STREQ(args.dir, "");
}

TEST(RemovalArguments, FormatAndParseAgree) {
  char command[1024];
  ASSERT_TRUE(FormatRemovalCommand(command, sizeof command, "C:\\Temp\\nep-un-0a1b2c3d.exe", 328,
                                   "C:\\Program Files\\Tool", "nep-uninstall.exe"));
  EXPECT_STREQ(command,
               "\"C:\\Temp\\nep-un-0a1b2c3d.exe\" /nep-remove 328 \"C:\\Program Files\\Tool\" "
               "\"nep-uninstall.exe\"");
  RemovalArgs args;
  ASSERT_TRUE(ParseRemovalArgs(SkipProgramPath(command), &args));
  EXPECT_EQ(args.parent, 328u);
  EXPECT_STREQ(args.dir, "C:\\Program Files\\Tool");
  EXPECT_STREQ(args.program, "nep-uninstall.exe");
  char small[40];
  EXPECT_FALSE(FormatRemovalCommand(small, sizeof small, "C:\\Temp\\nep-un-0a1b2c3d.exe", 0,
                                    "C:\\T", "u.exe"));
  EXPECT_STREQ(small, "");
  small[0] = 'x';
  EXPECT_FALSE(FormatRemovalCommand(small, 1, "C:\\Temp\\u.exe", 0, "C:\\T", "u.exe"));
  EXPECT_STREQ(small, "");
}

TEST(RemovalArguments, SkipProgramPathQuotedOrNot) {
  EXPECT_STREQ(SkipProgramPath("\"C:\\a b\\u.exe\" x y"), "x y");
  EXPECT_STREQ(SkipProgramPath("C:\\a\\u.exe  x"), "x");
  EXPECT_STREQ(SkipProgramPath("u.exe"), "");
  EXPECT_STREQ(SkipProgramPath("\"unterminated"), "");
}

TEST(FailureReport, NamesEachFailureOrSaysDone) {
  FailureReport report;
  ResetReport(&report);
  char text[kReportCapacity + 64];
  ComposeReport(report, "Tool has been removed.", text, sizeof text);
  EXPECT_STREQ(text, "Tool has been removed.");
  AddFailure(&report, "C:\\T\\a", " (in use)");
  AddFailure(&report, "C:\\T", "");
  ComposeReport(report, "done", text, sizeof text);
  EXPECT_STREQ(text, "Could not remove:\nC:\\T\\a (in use)\nC:\\T\n");
  EXPECT_EQ(FailureCount(report), 2);
}

TEST(FailureReport, CountsTheLinesThatDoNotFit) {
  for (int failures : {20, 40, 130}) {
    FailureReport report;
    ResetReport(&report);
    std::string path = "C:\\" + std::string(200, 'x');
    for (int i = 0; i < failures; ++i) AddFailure(&report, path.c_str(), "");
    EXPECT_EQ(FailureCount(report), failures);
    EXPECT_GT(report.omitted, 0);
    char text[kReportCapacity + 64];
    ComposeReport(report, "done", text, sizeof text);
    std::string expectedTail = "... and " + std::to_string(report.omitted) + " more\n";
    std::string composed = text;
    ASSERT_GE(composed.size(), expectedTail.size());
    EXPECT_EQ(composed.substr(composed.size() - expectedTail.size()), expectedTail);
    EXPECT_LT(composed.size(), static_cast<size_t>(kReportCapacity) + 64);
  }
}

}  // namespace
