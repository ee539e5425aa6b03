// The one call that turns a packed piece back into its bytes: the
// directory, every packed entry (pictures included) and every file chunk
// go through it, in the installer, the uninstaller and nep-pack alike.
#ifndef NEP_PACKAGE_UNPACK_H
#define NEP_PACKAGE_UNPACK_H

#include <stdint.h>

// Unpacks the zlib stream (RFC 1950) at the start of the `packed` bytes at
// `stored` into `out`, which has room for exactly `expected` bytes.
// Returns true only when the stream is complete (header, deflate data and
// a matching Adler-32) within those bytes and gives exactly `expected`
// bytes; bytes after the end of the stream are ignored. On false, `out`
// holds nothing of use. Takes a little heap memory for the duration of
// the call and gives it back.
bool UnpackStream(const uint8_t* stored, uint32_t packed, uint8_t* out, uint32_t expected);

#endif
