// The uninstaller's removal rules, its temporary copy's command line and
// its last message, as tables of texts with their exact results.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/product_texts.h"
#include "package/registry_names.h"
#include "uninstall/failure_report.h"
#include "uninstall/removal_args.h"
#include "uninstall/removal_rules.h"

namespace {

// Paths as GetFullPathNameW leaves them, in UTF-16.
std::u16string U(const char* text) {
  std::u16string wide;
  // Each byte becomes one UTF-16 unit without decoding. The cast to unsigned char keeps bytes
  // above 127 from being sign-extended where char is signed: 0xC4 becomes U+00C4, not U+FFC4.
  for (const char* at = text; *at; ++at) wide += char16_t(static_cast<unsigned char>(*at));
  return wide;
}

struct ResolvedCase {
  const char* path;
  bool usable;
};

// Values are printed quoted: ctest's discovery reads the listing line by
// line, and a value ending in a backslash would join the next row to its
// line, which then never runs.
void PrintTo(const ResolvedCase& row, std::ostream* out) { *out << '"' << row.path << '"'; }

class ResolvedPaths : public ::testing::TestWithParam<ResolvedCase> {};

TEST_P(ResolvedPaths, AreDrivePathsOrRefused) {
  std::u16string path = U(GetParam().path);
  EXPECT_EQ(IsResolvedDrivePath(path.c_str(), path.size()), GetParam().usable);
}

// A usable path is a drive letter, a colon and a backslash, then levels of which none is empty,
// "." or "..". One closing backslash is allowed. Slashes, further colons, wildcards, quotes, angle
// brackets, bars and control characters are refused wherever they stand.
const ResolvedCase kResolvedCases[] = {
    {"C:\\Program Files\\Tool", true},
    {"c:\\a\\b.c d", true},
    {"z:\\z", true},
    {"C:\\", true},                  // a drive's root
    {"C:\\a\\", true},               // a folder written with its backslash
    {"C:\\a\\.hidden", true},
    {"C:\\a\\a. \\b", true},         // what the system leaves of "a. .\b"
    {"C:\\a\\...", true},            // three dots are a name
    {"C:\\a\\\\", false},            // an empty level
    {"C:\\a\\\\b", false},
    {"C:\\a\\..\\b", false},         // "...\b" resolves to this: no parent taken
    {"C:\\a\\.\\b", false},
    {"C:\\a\\.", false},
    {"C:\\a\\b:stream", false},
    {"C:\\a\\*", false},
    {"C:\\a\\b?", false},
    {"C:\\a\\b|c", false},
    {"C:\\a\\b\"c", false},
    {"C:\\a\\b<c>", false},
    {"C:\\a\\b\tc", false},
    {"C:\\a/b", false},
    {"C:", false},
    {"C:a", false},
    {"\\\\.\\CON", false},           // a device name, as the system resolves it
    {"\\\\server\\share\\a", false},
    {"\\\\?\\C:\\a", false},
    {"1:\\a", false},
    {"[:\\a", false},                // the character after Z is no drive
    {"", false},
};

INSTANTIATE_TEST_SUITE_P(Table, ResolvedPaths, ::testing::ValuesIn(kResolvedCases));

TEST(ResolvedPaths, FoldersCompareAsTheirTexts) {
  std::u16string work = U("C:\\Program Files\\Tool\\");
  size_t workLength = FolderLength(work.c_str(), work.size());
  // The closing backslash is not part of the folder's length: 22 characters give 21, so a folder
  // compares the same with or without it.
  EXPECT_EQ(workLength, work.size() - 1);
  std::u16string root = U("T:\\");
  EXPECT_EQ(FolderLength(root.c_str(), root.size()), 2u);  // "T:"
  struct Row {
    const char* path;
    // 0 can stand for "not below" because a real start has at least the folder and a backslash
    // before it. For the 21-character folder the backslash is at 21 and the levels start at 22. In
    // "Toolbox" the character at 21 is 'b', so sharing the beginning is not enough.
    size_t below;  // where the levels below the folder start, 0: not below
  } rows[] = {
      {"C:\\Program Files\\Tool\\app.exe", 22},
      {"c:\\program files\\TOOL\\docs\\guide.txt", 22},
      {"C:\\Program Files\\Tool", 0},
      {"C:\\Program Files\\Toolbox\\a", 0},
      {"C:\\Program Files\\Too", 0},
      {"D:\\Program Files\\Tool\\a", 0},
  };
  for (const Row& row : rows) {
    std::u16string path = U(row.path);
    EXPECT_EQ(TextBelow(path.c_str(), path.size(), work.c_str(), workLength), row.below)
        << row.path;
  }
  std::u16string inRoot = U("T:\\a.txt");
  // A root works by the same rule once its backslash is left off: "T:" has length 2, the backslash
  // is at 2 and the name starts at 3.
  EXPECT_EQ(TextBelow(inRoot.c_str(), inRoot.size(), root.c_str(), 2), 3u);
  // Letters outside ASCII are compared as they are.
  std::u16string upper = u"C:\\\u00C4", lower = u"C:\\\u00E4";
  EXPECT_FALSE(SameFoldedText(upper.c_str(), upper.size(), lower.c_str(), lower.size()));
  // The other text also has 21 characters, so one length serves both. Its temporary string lives
  // until the comparison is done.
  EXPECT_TRUE(SameFoldedText(work.c_str(), workLength, U("c:\\PROGRAM files\\tool").c_str(),
                             workLength));
}

TEST(ResolvedPaths, LevelsAndNames) {
  std::u16string path = U("C:\\a\\bc\\d.lnk");
  // Position 3 is just past "C:\". Each call gives one level's start and length and moves the
  // position on: a at 3, bc at 5, d.lnk at 8, then false.
  size_t position = 3, start = 0, length = 0;
  std::vector<std::u16string> levels;
  while (NextLevel(path.c_str(), path.size(), &position, &start, &length)) {
    levels.push_back(path.substr(start, length));
  }
  EXPECT_EQ(levels, (std::vector<std::u16string>{u"a", u"bc", u"d.lnk"}));
  EXPECT_EQ(LastLevelStart(path.c_str(), path.size()), 8u);
  // The length is passed apart from the text and must match it; the suffix is matched in either
  // case and only at the end.
  EXPECT_TRUE(EndsWithLinkSuffix(u"Tool.LNK", 8));
  EXPECT_FALSE(EndsWithLinkSuffix(u".lnk", 4));  // no name before it
  EXPECT_FALSE(EndsWithLinkSuffix(u"Tool.lnk.txt", 12));
}

struct CommandCase {
  const char* command;
  const char* folder;  // nullptr: none
};

void PrintTo(const CommandCase& row, std::ostream* out) { *out << '"' << row.command << '"'; }

class UninstallCommands : public ::testing::TestWithParam<CommandCase> {};

TEST_P(UninstallCommands, NameTheirProgramsFolder) {
  std::u16string command = U(GetParam().command);
  // Values that no row expects, so a folder reported as found without its start and length being
  // set does not pass by chance.
  size_t start = 99, length = 99;
  bool found = CommandFolder(command.c_str(), command.size(), &start, &length);
  ASSERT_EQ(found, GetParam().folder != nullptr);
  if (found) EXPECT_EQ(command.substr(start, length), U(GetParam().folder));
}

// Leading blanks are skipped. A quoted program ends at its closing quote, and what follows is
// ignored. An unquoted one has no certain end, so the folder runs to the last backslash of the
// whole command, arguments included. A root keeps its backslash, since "T:" alone would mean the
// current folder of that drive.
const CommandCase kCommandCases[] = {
    {"\"C:\\Program Files\\Tool\\nep-uninstall.exe\"", "C:\\Program Files\\Tool"},
    {"  \"C:\\Tool\\u.exe\" /S", "C:\\Tool"},
    {"C:\\Tool\\u.exe", "C:\\Tool"},
    {"C:\\Tool\\u.exe /S", "C:\\Tool"},
    {"C:\\Tool\\u.exe /log=D:\\x\\y", "C:\\Tool\\u.exe /log=D:\\x"},  // the last backslash
    {"\"T:\\u.exe\"", "T:\\"},
    {"\"C:\\Tool\\u.exe", nullptr},   // no closing quote
    {"u.exe", nullptr},
    {"\\u.exe", nullptr},
    {"\"\"", nullptr},
    {"", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Table, UninstallCommands, ::testing::ValuesIn(kCommandCases));

struct KeyCase {
  const char* text;
  int root;  // -1: refused
  const char* subkey;
};

void PrintTo(const KeyCase& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class KeyLines : public ::testing::TestWithParam<KeyCase> {};

TEST_P(KeyLines, GiveRootAndSubkey) {
  // Starts from a wrong root and a filled subkey, so the refused rows show that both outputs are
  // reset, to -1 and to an empty text, and not just left alone.
  int root = 7;
  char subkey[kSubkeyCapacity] = "junk";
  bool parsed = ParseKeyLine(GetParam().text, &root, subkey, sizeof subkey);
  // Success is told by the sign of the expected root, so the kRoot constants must not be negative.
  EXPECT_EQ(parsed, GetParam().root >= 0);
  EXPECT_EQ(root, GetParam().root);
  EXPECT_STREQ(subkey, GetParam().subkey);
}

// Root names match in either case, but only in these short forms. The subkey needs at least two
// levels: a lone "Software" is refused, as it would name the branch that programs share. A
// backslash at either end or a doubled one is refused, because it would make an empty level.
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
  // A writable array, since ParentKey cuts the text in place. A single level has no parent, so a
  // loop that climbs with it ends before it would reach the root itself.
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
  unsigned long parent, go;
  const char* dir;
  const char* program;
};

void PrintTo(const ArgsCase& row, std::ostream* out) { *out << '"' << row.arguments << '"'; }

class RemovalArguments : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(RemovalArguments, ParseOnlyTheExactForm) {
  // Left unset on purpose of the check below: a refused command must still give zeros and empty
  // texts, so the parser has to write each field on failure too.
  RemovalArgs args;
  const ArgsCase& row = GetParam();
  ASSERT_EQ(ParseRemovalArgs(row.arguments, &args), row.parsed);
  EXPECT_EQ(args.parent, row.parent);
  EXPECT_EQ(args.go, row.go);
  EXPECT_STREQ(args.dir, row.dir);
  EXPECT_STREQ(args.program, row.program);
}

// The switch is matched in exact case, then come two numbers of at most nine digits and two quoted
// texts that are not empty. Nine digits stay below 2^32, while ten could exceed a 32-bit unsigned
// long. The program must be a bare name, without backslash or colon, so it cannot lead out of the
// folder. Only blanks may follow.
const ArgsCase kArgsCases[] = {
    {"/nep-remove 124 128 \"C:\\Program Files\\Tool\" \"nep-uninstall.exe\"", true, 124, 128,
     "C:\\Program Files\\Tool", "nep-uninstall.exe"},
    {"  /nep-remove  7  9  \"C:\\T\"  \"u.exe\"  ", true, 7, 9, "C:\\T", "u.exe"},
    {"/nep-remove 100 0 \"C:\\T\" \"u.exe\"", true, 100, 0, "C:\\T", "u.exe"},
    {"/nep-remove 999999999 999999999 \"C:\\T\" \"u.exe\"", true, 999999999, 999999999, "C:\\T",
     "u.exe"},
    {"", false, 0, 0, "", ""},
    {"/nep-remove", false, 0, 0, "", ""},
    {"/nep-removeX 1 2 \"C:\\T\" \"u.exe\"", false, 0, 0, "", ""},
    {"/NEP-REMOVE 1 2 \"C:\\T\" \"u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove x 2 \"C:\\T\" \"u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove 1 x \"C:\\T\" \"u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove 1 \"C:\\T\" \"u.exe\"", false, 0, 0, "", ""},  // the event's number missing
    {"/nep-remove 1234567890 2 \"C:\\T\" \"u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove 1 1234567890 \"C:\\T\" \"u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove 1 2 C:\\T \"u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove 1 2 \"C:\\T\"", false, 0, 0, "", ""},
    {"/nep-remove 1 2 \"C:\\T\" \"\"", false, 0, 0, "", ""},
    {"/nep-remove 1 2 \"\" \"u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove 1 2 \"C:\\T\" \"..\\u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove 1 2 \"C:\\T\" \"C:u.exe\"", false, 0, 0, "", ""},
    {"/nep-remove 1 2 \"C:\\T\" \"u.exe\" more", false, 0, 0, "", ""},
    {"/nep-remove 1 2 \"C:\\T\" \"u.exe", false, 0, 0, "", ""},
    {"/nep-remove 1 12\"C:\\T\" \"u.exe\"", false, 0, 0, "", ""},  // no blank after the number
};

INSTANTIATE_TEST_SUITE_P(Table, RemovalArguments, ::testing::ValuesIn(kArgsCases));

// Each quoted text takes up to 259 characters, its room less the
// terminator; one more is refused, never cut.
TEST(RemovalArguments, QuotedTextsFitTheirRoomOrAreRefused) {
  // 3 + 256 and 255 + 4 both make 259, the longest text accepted; the refused commands below add
  // one character to each in turn.
  std::string dir = "C:\\" + std::string(256, 'd');
  std::string program = std::string(255, 'u') + ".exe";
  ASSERT_EQ(dir.size(), 259u);
  ASSERT_EQ(program.size(), 259u);
  RemovalArgs args;
  auto command = [](const std::string& d, const std::string& p) {
    return "/nep-remove 5 6 \"" + d + "\" \"" + p + "\"";
  };
  ASSERT_TRUE(ParseRemovalArgs(command(dir, program).c_str(), &args));
  EXPECT_EQ(args.dir, dir);
  EXPECT_EQ(args.program, program);
  EXPECT_FALSE(ParseRemovalArgs(command(dir + "d", "u.exe").c_str(), &args));
  EXPECT_FALSE(ParseRemovalArgs(command("C:\\T", "u" + program).c_str(), &args));
  // The folder "C:\T" was valid and came before the program that was too long, yet it must not
  // remain in the result.
  EXPECT_STREQ(args.dir, "");
}

TEST(RemovalArguments, FormatAndParseAgree) {
  char command[1024];
  ASSERT_TRUE(FormatRemovalCommand(command, sizeof command, "C:\\Temp\\nep-un-0a1b2c3d.exe", 328,
                                   332, "C:\\Program Files\\Tool", "nep-uninstall.exe"));
  EXPECT_STREQ(command,
               "\"C:\\Temp\\nep-un-0a1b2c3d.exe\" /nep-remove 328 332 \"C:\\Program Files\\Tool\" "
               "\"nep-uninstall.exe\"");
  RemovalArgs args;
  // Formatting writes the whole command line with the program in front, while the parser expects
  // to begin at the switch, so the program's path has to be skipped between the two.
  ASSERT_TRUE(ParseRemovalArgs(SkipProgramPath(command), &args));
  EXPECT_EQ(args.parent, 328u);
  EXPECT_EQ(args.go, 332u);
  EXPECT_STREQ(args.dir, "C:\\Program Files\\Tool");
  EXPECT_STREQ(args.program, "nep-uninstall.exe");
  // Too small on purpose: the quoted program takes 29 characters and " /nep-remove" 12 more, 41 in
  // all. The result must be an empty text, not a command cut short.
  char small[40];
  EXPECT_FALSE(FormatRemovalCommand(small, sizeof small, "C:\\Temp\\nep-un-0a1b2c3d.exe", 0, 0,
                                    "C:\\T", "u.exe"));
  EXPECT_STREQ(small, "");
  // Marks the buffer, which is empty from the call before, so the check can see that the
  // terminator is written even when there is room for nothing else.
  small[0] = 'x';
  EXPECT_FALSE(FormatRemovalCommand(small, 1, "C:\\Temp\\u.exe", 0, 0, "C:\\T", "u.exe"));
  EXPECT_STREQ(small, "");
}

TEST(RemovalArguments, SkipProgramPathQuotedOrNot) {
  // A quoted path ends at its closing quote and an unquoted one at the first blank; the blanks
  // after it are skipped as well. Without a closing quote the whole text counts as the path and
  // nothing is left.
  EXPECT_STREQ(SkipProgramPath("\"C:\\a b\\u.exe\" x y"), "x y");
  EXPECT_STREQ(SkipProgramPath("C:\\a\\u.exe  x"), "x");
  EXPECT_STREQ(SkipProgramPath("u.exe"), "");
  EXPECT_STREQ(SkipProgramPath("\"unterminated"), "");
}

TEST(FailureReport, NamesEachFailureOrSaysDone) {
  FailureReport report;
  // The report must be reset before failures are added or the text is composed.
  ResetReport(&report);
  // The report's own room plus 64 for what ComposeReport puts around the lines, such as the
  // heading or the count of omitted ones.
  char text[kReportCapacity + 64];
  ComposeReport(report, "Tool has been removed.", NEP_EN_COULD_NOT_REMOVE, NEP_EN_MORE, text,
                sizeof text);
  EXPECT_STREQ(text, "Tool has been removed.");
  AddFailure(&report, "C:\\T\\a", " (in use)");
  AddFailure(&report, "C:\\T", "");
  // With a failure recorded the heading and the paths take the place of the "done" text. Each path
  // is followed directly by its note, so the note brings its own leading blank.
  ComposeReport(report, "done", NEP_EN_COULD_NOT_REMOVE, NEP_EN_MORE, text, sizeof text);
  EXPECT_STREQ(text, "Could not remove:\nC:\\T\\a (in use)\nC:\\T\n");
  EXPECT_EQ(FailureCount(report), 2);
}

TEST(FailureReport, CountsTheLinesThatDoNotFit) {
  // Each failure takes 203 characters and a line feed, so even 20 of them need 4080 and must
  // overflow the report.
  for (int failures : {20, 40, 130}) {
    FailureReport report;
    ResetReport(&report);
    std::string path = "C:\\" + std::string(200, 'x');
    for (int i = 0; i < failures; ++i) AddFailure(&report, path.c_str(), "");
    // The count includes the failures whose lines were left out; `omitted` holds just those.
    EXPECT_EQ(FailureCount(report), failures);
    EXPECT_GT(report.omitted, 0);
    char text[kReportCapacity + 64];
    ComposeReport(report, "done", NEP_EN_COULD_NOT_REMOVE, NEP_EN_MORE, text, sizeof text);
    std::string expectedTail = "... and " + std::to_string(report.omitted) + " more\n";
    std::string composed = text;
    // Guards the subtraction below: with a shorter text it would wrap and substr would throw.
    ASSERT_GE(composed.size(), expectedTail.size());
    EXPECT_EQ(composed.substr(composed.size() - expectedTail.size()), expectedTail);
    EXPECT_LT(composed.size(), static_cast<size_t>(kReportCapacity) + 64);
  }
}

}  // namespace
