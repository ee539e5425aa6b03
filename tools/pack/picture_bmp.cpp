// A reader of uncompressed Windows bitmaps, every read checked against the
// file's size before it is made.
//
//   offset  size  field
//   0       2     "BM"
//   10      4     where the rows start, from the start of the file
//   14      4     the size of the header that follows (12, 40, 52, 56, 108 or 124)
//   core header (12):  18 width (16 bits), 20 height (16 bits, rows bottom-up),
//                      22 planes, 24 bits per pixel; colours of 3 bytes
//   info header (40+): 18 width, 22 height (negative: rows top-down),
//                      26 planes, 28 bits per pixel, 30 compression,
//                      46 colours used; from 52 bytes on the red, green and
//                      blue masks at 54, from 56 on the alpha mask at 66;
//                      colours of 4 bytes (blue, green, red, unused)
//   a 40-byte header with BI_BITFIELDS (BI_ALPHABITFIELDS) is followed by
//   three (four) masks; the colour table follows the header and its masks.
//
// 1, 4 and 8 bits a pixel index the colour table (an index past its end
// is black); 16 and 32 bits are split by their masks (by default 5-5-5,
// and 8-8-8 with alpha in the top byte, which counts only when some pixel
// has any); 24 bits are blue, green, red. Rows are padded to 4 bytes.
#include "pack/picture_decode.h"
#include "package/le_bytes.h"

namespace {

enum {
  kBiRgb = 0,
  kBiBitfields = 3,
  kBiAlphaBitfields = 6,
};

// One channel's mask: where it starts and how many bits it has.
struct Channel {
  uint32_t mask = 0;
  int shift = 0, bits = 0;
};

Channel ChannelOf(uint32_t mask) {
  Channel c;
  c.mask = mask;
  if (!mask) return c;
  while (!(mask & 1)) mask >>= 1, ++c.shift;
  while (mask & 1) mask >>= 1, ++c.bits;
  return c;
}

// The channel's value scaled to 8 bits: its top 8 bits, or its bits
// repeated to fill 8 (so that a full 5-bit value is 255).
uint8_t Sample(const Channel& c, uint32_t pixel) {
  if (!c.mask) return 0;
  uint32_t v = (pixel & c.mask) >> c.shift;
  int bits = c.bits;
  if (bits >= 8) return uint8_t(v >> (bits - 8));
  uint32_t out = 0;
  for (int filled = 0; filled < 8; filled += bits) out = (out << bits) | v;
  return uint8_t(out >> ((8 + bits - 1) / bits * bits - 8));
}

struct BmpHeader {
  int64_t width = 0, height = 0;
  bool topDown = false;
  uint32_t bits = 0, compression = kBiRgb;
  uint32_t pixelOffset = 0;
  size_t tableAt = 0, tableEntries = 0, entrySize = 4;
  Channel red, green, blue, alpha;
};

bool Refuse(std::string* error, const std::string& why) {
  *error = "is not a readable BMP picture (" + why + ")";
  return false;
}

bool ReadMasks(const uint8_t* p, size_t size, size_t at, int count, BmpHeader* h,
               std::string* error) {
  if (at > size || size - at < size_t(count) * 4) return Refuse(error, "its colour masks are cut off");
  h->red = ChannelOf(Get32(p + at));
  h->green = ChannelOf(Get32(p + at + 4));
  h->blue = ChannelOf(Get32(p + at + 8));
  h->alpha = count == 4 ? ChannelOf(Get32(p + at + 12)) : Channel();
  return true;
}

bool ReadHeader(const uint8_t* p, size_t size, BmpHeader* h, std::string* error) {
  if (size < 18) return Refuse(error, "its header is cut off");
  h->pixelOffset = Get32(p + 10);
  const uint32_t headerSize = Get32(p + 14);
  if (headerSize != 12 && headerSize != 40 && headerSize != 52 && headerSize != 56 &&
      headerSize != 108 && headerSize != 124) {
    return Refuse(error, "a header of " + std::to_string(headerSize) + " bytes is none it knows");
  }
  if (size - 14 < headerSize) return Refuse(error, "its header is cut off");
  size_t after = 14 + size_t(headerSize);
  if (headerSize == 12) {
    h->width = Get16(p + 18);
    h->height = Get16(p + 20);
    h->bits = Get16(p + 24);
    h->entrySize = 3;
  } else {
    h->width = int32_t(Get32(p + 18));
    int64_t height = int32_t(Get32(p + 22));
    h->topDown = height < 0;
    h->height = height < 0 ? -height : height;
    h->bits = Get16(p + 28);
    h->compression = Get32(p + 30);
    h->tableEntries = Get32(p + 46);
    if (h->compression == kBiBitfields || h->compression == kBiAlphaBitfields) {
      if (h->bits != 16 && h->bits != 32) return Refuse(error, "masks need 16 or 32 bits a pixel");
      int count = h->compression == kBiAlphaBitfields ? 4 : 3;
      if (headerSize == 40) {
        if (!ReadMasks(p, size, after, count, h, error)) return false;
        after += size_t(count) * 4;
      } else if (!ReadMasks(p, size, 54, headerSize >= 56 ? 4 : 3, h, error)) {
        return false;
      }
    } else if (h->compression != kBiRgb) {
      return Refuse(error, "compressed (type " + std::to_string(h->compression) +
                               "); save it uncompressed");
    }
  }
  if (h->bits != 1 && h->bits != 4 && h->bits != 8 && h->bits != 16 && h->bits != 24 &&
      h->bits != 32) {
    return Refuse(error, std::to_string(h->bits) + " bits a pixel");
  }
  if (h->compression == kBiRgb && h->bits == 16) {
    h->red = ChannelOf(0x7C00), h->green = ChannelOf(0x03E0), h->blue = ChannelOf(0x001F);
  } else if (h->compression == kBiRgb && h->bits == 32) {
    h->red = ChannelOf(0xFF0000), h->green = ChannelOf(0xFF00), h->blue = ChannelOf(0xFF);
    h->alpha = ChannelOf(0xFF000000u);
  }
  h->tableAt = after;
  if (h->bits <= 8) {
    size_t most = size_t(1) << h->bits;
    if (h->tableEntries == 0 || h->tableEntries > most) h->tableEntries = most;
  } else {
    h->tableEntries = 0;
  }
  return true;
}

uint32_t PixelAt(const uint8_t* row, int64_t x, uint32_t bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> (x & 1 ? 0 : 4)) & 15;
    case 8: return row[x];
    case 16: return Get16(row + 2 * x);
    case 24: return uint32_t(row[3 * x]) | uint32_t(row[3 * x + 1]) << 8 | uint32_t(row[3 * x + 2]) << 16;
    default: return Get32(row + 4 * x);
  }
}

}  // namespace

