// The destination rule and the walk over its levels (ui/install_dir.h):
// a destination without a drive is joined to the setup folder, and each
// level is tidied and made from the top down, over a disk recorded here.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ui/install_dir.h"

namespace {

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

}  // namespace
