// Texts and decimal numbers in fixed buffers (common/bounded_text.h):
// what does not fit is refused, never cut, and no write passes the
// buffer.
#include <string.h>

#include <gtest/gtest.h>

#include "common/bounded_text.h"

namespace {

TEST(BoundedText, CopyAndAppendNeverPassTheCapacity) {
  char buffer[8];
  memset(buffer, 'x', sizeof buffer);
  EXPECT_TRUE(CopyText(buffer, 8, "1234567"));
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_FALSE(CopyText(buffer, 8, "12345678"));
  EXPECT_STREQ(buffer, "1234567");
  EXPECT_TRUE(CopyText(buffer, 8, "ab"));
  EXPECT_FALSE(AppendText(buffer, 8, "cdefgh"));
  EXPECT_STREQ(buffer, "ab");  // unchanged when it does not fit
  EXPECT_TRUE(AppendText(buffer, 8, "cdefg"));
  EXPECT_STREQ(buffer, "abcdefg");
  // One byte holds the empty text and nothing more.
  EXPECT_TRUE(CopyText(buffer, 1, ""));
  EXPECT_STREQ(buffer, "");
  buffer[0] = 'x';
  EXPECT_FALSE(CopyText(buffer, 1, "a"));
  EXPECT_EQ(buffer[0], 0);
}

// Decimal digits without leading zeros, up to the ten of the largest
// 32-bit value, in kDecimalTextSize bytes with the terminator.
TEST(BoundedText, DecimalTextOfEveryWidth) {
  const struct {
    uint32_t value;
    const char* text;
  } cases[] = {{0, "0"}, {7, "7"}, {10, "10"}, {1000000000u, "1000000000"},
               {4294967295u, "4294967295"}};
  for (const auto& c : cases) {
    char text[kDecimalTextSize];
    memset(text, 'x', sizeof text);
    EXPECT_EQ(DecimalText(c.value, text), strlen(c.text)) << c.text;
    EXPECT_STREQ(text, c.text);
  }
}

}  // namespace
