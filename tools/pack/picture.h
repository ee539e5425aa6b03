// Pictures for the setup dialog: a PNG, BMP or JPEG file turned into the
// one form the installer draws, a packed DIB of 8 bits per pixel with a
// full table of 256 colours (BI_RGB, biClrUsed 0, biSizeImage 0) and rows
// stored top-down, each padded to four bytes. The palette is chosen for
// the picture itself, with dithering, so photographs keep their look.
#ifndef NEP_PACK_PICTURE_H
#define NEP_PACK_PICTURE_H

#include <stdint.h>

#include <string>
#include <vector>

enum { kMaxPictureSide = 2048 };  // wider or taller is surely a mistake

// Converts the file at `path`. Yields false with the reason in `*error`
// (unreadable file, unknown format, a side of 0 or over kMaxPictureSide).
// Transparent pixels are laid over the dialog's face colour.
bool LoadPictureDib(const std::string& path, std::vector<uint8_t>* dib, std::string* error);

// The same from RGBA pixels in memory, rows top-down.
bool MakePictureDib(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* dib,
                    std::string* error);

#endif
