/*
 * Turns a picture file into a packed 8-bit DIB. LoadPictureDib maps the file, DecodePicture picks
 * a decoder by the leading bytes, FitPictureSize works out the size allowed, and MakePictureDib
 * flattens, quantizes and lays out the result. Between these steps the picture travels as unpadded
 * RGBA, 4 bytes a pixel, rows top-down. A failure returns false with a message that starts at its
 * verb ("is ...", "cannot be ..."), so the caller supplies the subject.
 */
#include "pack/picture.h"

#include <string.h>

#include <libimagequant.h>
#include <omp.h>

#include "pack/mapped_file.h"
#include "pack/picture_decode.h"
#include "package/le_bytes.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#define STB_IMAGE_RESIZE_STATIC
#define STB_IMAGE_RESIZE_IMPLEMENTATION
#include <stb/stb_image_resize.h>
#pragma GCC diagnostic pop

namespace {

// The colour under transparent pixels: the dialog's face colour.
const uint8_t kFace[3] = {0xF0, 0xF0, 0xF0};

// Owners of the quantizer's objects, released in reverse order.
struct Quantizer {
  liq_attr* attr = nullptr;
  liq_image* image = nullptr;
  liq_result* result = nullptr;
  // An early return can leave the later members null, hence the tests.
  ~Quantizer() {
    if (result) liq_result_destroy(result);
    if (image) liq_image_destroy(image);
    if (attr) liq_attr_destroy(attr);
  }
};

}  // namespace

bool MakePictureDib(const uint8_t* rgba, int width, int height, std::vector<uint8_t>* dib,
                    std::string* error) {
  // Checked before anything is allocated. This limit holds for the finished picture; the decoders
  // allow larger sources.
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) {
    *error = "is " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels; pictures must be 1 to " + std::to_string(kMaxPictureSide) +
             " pixels on each side";
    return false;
  }
  // Opaque pixels over the face colour, so the palette needs no alpha.
  std::vector<uint8_t> opaque(size_t(width) * height * 4);
  for (size_t i = 0; i < opaque.size(); i += 4) {
    unsigned a = rgba[i + 3];
    for (int c = 0; c < 3; ++c) {
      // Adding 127 rounds to the nearest value: black at alpha 128 over 240 gives (0 + 240 * 127 +
      // 127) / 255 = 120. Alpha 255 keeps the colour, alpha 0 gives the face colour exactly.
      opaque[i + c] = uint8_t((rgba[i + c] * a + kFace[c] * (255 - a) + 127) / 255);
    }
    opaque[i + 3] = 255;
  }
  // One quantizer thread: the palette is then the same on every machine.
  omp_set_num_threads(1);
  Quantizer q;
  q.attr = liq_attr_create();
  if (!q.attr || liq_set_max_colors(q.attr, 256) != LIQ_OK || liq_set_speed(q.attr, 3) != LIQ_OK) {
    *error = "cannot be converted: the quantizer failed to start";
    return false;
  }
  // The image refers to the pixels without copying them, so `opaque` must outlive `q`; being
  // declared first, it is destroyed last.
  q.image = liq_image_create_rgba(q.attr, opaque.data(), width, height, 0);
  if (!q.image || liq_image_quantize(q.image, q.attr, &q.result) != LIQ_OK) {
    *error = "cannot be converted to 256 colours";
    return false;
  }
  liq_set_dithering_level(q.result, 1.0f);
  // Rounded up to a multiple of 4: a width of 5 gives 8, a width of 8 stays 8.
  const size_t rowLength = (size_t(width) + 3) & ~size_t(3);
  std::vector<uint8_t> indices(size_t(width) * height);
  if (liq_write_remapped_image(q.result, q.image, indices.data(), indices.size()) != LIQ_OK) {
    *error = "cannot be converted to 256 colours";
    return false;
  }
  // Fetched after the remapping, which may still adjust the palette. It belongs to `q.result`.
  const liq_palette* palette = liq_get_palette(q.result);

  // First write to `*dib`, so a failure above leaves it untouched. The zeros also serve as row
  // padding, unused palette entries and each entry's fourth byte. A 5 x 3 picture takes 40 + 1024
  // + 8 * 3 = 1088 bytes.
  dib->assign(40 + 1024 + rowLength * height, 0);
  uint8_t* header = dib->data();
  Put32(header, 40);                        // biSize
  Put32(header + 4, uint32_t(width));       // biWidth
  Put32(header + 8, uint32_t(-height));     // biHeight: negative, top-down
  Put16(header + 12, 1);                    // biPlanes
  Put16(header + 14, 8);                    // biBitCount
  // biCompression BI_RGB, biSizeImage, resolutions, biClrUsed 0 (all 256)
  // and biClrImportant stay 0.
  for (unsigned i = 0; i < palette->count && i < 256; ++i) {
    uint8_t* entry = &(*dib)[40 + 4 * i];  // RGBQUAD: blue, green, red, 0
    entry[0] = palette->entries[i].b;
    entry[1] = palette->entries[i].g;
    entry[2] = palette->entries[i].r;
  }
  // The indices are packed without padding, so rows are copied one by one.
  for (int y = 0; y < height; ++y) {
    memcpy(&(*dib)[40 + 1024 + rowLength * y], &indices[size_t(y) * width], size_t(width));
  }
  return true;
}

