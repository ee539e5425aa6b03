/*
 * Builds a fixed set of small picture files in memory. The PNGs, the JPEGs and two of the BMPs
 * come from stb_image_write, fed with the pattern of Pixels and collected through Append. The
 * other BMPs are laid out field by field in Bmp, and the last file is a bare JPEG fragment.
 * Nothing random goes in, so the order and content of the files stay the same between calls.
 */
#include "seed_pictures.h"

#include <string.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

#include "package/le_bytes.h"

namespace {

typedef std::vector<uint8_t> Bytes;

// The encoder may deliver a file in several pieces, so each call adds to the end of the vector
// passed as context.
void Append(void* context, void* data, int size) {
  Bytes* out = static_cast<Bytes*>(context);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  out->insert(out->end(), p, p + size);
}

// Smooth colours with some alpha, `channels` of them a pixel.
Bytes Pixels(int width, int height, int channels) {
  Bytes pixels(size_t(width) * height * channels);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = uint8_t(i * 37 + i / 7);
  return pixels;
}

// A BMP with a 40-byte header: `tableEntries` colours (4 bytes each),
// `masks` after the header (for BI_BITFIELDS), then the rows, 4-byte
// aligned, filled with a pattern.
Bytes Bmp(int width, int height, int bits, uint32_t compression, int tableEntries,
          const std::vector<uint32_t>& masks) {
  // Rounds a row up to whole 32-bit words: 13 pixels of 1 bit give (13 + 31) / 32 * 4 = 4 bytes.
  size_t stride = (size_t(width) * bits + 31) / 32 * 4;
  size_t rows = size_t(height < 0 ? -height : height);
  size_t offset = 14 + 40 + 4 * masks.size() + 4 * size_t(tableEntries);
  Bytes b(offset + stride * rows);
  b[0] = 'B', b[1] = 'M';
  Put32(&b[2], uint32_t(b.size()));
  Put32(&b[10], uint32_t(offset));
  Put32(&b[14], 40);
  Put32(&b[18], uint32_t(width));
  // A negative height is stored as two's complement, which marks top-down rows; only the row count
  // uses its absolute value.
  Put32(&b[22], uint32_t(height));
  Put16(&b[26], 1);
  Put16(&b[28], uint32_t(bits));
  Put32(&b[30], compression);
  Put32(&b[46], uint32_t(tableEntries));
  for (size_t i = 0; i < masks.size(); ++i) Put32(&b[54 + 4 * i], masks[i]);
  for (size_t i = 54 + 4 * masks.size(); i < b.size(); ++i) b[i] = uint8_t(i * 13);
  return b;
}

}  // namespace

std::vector<Bytes> PictureSeeds() {
  std::vector<Bytes> seeds;
  const int channels[] = {1, 3, 4};
  for (int n : channels) {
    Bytes pixels = Pixels(9, 5, n), png, jpeg;
    stbi_write_png_to_func(Append, &png, 9, 5, n, pixels.data(), 9 * n);
    stbi_write_jpg_to_func(Append, &jpeg, 9, 5, n, pixels.data(), 90);
    seeds.push_back(png);
    seeds.push_back(jpeg);
  }
  Bytes pixels = Pixels(7, 3, 4), bmp24, bmp32;
  stbi_write_bmp_to_func(Append, &bmp24, 7, 3, 3, pixels.data());
  stbi_write_bmp_to_func(Append, &bmp32, 7, 3, 4, pixels.data());
  seeds.push_back(bmp24);
  seeds.push_back(bmp32);
  seeds.push_back(Bmp(5, 3, 4, 0, 16, {}));                             // 4-bit colours
  seeds.push_back(Bmp(13, -2, 1, 0, 2, {}));                            // 1-bit, top-down
  seeds.push_back(Bmp(6, 4, 8, 0, 3, {}));                              // 8-bit, 3 colours
  seeds.push_back(Bmp(3, 3, 16, 3, 0, {0xF800, 0x07E0, 0x001F}));       // 5-6-5
  seeds.push_back(Bmp(2, 2, 32, 6, 0, {0xFF0000, 0xFF00, 0xFF, 0xFF000000u}));
  // A Huffman table of 16 x 255 codes, where a table holds 256 at most.
  Bytes dht = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x13, 0x00};
  // The segment length 0x13 is 19: two length bytes, one table byte and these 16 counts, with no
  // symbol bytes after them.
  dht.insert(dht.end(), 16, 0xFF);
  dht.insert(dht.end(), {0xFF, 0xD9});
  seeds.push_back(dht);
  return seeds;
}
