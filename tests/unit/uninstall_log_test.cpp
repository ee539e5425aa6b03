// The uninstaller's reading of UnInstall.log: the installer's example log,
// a table of damaged and forged logs with the exact result each gives, and
// logs read as a stream (any size, any piece sizes, a failing read).
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "uninstall/uninstall_log.h"

namespace {

using Items = std::vector<std::pair<LogLineKind, std::string>>;

// The context must be an Items. Each text is copied into a string, so the items do not depend on
// the reader's line buffer once the callback returns.
void Collect(void* context, LogLineKind kind, const char* text) {
  static_cast<Items*>(context)->push_back({kind, text});
}

// Checks `bytes` as the uninstaller does, and on success reads its items
// in a second pass.
LogParseResult Parse(const std::string& bytes, LogSummary* summary, Items* items = nullptr) {
  // Shared by the calls of Parse, so a log is checked with whatever the previous one left in these
  // buffers and its result must not depend on that.
  static LogLines lines;
  LogBytes source = {bytes.data(), bytes.size(), 0};
  LogParseResult result = CheckUninstallLog(&lines, ReadLogBytes, &source, summary);
  if (result == kLogParsed && items) {
    // The first pass has moved its source's position to the end, so the second pass needs a source
    // of its own that starts at 0.
    LogBytes again = {bytes.data(), bytes.size(), 0};
    EXPECT_TRUE(ForEachLogItem(&lines, ReadLogBytes, &again, Collect, items));
  }
  return result;
}

TEST(UninstallLog, ReadsTheNineLineExample) {
  const std::string bytes =
      "Name Remove Sample Tool\n"
      "Work C:\\Program Files\\Sample Tool\n"
      "DelF C:\\Program Files\\Sample Tool\\app.exe\n"
      "DelF C:\\Program Files\\Sample Tool\\docs\\guide.txt\n"
      "DelD C:\\Documents and Settings\\user\\Start Menu\\Programs\\Sample Tool\n"
      "DelF C:\\Documents and Settings\\user\\Desktop\\Sample Tool.lnk\n"
      "DelK HCU Software\\Sample Tool\n"
      "DelD C:\\Program Files\\Sample Tool\\docs\n"
      "DelF C:\\Program Files\\Sample Tool\\settings.ini\n";
  LogSummary log;
  Items items;
  // Name and Work go into the summary and are not items, so nine lines give seven items. The
  // summary keeps the name as written, and ApplicationName takes "Remove " off the front.
  ASSERT_EQ(Parse(bytes, &log, &items), kLogParsed);
  EXPECT_STREQ(log.name, "Remove Sample Tool");
  EXPECT_STREQ(ApplicationName(log), "Sample Tool");
  EXPECT_STREQ(log.work, "C:\\Program Files\\Sample Tool");
  EXPECT_FALSE(log.incompleteTail);
  EXPECT_EQ(log.items, 7u);
  // Items must arrive in the order of the log's lines, with the text after the tag and its blank
  // unchanged.
  const Items expected = {
      {kLineDelF, "C:\\Program Files\\Sample Tool\\app.exe"},
      {kLineDelF, "C:\\Program Files\\Sample Tool\\docs\\guide.txt"},
      {kLineDelD, "C:\\Documents and Settings\\user\\Start Menu\\Programs\\Sample Tool"},
      {kLineDelF, "C:\\Documents and Settings\\user\\Desktop\\Sample Tool.lnk"},
      {kLineDelK, "HCU Software\\Sample Tool"},
      {kLineDelD, "C:\\Program Files\\Sample Tool\\docs"},
      {kLineDelF, "C:\\Program Files\\Sample Tool\\settings.ini"}};
  EXPECT_EQ(items, expected);
}

struct LogCase {
  const char* name;
  std::string bytes;
  LogParseResult result;
  int items;        // on kLogParsed
  bool incomplete;  // on kLogParsed
};

// Prints the row's name in place of its raw bytes. It has to stay in the namespace of LogCase for
// the test library to find it.
void PrintTo(const LogCase& row, std::ostream* out) { *out << row.name; }

class LogCases : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogCases, GiveTheirResult) {
  const LogCase& row = GetParam();
  LogSummary log;
  Items items;
  ASSERT_EQ(Parse(row.bytes, &log, &items), row.result);
  if (row.result == kLogParsed) {
    EXPECT_EQ(log.items, static_cast<unsigned long>(row.items));
    EXPECT_EQ(items.size(), static_cast<size_t>(row.items));
    EXPECT_EQ(log.incompleteTail, row.incomplete);
  } else {
    // A refusal must leave the summary empty even when good lines came first: "second_work" fails
    // on its third line, after both the name and the work folder were read.
    EXPECT_STREQ(log.name, "");
    EXPECT_STREQ(log.work, "");
    EXPECT_EQ(log.items, 0u);
  }
}

// An array, so that sizeof gives the length past the zero byte. Taken as a plain C string the log
// would end after 35 bytes, and the row would test an unfinished last line instead.
const char kZeroByteLog[] = "Name Remove A\nWork C:\\A\nDelF C:\\A\\b\0c\n";

