// The installer's one unpacking call (UnpackStream, libdeflate's
// decompressor) against zlib's uncompress, the reference the package
// format names: the same input, the same expected length.
//
// Input: a 32-bit little-endian word whose low 18 bits are the expected
// length, then the stored bytes. The seeds are real streams (nep-pack's
// packing at several levels, zlib's, stored blocks, trailing bytes after
// the stream), so mutations reach every part of a stream.
//
// Properties:
//   - every input zlib accepts, UnpackStream accepts, with the same bytes;
//   - an input only UnpackStream accepts is one of the damaged streams
//     libdeflate reads more leniently than zlib (a code's unused half, an
//     empty distance code that is used, the reserved symbols of a fixed
//     block, length counts above the maximum, a one-code precode, a
//     repeat that runs past the last length), and every byte zlib wrote
//     before it stopped is the same in both outputs. Such a stream still
//     had to end within the bytes, give exactly the expected length and
//     carry the Adler-32 of what it gave.
#include <stddef.h>
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "fuzz_support.h"
#include "package/unpack.h"

namespace {

// What zlib says where libdeflate reads on (zlib 1.2.13's messages).
const char* const kLenientStops[] = {
    "invalid distance code",
    "invalid literal/length code",
    "invalid code lengths set",
    "too many length or distance symbols",
    "invalid bit length repeat",
};

bool IsLenientStop(const char* message) {
  if (!message) return false;
  for (const char* stop : kLenientStops) {
    if (strcmp(message, stop) == 0) return true;
  }
  return false;
}

// zlib's inflate over the whole input in one call, as uncompress makes it;
// returns the message it stopped with and the bytes it wrote before.
const char* ZlibStop(const uint8_t* in, size_t size, uint8_t* out, uint32_t room,
                     size_t* written) {
  static const char kNoMessage[] = "";
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  FUZZ_CHECK(inflateInit(&stream) == Z_OK);
  stream.next_in = const_cast<Bytef*>(in);
  stream.avail_in = uInt(size);
  stream.next_out = out;
  stream.avail_out = room;
  inflate(&stream, Z_FINISH);
  *written = stream.total_out;
  static char message[64];
  strncpy(message, stream.msg ? stream.msg : kNoMessage, sizeof(message) - 1);
  inflateEnd(&stream);
  return message;
}

// memcmp, but also for no bytes at no address.
bool SameBytes(const uint8_t* a, const uint8_t* b, size_t size) {
  return size == 0 || memcmp(a, b, size) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t expected = (uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                       uint32_t(data[3]) << 24) & 0x3FFFF;
  const uint8_t* stored = data + 4;
  uint32_t packed = uint32_t(size - 4);

  // One byte of room more than expected, so that a stream giving more
  // shows in the length. (With no room at all, uncompress unpacks into a
  // byte of its own and reports Z_OK and a length of 0 for a stream that
  // gives one byte; UnpackStream refuses that stream.)
  std::vector<uint8_t> reference(expected + 1);
  uLongf length = expected + 1;
  bool zlibTakes = uncompress(reference.data(), &length, stored, packed) == Z_OK &&
                   length == expected;

  std::vector<uint8_t> ours(expected);
  bool oursTakes = UnpackStream(stored, packed, ours.data(), expected);

  if (zlibTakes) {
    FUZZ_CHECK(oursTakes);
    FUZZ_CHECK(SameBytes(ours.data(), reference.data(), expected));
  } else if (oursTakes) {
    size_t written = 0;
    std::vector<uint8_t> partial(expected);
    const char* stop = ZlibStop(stored, packed, partial.data(), expected, &written);
    FUZZ_CHECK(IsLenientStop(stop));
    FUZZ_CHECK(written <= expected);
    FUZZ_CHECK(SameBytes(ours.data(), partial.data(), written));
  }
  return 0;
}
