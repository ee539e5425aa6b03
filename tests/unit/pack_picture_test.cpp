// Pictures as nep-pack stores them: PNG, BMP and JPEG become 8-bit DIBs
// with a full 256-colour table, top-down rows padded to four bytes, BI_RGB,
// biClrUsed and biSizeImage 0, and colours close to the original.
#include <stdlib.h>
#include <string.h>

#include <cmath>

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "pack/picture.h"
#include "test_support.h"

namespace {

const PictureSize kAnyRoom = {kMaxPictureSide, kMaxPictureSide};

uint32_t Le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(b[at + i]) << (8 * i);
  return v;
}

// A photo-like picture: smooth gradients in three directions.
std::vector<uint8_t> Photo(int w, int h) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      p[0] = uint8_t(255 * x / (w - 1));
      p[1] = uint8_t(255 * y / (h - 1));
      p[2] = uint8_t(128 + 127 * std::sin((x + y) / 9.0));
      p[3] = 255;
    }
  }
  return rgba;
}

// Checks the fixed form and yields the mean colour distance per channel.
double CheckDib(const std::vector<uint8_t>& dib, const std::vector<uint8_t>& rgba, int w, int h) {
  const size_t row = (size_t(w) + 3) & ~size_t(3);
  EXPECT_EQ(dib.size(), 40 + 1024 + row * h);
  EXPECT_EQ(Le(dib, 0, 4), 40u);                       // biSize
  EXPECT_EQ(int32_t(Le(dib, 4, 4)), w);                // biWidth
  EXPECT_EQ(int32_t(Le(dib, 8, 4)), -h);               // biHeight: top-down
  EXPECT_EQ(Le(dib, 12, 2), 1u);                       // biPlanes
  EXPECT_EQ(Le(dib, 14, 2), 8u);                       // biBitCount
  EXPECT_EQ(Le(dib, 16, 4), 0u);                       // BI_RGB
  EXPECT_EQ(Le(dib, 20, 4), 0u);                       // biSizeImage
  EXPECT_EQ(Le(dib, 32, 4), 0u);                       // biClrUsed: all 256
  double error = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint8_t* quad = &dib[40 + 4 * dib[40 + 1024 + row * y + x]];
      const uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
      error += std::abs(quad[2] - p[0]) + std::abs(quad[1] - p[1]) + std::abs(quad[0] - p[2]);
    }
    for (size_t pad = size_t(w); pad < row; ++pad) EXPECT_EQ(dib[40 + 1024 + row * y + pad], 0);
  }
  return error / (3.0 * w * h);
}

TEST(PackPictureTest, EveryFileFormatBecomesTheSameKindOfDib) {
  const int w = 61, h = 37;  // a width whose rows need padding
  std::vector<uint8_t> rgba = Photo(w, h);
  std::string dir = TempDir("pack-picture");
  struct Format {
    const char* name;
    bool lossless;
  };
  const Format formats[] = {{"png", true}, {"bmp", true}, {"jpg", false}};
  for (const Format& f : formats) {
    std::string path = dir + "/photo." + f.name;
    int ok = f.name[0] == 'p'   ? stbi_write_png(path.c_str(), w, h, 4, rgba.data(), w * 4)
             : f.name[0] == 'b' ? stbi_write_bmp(path.c_str(), w, h, 4, rgba.data())
                                : stbi_write_jpg(path.c_str(), w, h, 4, rgba.data(), 95);
    ASSERT_TRUE(ok) << f.name;
    std::vector<uint8_t> dib, again;
    std::string error;
    PictureSize original, made;
    ASSERT_TRUE(LoadPictureDib(path, kAnyRoom, false, &dib, &original, &made, &error))
        << f.name << ": " << error;
    EXPECT_EQ(made.width, w);
    EXPECT_EQ(made.height, h);
    double mean = CheckDib(dib, rgba, w, h);
    EXPECT_LT(mean, f.lossless ? 6.0 : 7.0) << f.name;
    ASSERT_TRUE(LoadPictureDib(path, kAnyRoom, false, &again, &original, &made, &error));
    EXPECT_TRUE(dib == again) << f.name << ": the conversion is not reproducible";
  }
}

TEST(PackPictureTest, TransparencyLiesOverTheDialogFace) {
  std::vector<uint8_t> rgba(4 * 4 * 4, 0);  // fully transparent black
  std::vector<uint8_t> dib;
  std::string error;
  ASSERT_TRUE(MakePictureDib(rgba.data(), 4, 4, &dib, &error)) << error;
  const uint8_t* quad = &dib[40 + 4 * dib[40 + 1024]];
  EXPECT_EQ(quad[0], 0xF0);
  EXPECT_EQ(quad[1], 0xF0);
  EXPECT_EQ(quad[2], 0xF0);
}