// A line is a four-letter tag in exact case, one blank and a text that may be empty. Name must
// come first and Work second. Only what ends in a line feed is judged: 1110 bytes without one are
// an incomplete tail, while a finished line of 10 + 1015 = 1025 bytes is a bad line. The paths
// themselves are not judged here, so "C:/A/../B" passes.
const LogCase kLogCases[] = {
    {"two_lines", "Name Remove A\nWork C:\\A\n", kLogParsed, 0, false},
    {"empty_name", "Name Remove \nWork C:\\A\n", kLogParsed, 0, false},
    {"empty_text_line", "Name Remove A\nWork C:\\A\nDelF \n", kLogParsed, 1, false},
    {"unfinished_last_line", "Name Remove A\nWork C:\\A\nDelF C:\\A\\b", kLogParsed, 0, true},
    {"nothing", "", kLogEmpty, 0, false},
    {"no_line_feed", "Name Remove A", kLogEmpty, 0, false},
    {"work_first", "Work C:\\A\nName Remove A\n", kLogNoName, 0, false},
    {"name_only", "Name Remove A\n", kLogNoWork, 0, false},
    {"delf_second", "Name Remove A\nDelF C:\\A\\b\nWork C:\\A\n", kLogNoWork, 0, false},
    {"second_work", "Name Remove A\nWork C:\\A\nWork C:\\B\n", kLogRepeated, 0, false},
    {"second_name", "Name Remove A\nWork C:\\A\nName Remove B\n", kLogRepeated, 0, false},
    {"unknown_tag", "Name Remove A\nWork C:\\A\nDelX C:\\A\\b\n", kLogBadLine, 0, false},
    {"lower_case_tag", "Name Remove A\nWork C:\\A\ndelf C:\\A\\b\n", kLogBadLine, 0, false},
    {"no_blank", "Name Remove A\nWork C:\\A\nDelFC:\\A\\b\n", kLogBadLine, 0, false},
    {"short_line", "Name Remove A\nWork C:\\A\nDel\n", kLogBadLine, 0, false},
    {"empty_line", "Name Remove A\nWork C:\\A\n\n", kLogBadLine, 0, false},
    {"carriage_return", "Name Remove A\r\nWork C:\\A\r\n", kLogBadLine, 0, false},
    {"zero_byte", std::string(kZeroByteLog, sizeof kZeroByteLog - 1), kLogBadLine, 0, false},
    // Lines the installer writes once at most: its one key. Removal
    // strings are written unchanged whatever they name, so directory lines
    // outside the install directory may be many: each is judged alone.
    {"one_key_one_group",
     "Name Remove A\nWork C:\\A\nDelD C:\\P\\A\nDelK HCU Software\\A\nDelD C:\\A\\d\nDelD "
     "c:\\a\\e\n",
     kLogParsed, 4, false},
    {"second_key", "Name Remove A\nWork C:\\A\nDelK HCU Software\\A\nDelK HCU Software\\B\n",
     kLogRepeated, 0, false},
    {"directories_outside",
     "Name Remove A\nWork C:\\A\\\nDelD C:\\P\\A\nDelD C:/A/../B\nDelD D:\\X\nDelD C:\\A\\\n",
     kLogParsed, 4, false},
    // 1024 bytes is the longest line read, its terminator kept apart.
    {"lines_of_the_longest_length",
     "Name Remove A\nWork C:\\" + std::string(1024 - 8, 'w') + "\nDelF C:\\A\\" +
         std::string(1024 - 10, 'x') + "\n",
     kLogParsed, 1, false},
    {"line_one_byte_longer", "Name Remove A\nWork C:\\A\nDelF C:\\A\\" + std::string(1015, 'x') + "\n",
     kLogBadLine, 0, false},
    {"line_longer_than_the_installer_writes",
     "Name Remove A\nWork C:\\A\nDelF C:\\A\\" + std::string(1100, 'x') + "\n", kLogBadLine, 0,
     false},
    {"long_unfinished_tail", "Name Remove A\nWork C:\\A\nDelF C:\\A\\" + std::string(1100, 'x'),
     kLogParsed, 0, true},
};

