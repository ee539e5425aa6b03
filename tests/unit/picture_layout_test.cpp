// The layout check of a picture entry (ui/picture_layout.h) over packed
// DIBs of every depth, whole and damaged, and the pictures' places in
// dialog 101 (package/dialog_layout.h).
#include <stdint.h>
#include <string.h>

#include <vector>

#include <gtest/gtest.h>

#include "package/dialog_layout.h"
#include "package/le_vector.h"
#include "support/samples.h"
#include "ui/picture_layout.h"

namespace {

// One row of the layout table: an entry's bytes and what FindPictureBits must make of them. The
// text only labels a failure.
struct LayoutCase {
  const char* what;
  std::vector<uint8_t> entry;
  PictureLayoutResult result;
  // Expected offset of the rows, compared only when the result is kPictureOk. In the accepted
  // 8-bit rows it lies past the table, 40 + 4 * 16 = 104 for sixteen colours; the accepted rows of
  // other depths expect 40.
  uint32_t bits;
};

// Shortens a copy from the end. `drop` must not exceed the size, since the unsigned subtraction
// would wrap. The 4 by 2 picture of 8 bits has 40 + 1024 + 8 = 1072 bytes, so a cut of one leaves
// its last row incomplete.
std::vector<uint8_t> Cut(std::vector<uint8_t> dib, size_t drop) {
  dib.resize(dib.size() - drop);
  return dib;
}

// Keeps the first `keep` bytes. A larger `keep` than the entry would lengthen it with zeros
// instead.
std::vector<uint8_t> Prefix(std::vector<uint8_t> dib, size_t keep) {
  dib.resize(keep);
  return dib;
}

// Overwrites four bytes, so two 16-bit fields change together. At 12, 0x80080001 sets planes to 1
// and depth to 0x8008; at 14, the value 7 also clears the low half of the compression field.
std::vector<uint8_t> With32(std::vector<uint8_t> dib, size_t at, uint32_t value) {
  Put32(&dib, at, value);
  return dib;
}

std::vector<LayoutCase> LayoutCases() {
  using nep_test::MakeDib;
  // Among the damaged headers, 0x40000000 colours of 4 bytes make 2^32, which is 0 in 32 bits, so
  // a size check alone could miss it. INT_MIN has no positive counterpart, while other negative
  // heights are accepted. Huge sizes are well-formed headers and must fail for lack of rows
  // instead.
  return {
      {"8-bit, biClrUsed 0: 1024-byte table", MakeDib(4, -2, 8, 0, 256), kPictureOk, 40 + 1024},
      {"8-bit, biClrUsed 16: 64-byte table", MakeDib(4, 2, 8, 16, 16), kPictureOk, 40 + 64},
      {"24-bit: rows right after the header", MakeDib(3, -3, 24, 0, 0), kPictureOk, 40},
      {"32-bit", MakeDib(2, 2, 32, 0, 0), kPictureOk, 40},
      {"4-bit with its 16-entry table", MakeDib(8, 2, 4, 0, 16), kPictureOk, 40},
      {"1-bit with its 2-entry table", MakeDib(8, 1, 1, 0, 2), kPictureOk, 40},
      {"one byte short of the rows", Cut(MakeDib(4, -2, 8, 0, 256), 1), kPictureRowsShort, 0},
      {"24-bit one byte short", Cut(MakeDib(3, 3, 24, 0, 0), 1), kPictureRowsShort, 0},
      {"table runs past the entry", MakeDib(1, 1, 8, 0, 0), kPictureTableShort, 0},
      {"4-bit table runs past the entry", MakeDib(1, 1, 4, 0, 0), kPictureTableShort, 0},
      {"header only, 8-bit", Prefix(MakeDib(1, 1, 8, 0, 256), 40), kPictureTableShort, 0},
      {"39 bytes", std::vector<uint8_t>(39, 0), kPictureHeaderShort, 0},
      {"biClrUsed beyond 256 for 8 bits", With32(MakeDib(4, 2, 8, 16, 16), 32, 257),
       kPictureHeaderUnusable, 0},
      {"biClrUsed huge", With32(MakeDib(4, 2, 8, 16, 16), 32, 0x40000000u),
       kPictureHeaderUnusable, 0},
      {"biSize not 40", With32(MakeDib(4, 2, 24, 0, 0), 0, 124), kPictureHeaderUnusable, 0},
      {"compressed", With32(MakeDib(4, 2, 8, 0, 256), 16, 1), kPictureHeaderUnusable, 0},
      {"width 0", With32(MakeDib(4, 2, 24, 0, 0), 4, 0), kPictureHeaderUnusable, 0},
      {"height 0", With32(MakeDib(4, 2, 24, 0, 0), 8, 0), kPictureHeaderUnusable, 0},
      {"height INT_MIN", With32(MakeDib(4, 2, 24, 0, 0), 8, 0x80000000u),
       kPictureHeaderUnusable, 0},
      {"huge width", With32(MakeDib(4, 2, 24, 0, 0), 4, 0x7FFFFFFFu), kPictureRowsShort, 0},
      {"huge height", With32(MakeDib(4, 2, 24, 0, 0), 8, 0x7FFFFFFFu), kPictureRowsShort, 0},
      {"depth 7", With32(MakeDib(4, 2, 8, 0, 256), 14, 7), kPictureHeaderUnusable, 0},
      // 16-bit fields are read whole: 8 bits with a high byte is no depth,
      // one plane with a high byte no plane count.
      {"depth 0x8008", With32(MakeDib(4, 2, 8, 0, 256), 12, 0x80080001u),
       kPictureHeaderUnusable, 0},
      {"planes 0x8001", With32(MakeDib(4, 2, 8, 0, 256), 12, 0x00088001u),
       kPictureHeaderUnusable, 0},
      // Exactly the bytes needed, no more.
      {"24-bit, one row, exactly its bytes", MakeDib(3, 1, 24, 0, 0), kPictureOk, 40},
      {"24-bit whose table ends with the entry", Cut(MakeDib(1, 1, 24, 1, 1), 4), kPictureOk, 40},
  };
}

class PictureLayoutTable : public ::testing::TestWithParam<size_t> {};

TEST_P(PictureLayoutTable, AcceptsOnlyWhatFitsInsideTheEntry) {
  // The row is copied, because the vector it comes from is a temporary that is gone after this
  // statement; a reference into it would dangle.
  LayoutCase c = LayoutCases()[GetParam()];
  // No row expects this value, so an accepted entry whose offset was left unset fails the
  // comparison below.
  uint32_t bits = 0xDEAD;
  PictureLayoutResult result =
      FindPictureBits(c.entry.data(), static_cast<uint32_t>(c.entry.size()), &bits);
  EXPECT_EQ(result, c.result) << c.what;
  if (c.result == kPictureOk) {
    EXPECT_EQ(bits, c.bits) << c.what;
  }
}

// The range excludes its end and follows the table's size, so a new row is run without a change
// here.
INSTANTIATE_TEST_SUITE_P(Table, PictureLayoutTable,
                         ::testing::Range<size_t>(0, LayoutCases().size()));

// The pictures' places by entry name: the progress and done pictures take
// the title's place; no other name has one.
TEST(PicturePlaces, KnownNamesHaveTheirPlacesAndNoOtherDoes) {
  struct Case {
    const char* name;
    DialogRect place;
  };
  const Case cases[] = {{"title", kTitlePlace}, {"pic1", kTitlePlace}, {"pic2", kTitlePlace},
                        {"pic", kSidePlace},    {"nep", kLogoPlace}};
  for (const Case& c : cases) {
    // Filled with -1 so that a lookup which reports success without writing the place is caught.
    DialogRect place = {-1, -1, -1, -1};
    EXPECT_TRUE(FindPicturePlace(c.name, &place)) << c.name;
    EXPECT_EQ(memcmp(&place, &c.place, sizeof place), 0) << c.name;
  }
  // Near misses: a further number, another case, the empty name, and words that resemble the place
  // constants but are no entry names.
  for (const char* name : {"pic3", "Title", "", "logo", "side"}) {
    DialogRect place = {-1, -1, -1, -1};
    EXPECT_FALSE(FindPicturePlace(name, &place)) << name;
  }
}

// Dialog units to pixels as MapDialogRect does with base units 8 and 15:
// x times 8 / 4, y times 15 / 8, rounded to the nearest, halves up.
TEST(PicturePlaces, DialogUnitsBecomePixelsRoundedToTheNearest) {
  const int xs[][2] = {{0, 0}, {1, 2}, {7, 14}, {81, 162}};
  for (const auto& x : xs) EXPECT_EQ(DialogUnitsToPixelsX(x[0]), x[1]) << x[0];
  // 15 / 8 = 1.875, 4 -> 7.5, 5 -> 9.375, 13 -> 24.375, 12 -> 22.5
  const int ys[][2] = {{0, 0}, {1, 2}, {4, 8}, {5, 9}, {12, 23}, {13, 24}, {16, 30}};
  // The 12 row is the one that settles how halves go: 22.5 must give 23, where rounding to the
  // even number would give 22. Truncation would already fail at 1, giving 1 for 1.875.
  for (const auto& y : ys) EXPECT_EQ(DialogUnitsToPixelsY(y[0]), y[1]) << y[0];
}

}  // namespace
