// String entries copied into fixed buffers (package/entry_text.h): within
// the entry, refused when they do not fit or are not terminated, and
// every fetch given back.
#include <stdint.h>
#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "package/entry_text.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "support/samples.h"
#include "test_support.h"

namespace {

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
