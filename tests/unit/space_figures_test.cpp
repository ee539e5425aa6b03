// The free and needed space of dialog 101 (ui/space_figures.h): whole
// kilobytes compared in 64 bits, the figures' text, the walk up to a
// folder that can be measured.
#include <stdint.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/space_figures.h"

namespace {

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

}  // namespace