PictureSize FitPictureSize(PictureSize size, PictureSize room) {
  // A smaller picture is never enlarged.
  if (size.width <= room.width && size.height <= room.height) return size;
  // The tighter side decides; products compared in 64 bits, no rounding.
  PictureSize fitted;
  // For 300 x 101 in 150 x 100, 30000 >= 15150, so the width decides. The height is (101 * 150 * 2
  // + 300) / 600 = 51, which is 50.5 rounded up.
  if (int64_t(size.width) * room.height >= int64_t(size.height) * room.width) {
    fitted.width = room.width;
    fitted.height = int((int64_t(size.height) * room.width * 2 + size.width) / (2 * int64_t(size.width)));
  } else {
    fitted.height = room.height;
    fitted.width = int((int64_t(size.width) * room.height * 2 + size.height) / (2 * int64_t(size.height)));
  }
  // A very thin picture can round to 0: 1000 x 1 in 100 x 100 would get height 0.
  if (fitted.width < 1) fitted.width = 1;
  if (fitted.height < 1) fitted.height = 1;
  if (fitted.width > room.width) fitted.width = room.width;
  if (fitted.height > room.height) fitted.height = room.height;
  return fitted;
}

bool DecodePicture(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba,
                   PictureSize* picture, std::string* error) {
  rgba->clear();
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The content decides, not the file's name. Each size test comes before the bytes are read, so a
  // short or empty file falls through to the error.
  if (size >= sizeof kPng && memcmp(bytes, kPng, sizeof kPng) == 0) {
    return DecodePng(bytes, size, rgba, picture, error);
  }
  if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xD8) {
    return DecodeJpeg(bytes, size, rgba, picture, error);
  }
  if (size >= 2 && bytes[0] == 'B' && bytes[1] == 'M') return DecodeBmp(bytes, size, rgba, picture, error);
  *error = size ? "is not a readable PNG, BMP or JPEG picture (it begins as none of them)"
                : "is not a readable PNG, BMP or JPEG picture (the file is empty)";
  return false;
}

bool LoadPictureDib(const std::string& path, PictureSize room, bool fit, std::vector<uint8_t>* dib,
                    PictureSize* original, PictureSize* made, std::string* error) {
  std::vector<uint8_t> pixels;
  {
    // The mapping is needed only while decoding; `pixels` holds its own copy.
    MappedFile file;
    std::string why;
    if (!file.open(path, &why)) {
      *error = "cannot be opened";
      return false;
    }
    if (!DecodePicture(file.data(), size_t(file.size()), &pixels, original, error)) return false;
  }
  const int width = original->width, height = original->height;
  // `*made` is set even when the picture is then refused for lack of `fit`.
  PictureSize size = FitPictureSize(*original, room);
  *made = size;
  // A picture that fits skips the filter, but MakePictureDib still applies its own limit, even if
  // `room` is larger.
  if (size.width == width && size.height == height) {
    return MakePictureDib(pixels.data(), width, height, dib, error);
  }
  if (!fit) {
    *error = "is " + std::to_string(width) + " x " + std::to_string(height) +
             " pixels, more than the " + std::to_string(room.width) + " x " +
             std::to_string(room.height) +
             " its place in the dialog holds; make it smaller, or add fit = true to "
             "[pictures] to have it scaled down";
    return false;
  }
  std::vector<uint8_t> scaled(size_t(size.width) * size.height * 4);
  // Strides of 0 mean packed rows; 4 is the channel count and 3 the index of alpha. Flags of 0 say
  // the colours are not premultiplied.
  if (!stbir_resize_uint8_generic(pixels.data(), width, height, 0, scaled.data(), size.width,
                                  size.height, 0, 4, 3, 0, STBIR_EDGE_CLAMP, STBIR_FILTER_MITCHELL,
                                  STBIR_COLORSPACE_SRGB, nullptr)) {
    *error = "cannot be scaled down";
    return false;
  }
  // Flattening comes after scaling, because the filter needs the original alpha.
  return MakePictureDib(scaled.data(), size.width, size.height, dib, error);
}
