// The installer resources nep-pack makes from a manifest: the version
// resource's node tree with its texts and fixed versions, and icon groups
// made from .ico files.
#include <string.h>

#include <gtest/gtest.h>

#include "pack/product_resources.h"
#include "pack_stub_fixture.h"
#include "package/le_vector.h"
#include "test_support.h"

namespace {


// Reads UTF-16 little-endian units from `at` until a zero unit or until fewer than two bytes are
// left. Each unit is narrowed to a char, so the result is faithful just for ASCII texts such as
// those used here.
std::string Key(const std::vector<uint8_t>& b, size_t at) {
  std::string key;
  for (size_t i = at; i + 1 < b.size() && Get16(b, i); i += 2) key += char(Get16(b, i));
  return key;
}

// Rounds up to a multiple of four: 38 gives 40, and 40 stays 40. Nodes are aligned by their offset
// from the start of the resource.
size_t Align4(size_t n) { return (n + 3) & ~size_t(3); }

// Walks a version node and its children, checking that every length adds
// up, and collects "key=value" for text leaves.
void Walk(const std::vector<uint8_t>& b, size_t at, size_t end, std::vector<std::string>* texts) {
  // The six header bytes hold length, value length and type. A failed ASSERT leaves just this
  // call; the calling Walk goes on.
  ASSERT_LE(at + 6, end);
  size_t length = Get16(b, at), valueLength = Get16(b, at + 2), type = Get16(b, at + 4);
  ASSERT_LE(at + length, end);
  std::string key = Key(b, at + 6);
  // The value follows the key and its two-byte zero, aligned. For the 15 letters of the root key,
  // 6 + 2 * 16 = 38 rounds up to 40, the offset at which the test below reads the fixed versions.
  size_t value = Align4(at + 6 + 2 * (key.size() + 1));
  // Text values are counted in UTF-16 units, the terminating zero included, and binary values in
  // bytes.
  size_t valueBytes = type == 1 ? 2 * valueLength : valueLength;
  size_t child = Align4(value + valueBytes);
  if (type == 1 && valueLength) {
    texts->push_back(key + "=" + Key(b, value));
    EXPECT_EQ(Key(b, value).size() + 1, valueLength) << key;
  }
  while (child < at + length) {
    size_t childLength = Get16(b, child);
    // A child of length zero would leave `child` where it is and the loop would not end.
    ASSERT_GT(childLength, 0u);
    Walk(b, child, at + length, texts);
    child = Align4(child + childLength);
  }
  // Both sides are aligned because a node's length may leave out the padding after its last child.
  EXPECT_EQ(Align4(at + length), Align4(child)) << key;
}

TEST(PackResourcesTest, VersionResourceHoldsTheProductTexts) {
  ProductInfo info;
  info.version = "1.2.3";
  info.company = "Example Ltd";
  info.description = "Hello, the example";
  info.productName = "Hello";
  std::vector<uint8_t> b = BuildVersionResource(info);
  // The fixed block is 52 bytes from offset 40, so 92 bytes are needed before the reads below stay
  // inside.
  ASSERT_GE(b.size(), 92u);
  EXPECT_EQ(Get16(b, 0), b.size());
  EXPECT_EQ(Key(b, 6), "VS_VERSION_INFO");
  EXPECT_EQ(Get16(b, 2), 52u);
  EXPECT_EQ(Get32(b, 40), 0xFEEF04BDu);
  // Each word holds two version parts, the first in the high half. The missing fourth part of
  // 1.2.3 counts as 0.
  EXPECT_EQ(Get32(b, 48), 0x00010002u);  // file version 1.2
  EXPECT_EQ(Get32(b, 52), 0x00030000u);  //              3.0
  EXPECT_EQ(Get32(b, 56), 0x00010002u);  // product version
  EXPECT_EQ(Get32(b, 84), 0u);            // no file date
  std::vector<std::string> texts;
  Walk(b, 0, b.size(), &texts);
  EXPECT_EQ(texts, (std::vector<std::string>{
                       "CompanyName=Example Ltd", "FileDescription=Hello, the example",
                       "FileVersion=1.2.3.0", "ProductName=Hello", "ProductVersion=1.2.3"}));
  // The translation: US English, UTF-16.
  EXPECT_EQ(Get32(b, b.size() - 4), 0x04B00409u);
}

// The image data starts at 6 + 2 * 16 = 38, and the second image at 38 + 4 = 42.
TEST(PackResourcesTest, IconFileBecomesImagesAndAGroup) {
  // Two images: 16 x 16 (4 bytes of "pixels") and 32 x 32 (2 bytes).
  std::vector<uint8_t> ico = {0, 0, 1, 0, 2, 0,
                              16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 38, 0, 0, 0,
                              32, 32, 0, 0, 1, 0, 8, 0, 2, 0, 0, 0, 42, 0, 0, 0,
                              'a', 'b', 'c', 'd', 'e', 'f'};
  std::vector<IconImage> images;
  std::string error;
  ASSERT_TRUE(ReadIconFile(ico, &images, &error)) << error;
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  EXPECT_EQ(images[1].bytes, (std::vector<uint8_t>{'e', 'f'}));
  EXPECT_EQ(images[1].bitCount, 8u);
  // A group entry is two bytes shorter than a file entry: the four-byte offset gives way to a
  // two-byte id, counted up from 7.
  EXPECT_EQ(BuildIconGroup(images, 7),
            (std::vector<uint8_t>{0, 0, 1, 0, 2, 0, 16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 7, 0,
                                  32, 32, 0, 0, 1, 0, 8, 0, 2, 0, 0, 0, 8, 0}));

  struct Bad {
    size_t cut;          // keep this many bytes
    const char* reason;
  };
  // Four bytes are fewer than the six-byte header, 20 end inside the 38-byte list, and 42 keep
  // image 1 whole but nothing of image 2.
  const Bad bad[] = {{4, "is not a Windows .ico file"},
                     {20, "is cut short: its image list runs past its end"},
                     {42, "image 2 lies outside the file"}};
  for (const Bad& c : bad) {
    std::vector<uint8_t> cut(ico.begin(), ico.begin() + c.cut);
    EXPECT_FALSE(ReadIconFile(cut, &images, &error)) << c.cut;
    EXPECT_EQ(error, c.reason);
  }
}

// The same two-image icon file as above.
const std::vector<uint8_t> kIco = {0, 0, 1, 0, 2, 0,
                                   16, 16, 0, 0, 1, 0, 32, 0, 4, 0, 0, 0, 38, 0, 0, 0,
                                   32, 32, 0, 0, 1, 0, 8, 0, 2, 0, 0, 0, 42, 0, 0, 0,
                                   'a', 'b', 'c', 'd', 'e', 'f'};

TEST(PackResourcesTest, PlansVersionAndIconForAStubWithoutResources) {
  std::string dir = TempDir("pack-resources-plan");
  ProductInfo info;
  info.version = "2.0";
  info.productName = "P";
  info.iconPath = dir + "/p.ico";
  ASSERT_TRUE(WriteFileBytes(info.iconPath, kIco));
  std::vector<ResourceChange> changes;
  std::string error;
  ASSERT_TRUE(PlanProductResources(MinimalPeImage(false), info, &changes, &error)) << error;
  std::vector<std::string> what;
  for (const ResourceChange& c : changes) {
    what.push_back(c.type + "/" + c.name + (c.remove ? " removed" : " " + std::to_string(c.language)));
  }
  // Types 16, 3 and 14 are version, icon and icon group; 1033 is US English. The test also fixes
  // the order of the changes.
  EXPECT_EQ(what, (std::vector<std::string>{"#16/#1 1033", "#3/#1 1033", "#3/#2 1033",
                                            "#14/#200 1033"}));
  EXPECT_EQ(changes[1].bytes, (std::vector<uint8_t>{'a', 'b', 'c', 'd'}));
  std::vector<IconImage> images;
  ASSERT_TRUE(ReadIconFile(kIco, &images, &error));
  // The group's ids must start at 1 to match the names of the two icon resources.
  EXPECT_EQ(changes[3].bytes, BuildIconGroup(images, 1));

  info.version.clear();
  info.iconPath.clear();
  // `changes` still holds the four entries from above, so the call must empty it, not just add
  // nothing.
  ASSERT_TRUE(PlanProductResources(MinimalPeImage(false), info, &changes, &error));
  EXPECT_TRUE(changes.empty()) << "nothing to change without version, texts or icon";
}

}  // namespace