TEST(PackPictureTest, RefusesWhatIsNoUsablePicture) {
  std::string dir = TempDir("pack-picture-bad");
  ASSERT_TRUE(WriteFile(dir + "/text.png", Bytes("not a picture")));
  std::vector<uint8_t> dib;
  std::string error;
  PictureSize original, made;
  EXPECT_FALSE(LoadPictureDib(dir + "/text.png", kAnyRoom, true, &dib, &original, &made, &error));
  EXPECT_EQ(error.rfind("is not a readable PNG, BMP or JPEG picture", 0), 0u) << error;
  EXPECT_FALSE(LoadPictureDib(dir + "/absent.png", kAnyRoom, true, &dib, &original, &made, &error));
  EXPECT_EQ(error, "cannot be opened");
  std::vector<uint8_t> wide(size_t(kMaxPictureSide + 1) * 4, 255);
  EXPECT_FALSE(MakePictureDib(wide.data(), kMaxPictureSide + 1, 1, &dib, &error));
  EXPECT_EQ(error, "is 2049 x 1 pixels; pictures must be 1 to 2048 pixels on each side");
}

// A picture larger than its room: refused without fit; with it, scaled
// to the room's tighter side, proportions kept.
TEST(PackPictureTest, LargerThanItsRoomIsRefusedOrFitted) {
  struct Case {
    PictureSize size, room, fitted;
  };
  const Case cases[] = {
      {{1200, 300}, {260, 39}, {156, 39}},  {{520, 39}, {260, 39}, {260, 20}},
      {{260, 39}, {260, 39}, {260, 39}},    {{100, 10}, {260, 39}, {100, 10}},
      {{1, 5000}, {260, 39}, {1, 39}},      {{3000, 1}, {260, 39}, {260, 1}},
      {{400, 400}, {228, 86}, {86, 86}},
  };
  for (const Case& c : cases) {
    PictureSize got = FitPictureSize(c.size, c.room);
    EXPECT_EQ(got.width, c.fitted.width) << c.size.width << "x" << c.size.height;
    EXPECT_EQ(got.height, c.fitted.height) << c.size.width << "x" << c.size.height;
  }
  std::string dir = TempDir("pack-picture-fit");
  std::string path = dir + "/wide.png";
  std::vector<uint8_t> rgba = Photo(120, 30);
  ASSERT_TRUE(stbi_write_png(path.c_str(), 120, 30, 4, rgba.data(), 120 * 4));
  std::vector<uint8_t> dib;
  std::string error;
  PictureSize original, made;
  EXPECT_FALSE(LoadPictureDib(path, {60, 20}, false, &dib, &original, &made, &error));
  EXPECT_EQ(error, "is 120 x 30 pixels, more than the 60 x 20 its place in the dialog holds; make "
                   "it smaller, or add fit = true to [pictures] to have it scaled down");
  ASSERT_TRUE(LoadPictureDib(path, {60, 20}, true, &dib, &original, &made, &error)) << error;
  EXPECT_EQ(original.width, 120);
  EXPECT_EQ(original.height, 30);
  EXPECT_EQ(made.width, 60);
  EXPECT_EQ(made.height, 15);
  // Each pixel close to the mean of the 2 x 2 pixels it stands for.
  std::vector<uint8_t> half(60 * 15 * 4);
  for (int y = 0; y < 15; ++y) {
    for (int x = 0; x < 60; ++x) {
      for (int c = 0; c < 4; ++c) {
        int sum = 0;
        for (int k = 0; k < 4; ++k) sum += rgba[((2 * y + k / 2) * 120 + 2 * x + k % 2) * 4 + c];
        half[(y * 60 + x) * 4 + c] = uint8_t(sum / 4);
      }
    }
  }
  EXPECT_LT(CheckDib(dib, half, 60, 15), 8.0);
}

// A good filter averages what it leaves out: single-pixel black and white
// lines scaled to half become an even grey (in linear light, about 188 in
// sRGB), where dropping pixels would keep pure black or white.
TEST(PackPictureTest, ScalingDownAveragesFineDetail) {
  std::string dir = TempDir("pack-picture-stripes");
  std::string path = dir + "/stripes.png";
  std::vector<uint8_t> rgba(64 * 16 * 4, 255);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 64; x += 2) memset(&rgba[(y * 64 + x) * 4], 0, 3);
  }
  ASSERT_TRUE(stbi_write_png(path.c_str(), 64, 16, 4, rgba.data(), 64 * 4));
  std::vector<uint8_t> dib;
  std::string error;
  PictureSize original, made;
  ASSERT_TRUE(LoadPictureDib(path, {32, 32}, true, &dib, &original, &made, &error)) << error;
  ASSERT_EQ(made.width, 32);
  ASSERT_EQ(made.height, 8);
  for (int y = 0; y < 8; ++y) {
    for (int x = 2; x < 30; ++x) {  // the edges have only one neighbour
      const uint8_t* quad = &dib[40 + 4 * dib[40 + 1024 + 32 * y + x]];
      EXPECT_NEAR(quad[1], 188, 12) << x << "," << y;
    }
  }
}

}  // namespace
