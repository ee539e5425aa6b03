// Pictures as nep-pack stores them: PNG, BMP and JPEG become 8-bit DIBs
// with a full 256-colour table, top-down rows padded to four bytes, BI_RGB,
// biClrUsed and biSizeImage 0, and colours close to the original. The
// readers take a picture's size from its header and refuse one over the
// limits before decoding it; a damaged file is refused with its reason.
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include <zlib.h>

#include <array>
#include <cmath>

#include <gtest/gtest.h>

#include <stb/stb_image_write.h>

#include "pack/picture.h"
#include "package/package_writer.h"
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

// Checks the fixed form and returns the mean colour distance per channel.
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
  ASSERT_TRUE(WriteFileBytes(dir + "/text.png", Bytes("not a picture")));
  std::vector<uint8_t> dib;
  std::string error;
  PictureSize original, made;
  EXPECT_FALSE(LoadPictureDib(dir + "/text.png", kAnyRoom, true, &dib, &original, &made, &error));
  EXPECT_EQ(error.rfind("is not a readable PNG, BMP or JPEG picture", 0), 0u) << error;
  EXPECT_FALSE(LoadPictureDib(dir + "/absent.png", kAnyRoom, true, &dib, &original, &made, &error));
  EXPECT_EQ(error, "cannot be opened");
  // A FIFO is refused at once, never waited on for a writer.
  ASSERT_EQ(mkfifo((dir + "/fifo.png").c_str(), 0600), 0);
  EXPECT_FALSE(LoadPictureDib(dir + "/fifo.png", kAnyRoom, true, &dib, &original, &made, &error));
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

