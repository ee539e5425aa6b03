// Pictures for the setup dialog: a PNG, BMP or JPEG file turned into the
// one form the installer draws, a packed DIB of 8 bits per pixel with a
// full table of 256 colours (BI_RGB, biClrUsed 0, biSizeImage 0) and rows
// stored top-down, each padded to four bytes. The palette is chosen for
// the picture itself, with dithering, so photographs keep their look.
#ifndef NEP_PACK_PICTURE_H
#define NEP_PACK_PICTURE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

enum {
  kMaxPictureSide = 2048,       // wider or taller is surely a mistake
  kMaxSourcePictureSide = 8192, // what is read at all, for scaling down
  // Pixels read at all: 64 MiB of RGBA, read from a header before any
  // pixel is decoded (e.g. 4096 x 4096, or 8192 x 2048).
  kMaxSourcePicturePixels = 16 * 1024 * 1024,
};

struct PictureSize {
  int width = 0, height = 0;
};

// Converts the file at `path` into a picture of at most `room` (the place
// it has in the dialog). A larger picture is refused, unless `fit`: then it
// is scaled down, its proportions kept, with a Mitchell filter in linear
// light that weighs colours by their opacity. `*original` is the file's
// size, `*made` the picture's. Returns false with the reason in `*error`
// (unreadable file, unknown format, a side of 0 or over the limits, larger
// than `room` without `fit`). Transparent pixels are laid over the
// dialog's face colour.
bool LoadPictureDib(const std::string& path, PictureSize room, bool fit, std::vector<uint8_t>* dib,
                    PictureSize* original, PictureSize* made, std::string* error);

// Decodes the PNG, BMP or JPEG file in the `size` bytes at `bytes` into
// RGBA pixels, rows top-down, its size in `*picture`. The size is read
// from the header first: a side of 0 or over kMaxSourcePictureSide, or more
// than kMaxSourcePicturePixels pixels, is refused before anything is
// decoded. Returns false with the reason in `*error`.
bool DecodePicture(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba,
                   PictureSize* picture, std::string* error);

// The size that `size` scales down to so as to fit `room`, proportions
// kept (each side at least 1); `size` itself when it fits.
PictureSize FitPictureSize(PictureSize size, PictureSize room);

// The same from RGBA pixels in memory, rows top-down.
bool MakePictureDib(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* dib,
                    std::string* error);

#endif
