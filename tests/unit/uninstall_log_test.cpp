// The uninstaller's reading of UnInstall.log: the installer's example log,
// and a table of damaged logs with the exact result each gives.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "uninstall/uninstall_log.h"

namespace {

LogParseResult Parse(const std::string& bytes, UninstallLog* log) {
  return ParseUninstallLog(bytes.data(), bytes.size(), log);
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
  UninstallLog log;
  ASSERT_EQ(Parse(bytes, &log), kLogParsed);
  EXPECT_STREQ(log.name, "Remove Sample Tool");
  EXPECT_STREQ(ApplicationName(log), "Sample Tool");
  EXPECT_STREQ(log.work, "C:\\Program Files\\Sample Tool");
  EXPECT_FALSE(log.incompleteTail);
  const std::vector<std::pair<LogLineKind, std::string>> expected = {
      {kLineDelF, "C:\\Program Files\\Sample Tool\\app.exe"},
      {kLineDelF, "C:\\Program Files\\Sample Tool\\docs\\guide.txt"},
      {kLineDelD, "C:\\Documents and Settings\\user\\Start Menu\\Programs\\Sample Tool"},
      {kLineDelF, "C:\\Documents and Settings\\user\\Desktop\\Sample Tool.lnk"},
      {kLineDelK, "HCU Software\\Sample Tool"},
      {kLineDelD, "C:\\Program Files\\Sample Tool\\docs"},
      {kLineDelF, "C:\\Program Files\\Sample Tool\\settings.ini"}};
  ASSERT_EQ(log.itemCount, static_cast<int>(expected.size()));
  for (int i = 0; i < log.itemCount; ++i) {
    EXPECT_EQ(log.items[i].kind, expected[i].first) << i;
    EXPECT_EQ(log.items[i].text, expected[i].second) << i;
  }
  FreeUninstallLog(&log);
  EXPECT_EQ(log.storage, nullptr);
  EXPECT_EQ(log.items, nullptr);
}

struct LogCase {
  const char* name;
  std::string bytes;
  LogParseResult result;
  int items;        // on kLogParsed
  bool incomplete;  // on kLogParsed
};

void PrintTo(const LogCase& row, std::ostream* out) { *out << row.name; }

class LogCases : public ::testing::TestWithParam<LogCase> {};

TEST_P(LogCases, GiveTheirResult) {
  const LogCase& row = GetParam();
  UninstallLog log;
  ASSERT_EQ(Parse(row.bytes, &log), row.result);
  if (row.result == kLogParsed) {
    EXPECT_EQ(log.itemCount, row.items);
    EXPECT_EQ(log.incompleteTail, row.incomplete);
  } else {
    EXPECT_EQ(log.storage, nullptr);
    EXPECT_EQ(log.items, nullptr);
    EXPECT_EQ(log.itemCount, 0);
  }
  FreeUninstallLog(&log);
}

const char kZeroByteLog[] = "Name Remove A\nWork C:\\A\nDelF C:\\A\\b\0c\n";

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
};

INSTANTIATE_TEST_SUITE_P(Table, LogCases, ::testing::ValuesIn(kLogCases),
                         [](const ::testing::TestParamInfo<LogCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(UninstallLog, RefusesALogAboveTheSizeLimit) {
  UninstallLog log;
  EXPECT_EQ(ParseUninstallLog("", static_cast<size_t>(kMaxLogBytes) + 1, &log), kLogTooLarge);
  EXPECT_EQ(log.storage, nullptr);
}

TEST(UninstallLog, NoBytesAndNoLogAreRefused) {
  UninstallLog log;
  EXPECT_EQ(ParseUninstallLog(nullptr, 10, &log), kLogEmpty);
  EXPECT_EQ(log.storage, nullptr);
  EXPECT_EQ(ParseUninstallLog("Name Remove A\nWork C:\\A\n", 24, nullptr), kLogNoMemory);
}

TEST(UninstallLog, ApplicationNameIsTheWholeTextWithoutRemove) {
  UninstallLog log;
  ASSERT_EQ(Parse("Name Delete A\nWork C:\\A\n", &log), kLogParsed);
  EXPECT_STREQ(ApplicationName(log), "Delete A");
  FreeUninstallLog(&log);
}

}  // namespace
