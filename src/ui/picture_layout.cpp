#include "ui/picture_layout.h"

#include "package/le_bytes.h"

namespace {

bool IsKnownDepth(uint16_t depth) {
  return depth == 1 || depth == 4 || depth == 8 || depth == 16 || depth == 24 ||
         depth == 32;
}

// Colour-table entries that GDI reads after the header: for depths up to 8
// bits biClrUsed or 2^depth, at most 2^depth; none above 8 bits unless
// biClrUsed asks for them. false when biClrUsed is out of range.
bool TableEntries(uint16_t depth, uint32_t clrUsed, uint32_t* entries) {
  if (depth <= 8) {
    uint32_t full = 1u << depth;
    if (clrUsed > full) return false;
    *entries = clrUsed ? clrUsed : full;
    return true;
  }
  if (clrUsed > 256) return false;
  *entries = clrUsed;
  return true;
}

}  // namespace

PictureLayoutResult FindPictureBits(const uint8_t* entry, uint32_t size,
                                    uint32_t* bitsOffset) {
  if (!entry || size < kPictureHeaderSize) return kPictureHeaderShort;
  uint32_t headerSize = Get32(entry);
  int32_t width = static_cast<int32_t>(Get32(entry + 4));
  int32_t height = static_cast<int32_t>(Get32(entry + 8));
  uint16_t planes = Get16(entry + 12);
  uint16_t depth = Get16(entry + 14);
  uint32_t compression = Get32(entry + 16);
  uint32_t clrUsed = Get32(entry + 32);

  if (headerSize != kPictureHeaderSize || planes != 1 || !IsKnownDepth(depth) ||
      compression != 0 || width <= 0 || height == 0 || height == INT32_MIN) {
    return kPictureHeaderUnusable;
  }
  uint32_t entries = 0;
  if (!TableEntries(depth, clrUsed, &entries)) return kPictureHeaderUnusable;
  uint64_t tableEnd = kPictureHeaderSize + 4ull * entries;
  if (tableEnd > size) return kPictureTableShort;

  // The rows start after the colour table only for 8 bits per pixel.
  uint64_t bits = depth == 8 ? tableEnd : static_cast<uint64_t>(kPictureHeaderSize);
  uint64_t stride = ((static_cast<uint64_t>(width) * depth + 31) / 32) * 4;
  uint64_t rows = height < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(height))
                             : static_cast<uint64_t>(height);
  uint64_t room = size - bits;
  if (stride > room || rows > room / stride) return kPictureRowsShort;
  *bitsOffset = static_cast<uint32_t>(bits);
  return kPictureOk;
}
