// The readers of the three picture formats nep-pack takes, each from
// bytes in memory into RGBA pixels, rows top-down. Each one reads the
// picture's size from its header and asks CheckSourcePictureSize before it
// decodes a pixel or sets aside room for one, so that no header can make
// nep-pack take more memory than the limits allow. PNG and JPEG go through
// libpng and libjpeg-turbo, which are maintained and fuzzed upstream; BMP,
// a plain layout, has its own small reader (picture_bmp.cpp).
#ifndef NEP_PACK_PICTURE_DECODE_H
#define NEP_PACK_PICTURE_DECODE_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "pack/picture.h"

// Whether a picture of `width` x `height` pixels (as its header says) may
// be decoded: each side from 1 to kMaxSourcePictureSide, and at most
// kMaxSourcePicturePixels in all. The reason in `*error` when not.
bool CheckSourcePictureSize(int64_t width, int64_t height, std::string* error);

// Each returns false with the reason in `*error` (the decoder's own words).
bool DecodePng(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba, PictureSize* picture,
               std::string* error);
bool DecodeJpeg(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba,
                PictureSize* picture, std::string* error);
bool DecodeBmp(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba, PictureSize* picture,
               std::string* error);

#endif
