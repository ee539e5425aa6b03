// The picture header rule: where the rows start, checked against the
// entry's size. Accepted pictures have their colour table and every row
// inside the entry, which is read here to its last byte.
#include "fuzz_support.h"
#include "package/le_bytes.h"
#include "ui/picture_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  uint32_t bits = 0;
  if (FindPictureBits(data, uint32_t(size), &bits) != kPictureOk) return 0;
  FUZZ_CHECK(bits >= kPictureHeaderSize && bits <= size);
  int32_t width = int32_t(Get32(data + 4));
  int32_t height = int32_t(Get32(data + 8));
  uint32_t depth = Get16(data + 14);
  uint64_t stride = ((uint64_t(width) * depth + 31) / 32) * 4;
  uint64_t rows = height < 0 ? uint64_t(-int64_t(height)) : uint64_t(height);
  uint64_t end = bits + stride * rows;
  FUZZ_CHECK(end <= size);
  TouchBytes(data + bits, size_t(end - bits));
  return 0;
}