bool DecodeBmp(const uint8_t* p, size_t size, std::vector<uint8_t>* rgba, PictureSize* picture,
               std::string* error) {
  rgba->clear();
  BmpHeader h;
  if (!ReadHeader(p, size, &h, error)) return false;
  if (!CheckSourcePictureSize(h.width, h.height, error)) return false;
  // Everything the picture needs lies in the file before anything is
  // set aside for its pixels.
  const uint64_t stride = (uint64_t(h.width) * h.bits + 31) / 32 * 4;
  if (h.tableAt + h.tableEntries * h.entrySize > h.pixelOffset && h.tableEntries) {
    // A colour table that runs into the rows keeps only what lies before them.
    h.tableEntries = h.pixelOffset > h.tableAt ? (h.pixelOffset - h.tableAt) / h.entrySize : 0;
  }
  if (h.pixelOffset > size || stride * uint64_t(h.height) > size - h.pixelOffset) {
    return Refuse(error, "its rows are cut off");
  }
  uint8_t table[256][3] = {};
  for (size_t i = 0; i < h.tableEntries; ++i) {
    const uint8_t* entry = p + h.tableAt + i * h.entrySize;
    table[i][0] = entry[2], table[i][1] = entry[1], table[i][2] = entry[0];
  }
  const size_t width = size_t(h.width), height = size_t(h.height);
  rgba->assign(width * height * 4, 0);
  bool anyAlpha = false;
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* row = p + h.pixelOffset + stride * (h.topDown ? y : height - 1 - y);
    uint8_t* out = rgba->data() + y * width * 4;
    for (size_t x = 0; x < width; ++x, out += 4) {
      uint32_t v = PixelAt(row, int64_t(x), h.bits);
      if (h.bits <= 8) {
        const uint8_t* colour = table[v];  // past the table's end: black
        out[0] = colour[0], out[1] = colour[1], out[2] = colour[2], out[3] = 255;
      } else if (h.bits == 24) {
        out[0] = uint8_t(v >> 16), out[1] = uint8_t(v >> 8), out[2] = uint8_t(v), out[3] = 255;
      } else {
        out[0] = Sample(h.red, v), out[1] = Sample(h.green, v), out[2] = Sample(h.blue, v);
        out[3] = h.alpha.mask ? Sample(h.alpha, v) : 255;
        anyAlpha |= out[3] != 0;
      }
    }
  }
  // An alpha channel of zeros only is a channel nobody filled in.
  if (h.alpha.mask && !anyAlpha) {
    for (size_t i = 3; i < rgba->size(); i += 4) (*rgba)[i] = 255;
  }
  picture->width = int(width);
  picture->height = int(height);
  return true;
}
