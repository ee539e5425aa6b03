#include "package/unpack.h"

#include <stddef.h>

#include <libdeflate.h>

// libdeflate's whole-buffer decompressor. Its _ex call with a count of the
// bytes read and without a count of the bytes written is exactly the
// contract above: it fails unless the output is filled to the last byte
// (LIBDEFLATE_SHORT_OUTPUT) and never writes past it
// (LIBDEFLATE_INSUFFICIENT_SPACE), and it reads the Adler-32 right after
// the deflate data, whatever follows. The decompressor's tables (about
// 11 KB) are taken per call: a call unpacks up to 512,000 bytes, and the
// reader keeps no state between calls.
bool UnpackStream(const uint8_t* stored, uint32_t packed, uint8_t* out, uint32_t expected) {
  struct libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
  if (!decompressor) return false;
  uint8_t none = 0;
  size_t used = 0;
  enum libdeflate_result result = libdeflate_zlib_decompress_ex(
      decompressor, stored, packed, out ? out : &none, expected, &used, nullptr);
  libdeflate_free_decompressor(decompressor);
  return result == LIBDEFLATE_SUCCESS;
}