INSTANTIATE_TEST_SUITE_P(Table, LogCases, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                           // These become parts of test names, so row names must be unique and
                           // hold only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// A source that hands out at most `piece` bytes a call, and fails after
// `failAfter` bytes when that is not negative.
struct PieceSource {
  LogBytes bytes;
  // Must be at least 1, since a piece of 0 would ask for no bytes at all.
  size_t piece;
  // Compared with the position before a read, so a piece that starts below the limit is still
  // handed out whole: with pieces of 4 and a limit of 18, the read at 16 succeeds and the one at
  // 20 fails.
  long failAfter;
};

// Returns -1 for a failed read, which the reader must tell apart from the end of the data. The
// smaller of `capacity` and the piece size is requested, so the caller's buffer is not overrun.
long ReadPieces(void* source, char* buffer, size_t capacity) {
  PieceSource* s = static_cast<PieceSource*>(source);
  if (s->failAfter >= 0 && s->bytes.position >= static_cast<size_t>(s->failAfter)) return -1;
  return ReadLogBytes(&s->bytes, buffer, capacity < s->piece ? capacity : s->piece);
}

// The installation of 32,000 files with 120-character names gives a log
// of about 5.6 MB here (4.9 MB on a shorter install directory): larger
// than any whole-file limit, read a line at a time in fixed memory, in
// pieces of any size.
TEST(UninstallLog, ReadsALargeLogAsAStreamInPiecesOfAnySize) {
  const std::string work = "C:\\Program Files\\Large Tool";
  std::string bytes = "Name Remove Large Tool\nWork " + work + "\n";
  const int kFiles = 32000;
  for (int i = 0; i < kFiles; ++i) {
    // Counting from 100000 keeps the number at six digits, so each prefix has 12 characters. With
    // 104 times 'n' and ".dat" the name comes to exactly 120.
    std::string name = "file " + std::to_string(100000 + i) + " ";
    name += std::string(120 - name.size() - 4, 'n') + ".dat";
    bytes += "DelF " + work + "\\" + name + "\n";
  }
  bytes += "DelD " + work + "\\data\n";
  // Makes sure the log is really large: the file lines alone take 5 + 27 + 1 + 120 + 1 = 154 bytes
  // each, 4,928,000 in all, against a limit of 4,194,304.
  ASSERT_GT(bytes.size(), 4u * 1024 * 1024);
  // One byte a call splits every line at each place, 7 puts the breaks at shifting places, and the
  // larger pieces bring several lines at once. The results must be the same for each size.
  for (size_t piece : {size_t(1), size_t(7), size_t(4096), size_t(1) << 20}) {
    static LogLines lines;
    PieceSource source = {{bytes.data(), bytes.size(), 0}, piece, -1};
    LogSummary summary;
    ASSERT_EQ(CheckUninstallLog(&lines, ReadPieces, &source, &summary), kLogParsed)
        << piece;
    // The 32,000 files and the one directory line at the end.
    EXPECT_EQ(summary.items, static_cast<unsigned long>(kFiles + 1));
    Items items;
    PieceSource again = {{bytes.data(), bytes.size(), 0}, piece, -1};
    ASSERT_TRUE(ForEachLogItem(&lines, ReadPieces, &again, Collect, &items));
    ASSERT_EQ(items.size(), static_cast<size_t>(kFiles + 1));
    // The last file has i = 31999 and so the number 131999; finding it intact shows that no line
    // was lost or joined on the way.
    EXPECT_EQ(items[kFiles - 1].second, work + "\\file 131999 " + std::string(104, 'n') + ".dat");
    // The outer parentheses keep the macro from splitting its arguments at the comma between the
    // template arguments.
    EXPECT_EQ(items[kFiles], (std::pair<LogLineKind, std::string>(kLineDelD, work + "\\data")));
  }
}

TEST(UninstallLog, AReadThatFailsRefusesTheLogOrStopsThePass) {
  const std::string bytes = "Name Remove A\nWork C:\\A\nDelF C:\\A\\b\nDelF C:\\A\\c\n";
  static LogLines lines;
  LogSummary summary;
  // Reads of 4 bytes fail once 20 are handed out, in the middle of the Work line, which covers
  // bytes 14 to 23. The result must be the read failure, not a missing Work line.
  PieceSource failing = {{bytes.data(), bytes.size(), 0}, 4, 20};
  EXPECT_EQ(CheckUninstallLog(&lines, ReadPieces, &failing, &summary),
            kLogUnreadable);
  Items items;
  // The limit of 32 falls inside the first DelF line, bytes 24 to 35. Name and Work are complete
  // by then but are not items, so the callback must not have been called when the pass stops.
  PieceSource later = {{bytes.data(), bytes.size(), 0}, 4, 32};
  EXPECT_FALSE(ForEachLogItem(&lines, ReadPieces, &later, Collect, &items));
  EXPECT_TRUE(items.empty());
}

TEST(UninstallLog, NoBytesAreAnEmptyLog) {
  LogSummary log;
  EXPECT_EQ(Parse("", &log), kLogEmpty);
  static LogLines lines;
  // A null buffer counts as no bytes even though a size of 10 is given, so the reader must not
  // touch it.
  LogBytes none = {nullptr, 10, 0};
  EXPECT_EQ(CheckUninstallLog(&lines, ReadLogBytes, &none, &log), kLogEmpty);
}

TEST(UninstallLog, ApplicationNameIsTheWholeTextWithoutRemove) {
  LogSummary log;
  // The name need not start with "Remove " for the log to be accepted; ApplicationName then has
  // nothing to take off and gives the text whole.
  ASSERT_EQ(Parse("Name Delete A\nWork C:\\A\n", &log), kLogParsed);
  EXPECT_STREQ(ApplicationName(log), "Delete A");
}

}  // namespace
