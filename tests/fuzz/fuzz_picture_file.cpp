// nep-pack's picture readers over arbitrary file bytes: PNG and JPEG
// through libpng and libjpeg-turbo, BMP through its own reader. A picture
// that is read has a size within the limits its header was checked
// against, and every one of its pixels is there and read; a small one is
// also turned into the packed DIB the installer draws. A refused one says
// why and keeps no pixels.
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pack/picture.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> rgba;
  PictureSize picture;
  std::string error;
  if (!DecodePicture(data, size, &rgba, &picture, &error)) {
    FUZZ_CHECK(!error.empty() && rgba.empty());
    return 0;
  }
  const int64_t width = picture.width, height = picture.height;
  FUZZ_CHECK(width >= 1 && height >= 1);
  FUZZ_CHECK(width <= kMaxSourcePictureSide && height <= kMaxSourcePictureSide);
  FUZZ_CHECK(width * height <= kMaxSourcePicturePixels);
  FUZZ_CHECK(rgba.size() == size_t(width * height * 4));
  TouchBytes(rgba.data(), rgba.size());
  if (width * height <= 4096 && width <= kMaxPictureSide && height <= kMaxPictureSide) {
    std::vector<uint8_t> dib;
    FUZZ_CHECK(MakePictureDib(rgba.data(), int(width), int(height), &dib, &error));
    FUZZ_CHECK(dib.size() == size_t(40 + 1024 + ((width + 3) & ~int64_t(3)) * height));
  }
  return 0;
}
