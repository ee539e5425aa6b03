// Where the pixel rows of a picture entry start, checked against the
// entry's size before any bitmap is made from it. Portable, without
// windows.h, so that it can be fuzzed natively.
//
// Picture entry (a packed DIB without file header):
//   0        40      BITMAPINFOHEADER
//                    offset 0  biSize (must be 40), 4 biWidth, 8 biHeight
//                    (negative: rows top-down), 12 biPlanes, 14 biBitCount,
//                    16 biCompression (must be BI_RGB), 32 biClrUsed
//   40       4 * k   colour table; for 8 bits per pixel k = biClrUsed, or
//                    256 when biClrUsed is 0
//   bits     rest    rows, each padded to a multiple of 4 bytes; bits is
//                    40 + 4 * k for 8 bits per pixel, else 40
#ifndef NEP_UI_PICTURE_LAYOUT_H
#define NEP_UI_PICTURE_LAYOUT_H

#include <stdint.h>

enum { kPictureHeaderSize = 40 };

enum PictureLayoutResult {
  kPictureOk,
  kPictureHeaderShort,     // fewer than 40 bytes
  kPictureHeaderUnusable,  // biSize, depth, compression, size or planes not usable
  kPictureTableShort,      // the colour table runs past the entry
  kPictureRowsShort,       // the rows run past the entry
};

// On kPictureOk, *bitsOffset is where the rows start. Besides the rows,
// the colour table that GDI itself reads for depths of 1, 4 and 8 bits
// (biClrUsed entries, or 2^depth when 0) must lie inside the entry.
PictureLayoutResult FindPictureBits(const uint8_t* entry, uint32_t size,
                                    uint32_t* bitsOffset);

#endif
