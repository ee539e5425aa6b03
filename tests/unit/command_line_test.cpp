// The setup folder from the command line (shell/command_line.h): quotes
// left out wherever they stand, a text too long for a path refused, the
// cut after the last backslash.
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "shell/command_line.h"

namespace {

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

}  // namespace