namespace {

std::vector<uint8_t> FileOf(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const std::vector<uint8_t>& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

std::vector<uint8_t> Be32(uint32_t v) {
  return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

std::vector<uint8_t> Le32Bytes(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

std::vector<uint8_t> Le16Bytes(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }



// A PNG of its signature and an IHDR chunk (8-bit RGBA) only: a header,
// no picture data.
std::vector<uint8_t> PngHeader(uint32_t width, uint32_t height) {
  std::vector<uint8_t> ihdr = FileOf({{'I', 'H', 'D', 'R'}, Be32(width), Be32(height), {8, 6, 0, 0, 0}});
  uint32_t crc = uint32_t(crc32(0, ihdr.data(), uInt(ihdr.size())));
  return FileOf({{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'}, Be32(13), ihdr, Be32(crc)});
}

// A JPEG of its markers up to the first scan: start, frame (baseline, one
// component), scan; no tables and no picture data.
std::vector<uint8_t> JpegHeader(uint32_t width, uint32_t height) {
  return {0xFF, 0xD8,
          0xFF, 0xC0, 0, 11, 8, uint8_t(height >> 8), uint8_t(height), uint8_t(width >> 8),
          uint8_t(width), 1, 1, 0x11, 0,
          0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0};
}

// A BMP: file header, a header of `headerSize` bytes (12: the core one;
// `headerTail` at its byte 40 on, for the longer ones), then the masks
// and colour table, then the rows.
struct BmpFile {
  uint32_t headerSize = 40;
  int32_t width = 1, height = 1;
  uint32_t bits = 24, compression = 0, colours = 0;
  std::vector<uint8_t> headerTail, masksAndTable, rows;
  std::vector<uint8_t> bytes() const {
    std::vector<uint8_t> header;
    if (headerSize == 12) {
      header = FileOf({Le32Bytes(12), Le16Bytes(uint32_t(width)), Le16Bytes(uint32_t(height)),
                       Le16Bytes(1), Le16Bytes(bits)});
    } else {
      header = FileOf({Le32Bytes(headerSize), Le32Bytes(uint32_t(width)), Le32Bytes(uint32_t(height)),
                       Le16Bytes(1), Le16Bytes(bits), Le32Bytes(compression), Le32Bytes(0),
                       Le32Bytes(2835), Le32Bytes(2835), Le32Bytes(colours), Le32Bytes(0)});
      header.insert(header.end(), headerTail.begin(), headerTail.end());
      header.resize(headerSize, 0);
    }
    uint32_t offset = uint32_t(14 + header.size() + masksAndTable.size());
    std::vector<uint8_t> file = FileOf({{'B', 'M'}, Le32Bytes(0), Le32Bytes(0), Le32Bytes(offset)});
    return FileOf({file, header, masksAndTable, rows});
  }
};

std::string Decoded(const std::vector<uint8_t>& file, std::vector<uint8_t>* rgba, PictureSize* size) {
  std::string error;
  return DecodePicture(file.data(), file.size(), rgba, size, &error) ? "" : error;
}

}  // namespace

// The size is read from the header and checked before anything is decoded
// or set aside: these files hold nothing but a header, so each refusal
// comes from the header alone.
TEST(PackPictureTest, SizesOverTheLimitsAreRefusedFromTheHeader) {
  const std::string limits =
      "; nep-pack reads pictures of at most 8192 pixels on each side and 16777216 pixels in all";
  struct Case {
    uint32_t width, height;
    std::string message;
  };
  const Case cases[] = {
      {8193, 1, "is 8193 x 1 pixels" + limits},
      {1, 8193, "is 1 x 8193 pixels" + limits},
      {4097, 4096, "is 4097 x 4096 pixels" + limits},  // one column more than 16777216 pixels
      {60000, 60000, "is 60000 x 60000 pixels" + limits},
  };
  for (const Case& c : cases) {
    for (const char* format : {"png", "jpg", "bmp"}) {
      BmpFile bmp;
      bmp.width = int32_t(c.width), bmp.height = int32_t(c.height);
      std::vector<uint8_t> file = format[0] == 'p' ? PngHeader(c.width, c.height)
                                  : format[0] == 'j' ? JpegHeader(c.width, c.height)
                                                     : bmp.bytes();
      std::vector<uint8_t> rgba;
      PictureSize size;
      EXPECT_EQ(Decoded(file, &rgba, &size), c.message) << format << " " << c.width << "x" << c.height;
      EXPECT_TRUE(rgba.empty());
    }
  }
  // Within the limits, the same headers get as far as their missing data.
  std::vector<uint8_t> rgba;
  PictureSize size;
  EXPECT_EQ(Decoded(PngHeader(4096, 4096), &rgba, &size).rfind("is not a readable PNG picture (", 0), 0u);
  EXPECT_EQ(Decoded(JpegHeader(8192, 2048), &rgba, &size).rfind("is not a readable JPEG picture (", 0), 0u);
  BmpFile bmp;
  bmp.width = 8192, bmp.height = -2048;
  EXPECT_EQ(Decoded(bmp.bytes(), &rgba, &size), "is not a readable BMP picture (its rows are cut off)");
  bmp.width = 0;
  EXPECT_EQ(Decoded(bmp.bytes(), &rgba, &size),
            "is 0 x 2048 pixels; a picture has at least one pixel on each side");
}

// Damaged pictures are refused with the decoder's reason, never read past
// their end. The JPEG whose Huffman table declares 16 x 255 codes (a table
// holds 256) is the kind that made the earlier decoder write out of
// bounds.
TEST(PackPictureTest, DamagedPicturesAreRefusedWithTheirReason) {
  std::string dir = TempDir("pack-picture-damaged");
  std::vector<uint8_t> rgba = Photo(40, 30);
  ASSERT_TRUE(stbi_write_png((dir + "/p.png").c_str(), 40, 30, 4, rgba.data(), 40 * 4));
  ASSERT_TRUE(stbi_write_jpg((dir + "/p.jpg").c_str(), 40, 30, 4, rgba.data(), 90));
  std::vector<uint8_t> png, jpeg;
  ASSERT_TRUE(ReadFileBytes(dir + "/p.png", &png));
  ASSERT_TRUE(ReadFileBytes(dir + "/p.jpg", &jpeg));
  std::vector<uint8_t> badCrc = png;
  badCrc[30] ^= 0x55;  // in the IHDR chunk's CRC
  std::vector<uint8_t> dht = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
  dht.insert(dht.end(), 16, 0xFF);
  dht.insert(dht.end(), {0xFF, 0xD9});
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    std::string message;
  };
  const Case cases[] = {
      {"Huffman table of too many codes", dht,
       "is not a readable JPEG picture (Bogus Huffman table definition)"},
      {"JPEG cut in half", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + jpeg.size() / 2),
       "is not a readable JPEG picture (Premature end of JPEG file)"},
      {"PNG with a changed byte", badCrc, "is not a readable PNG picture (IHDR: CRC error)"},
      {"PNG cut in half", std::vector<uint8_t>(png.begin(), png.begin() + png.size() / 2),
       "is not a readable PNG picture (the file ends early)"},
      {"PNG of its signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8),
       "is not a readable PNG picture (the file ends early)"},
      {"empty", {}, "is not a readable PNG, BMP or JPEG picture (the file is empty)"},
      {"GIF", Bytes("GIF89a"), "is not a readable PNG, BMP or JPEG picture (it begins as none of them)"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> out;
    PictureSize size;
    EXPECT_EQ(Decoded(c.file, &out, &size), c.message) << c.name;
    EXPECT_TRUE(out.empty()) << c.name;
  }
}

// Every layout of an uncompressed BMP, each pixel as the format defines it:
// colour tables of 4 bytes (3 in the core header) and an index past the
// table's end black; 16 bits 5-5-5 by default, or split by masks, each
// channel's bits repeated to fill a byte; 24 bits blue, green, red; 32
// bits with alpha in the top byte, which counts only when some pixel has
// any; rows bottom-up (top-down with a negative height), each padded to 4
// bytes.
TEST(PackPictureTest, BmpLayoutsAreReadAsTheFormatDefinesThem) {
  struct Case {
    const char* name;
    BmpFile bmp;
    std::vector<uint8_t> rgba;  // rows top-down
  };
  auto with = [](uint32_t headerSize, int32_t w, int32_t h, uint32_t bits, uint32_t compression,
                 uint32_t colours, std::vector<uint8_t> table, std::vector<uint8_t> rows) {
    BmpFile b;
    b.headerSize = headerSize, b.width = w, b.height = h, b.bits = bits;
    b.compression = compression, b.colours = colours;
    b.masksAndTable = std::move(table), b.rows = std::move(rows);
    return b;
  };
  const std::vector<uint8_t> twoColours = {0, 0, 0, 0, 0x30, 0x20, 0x10, 0};  // black, (10,20,30)
  typedef std::array<uint8_t, 4> Pixel;
  const Pixel k = {0, 0, 0, 255}, c = {0x10, 0x20, 0x30, 255};
  auto Pixels = [](std::initializer_list<Pixel> pixels) {
    std::vector<uint8_t> out;
    for (const Pixel& p : pixels) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Case cases[] = {
      {"1 bit, bottom-up, 10 pixels in a 4-byte row",
       with(40, 10, 2, 1, 0, 2, twoColours, {0x80, 0x40, 0, 0, 0x00, 0xC0, 0, 0}),
       Pixels({k, k, k, k, k, k, k, k, c, c, c, k, k, k, k, k, k, k, k, c})},
      {"4 bits, two colours used, index 5 past them",
       with(40, 3, 1, 4, 0, 2, twoColours, {0x15, 0x00, 0, 0}),
       {0x10, 0x20, 0x30, 255, 0, 0, 0, 255, 0, 0, 0, 255}},
      {"8 bits, core header with 3-byte colours",
       with(12, 2, 1, 8, 0, 0, [] {
         std::vector<uint8_t> t(256 * 3, 0);
         t[3 * 7] = 0xCC, t[3 * 7 + 1] = 0xBB, t[3 * 7 + 2] = 0xAA;
         return t;
       }(), {7, 0, 0, 0}),
       {0xAA, 0xBB, 0xCC, 255, 0, 0, 0, 255}},
      {"16 bits, 5-5-5 by default",
       with(40, 3, 1, 16, 0, 0, {}, {0xFF, 0x7F, 0x10, 0x00, 0x00, 0x7C, 0, 0}),
       {255, 255, 255, 255, 0, 0, 132, 255, 255, 0, 0, 255}},
      {"16 bits, 5-6-5 masks after a 40-byte header",
       with(40, 2, 1, 16, 3, 0, FileOf({Le32Bytes(0xF800), Le32Bytes(0x07E0), Le32Bytes(0x001F)}),
            {0x00, 0xF8, 0x20, 0x00}),
       {255, 0, 0, 255, 0, 4, 0, 255}},
      {"24 bits, bottom-up, rows padded",
       with(40, 1, 2, 24, 0, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}),
       {6, 5, 4, 255, 3, 2, 1, 255}},
      {"24 bits, top-down",
       with(40, 1, -2, 24, 0, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}),
       {3, 2, 1, 255, 6, 5, 4, 255}},
      {"32 bits, alpha of zeros only: opaque",
       with(40, 2, 1, 32, 0, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0}),
       {3, 2, 1, 255, 6, 5, 4, 255}},
      {"32 bits, some alpha: kept",
       with(40, 2, 1, 32, 0, 0, {}, {1, 2, 3, 0, 4, 5, 6, 0x80}),
       {3, 2, 1, 0, 6, 5, 4, 0x80}},
      {"32 bits, masks in a 124-byte header",
       [&] {
         BmpFile b = with(124, 1, 1, 32, 3, 0, {}, {0x11, 0x22, 0x33, 0x44});
         b.headerTail = FileOf({Le32Bytes(0xFF), Le32Bytes(0xFF00), Le32Bytes(0xFF0000),
                                Le32Bytes(0xFF000000u)});
         return b;
       }(),
       {0x11, 0x22, 0x33, 0x44}},
      {"16 bits, 4-4-4-4 masks in a 56-byte header",
       [&] {
         BmpFile b = with(56, 1, 1, 16, 3, 0, {}, {0x21, 0x43, 0, 0});
         b.headerTail = FileOf({Le32Bytes(0x0F00), Le32Bytes(0x00F0), Le32Bytes(0x000F),
                                Le32Bytes(0xF000)});
         return b;
       }(),
       {0x33, 0x22, 0x11, 0x44}},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> file = c.bmp.bytes();
    std::vector<uint8_t> rgba;
    PictureSize size;
    EXPECT_EQ(Decoded(file, &rgba, &size), "") << c.name;
    EXPECT_EQ(rgba, c.rgba) << c.name;
  }
  struct Bad {
    const char* name;
    BmpFile bmp;
    std::string reason;
  };
  const Bad bad[] = {
      {"run-length compressed", with(40, 1, 1, 8, 1, 0, {}, {0, 0, 0, 0}),
       "compressed (type 1); save it uncompressed"},
      {"a header it does not know", with(64, 1, 1, 24, 0, 0, {}, {0, 0, 0, 0}),
       "a header of 64 bytes is none it knows"},
      {"2 bits a pixel", with(40, 1, 1, 2, 0, 0, {}, {0, 0, 0, 0}), "2 bits a pixel"},
      {"masks for 24 bits", with(40, 1, 1, 24, 3, 0, FileOf({Le32Bytes(1), Le32Bytes(2), Le32Bytes(4)}),
                                  {0, 0, 0, 0}),
       "masks need 16 or 32 bits a pixel"},
      {"the last row cut short", with(40, 3, 2, 24, 0, 0, {}, std::vector<uint8_t>(23, 0)),
       "its rows are cut off"},
  };
  for (const Bad& b : bad) {
    std::vector<uint8_t> rgba;
    PictureSize size;
    EXPECT_EQ(Decoded(b.bmp.bytes(), &rgba, &size), "is not a readable BMP picture (" + b.reason + ")")
        << b.name;
  }
}
