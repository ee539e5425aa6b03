#include "pack/picture_decode.h"

#include <setjmp.h>
#include <stdio.h>
#include <string.h>

#include <jerror.h>
#include <jpeglib.h>
#include <png.h>

// Both libraries report a fatal error through a callback that must not
// return; it jumps back to the setjmp of the decoding function. Nothing
// with a destructor lives in the frames it skips (the callbacks write into
// fixed buffers), and what the decoding function uses after the jump lives
// in a context reached through a pointer, never in a local variable
// changed after setjmp.

bool CheckSourcePictureSize(int64_t width, int64_t height, std::string* error) {
  const std::string size = std::to_string(width) + " x " + std::to_string(height) + " pixels";
  if (width < 1 || height < 1) {
    *error = "is " + size + "; a picture has at least one pixel on each side";
    return false;
  }
  if (width > kMaxSourcePictureSide || height > kMaxSourcePictureSide ||
      width * height > kMaxSourcePicturePixels) {
    *error = "is " + size + "; nep-pack reads pictures of at most " +
             std::to_string(kMaxSourcePictureSide) + " pixels on each side and " +
             std::to_string(kMaxSourcePicturePixels) + " pixels in all";
    return false;
  }
  return true;
}

namespace {

// ---- PNG ----

uint32_t Be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

struct PngContext {
  jmp_buf jump;
  const uint8_t* bytes;
  size_t size, at;
  char message[200];
};

void PngError(png_structp png, png_const_charp message) {
  PngContext* c = static_cast<PngContext*>(png_get_error_ptr(png));
  snprintf(c->message, sizeof c->message, "%s", message);
  longjmp(c->jump, 1);
}

void PngWarning(png_structp, png_const_charp) {}  // nothing on stderr

void PngRead(png_structp png, png_bytep out, png_size_t n) {
  PngContext* c = static_cast<PngContext*>(png_get_io_ptr(png));
  if (n > c->size - c->at) png_error(png, "the file ends early");
  memcpy(out, c->bytes + c->at, n);
  c->at += n;
}

// Owner of libpng's two structures.
struct PngReader {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

// Every kind of PNG becomes 8-bit RGBA, as it is stored: 16-bit samples
// keep their high byte, no gamma is applied, a tRNS colour or palette
// entry becomes alpha.
void ExpandToRgba(png_structp png, png_infop info) {
  int type = png_get_color_type(png, info);
  if (png_get_bit_depth(png, info) == 16) png_set_strip_16(png);
  if (type == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (type == PNG_COLOR_TYPE_GRAY && png_get_bit_depth(png, info) < 8) {
    png_set_expand_gray_1_2_4_to_8(png);
  }
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (type == PNG_COLOR_TYPE_GRAY || type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  if (!(type & PNG_COLOR_MASK_ALPHA) && !png_get_valid(png, info, PNG_INFO_tRNS)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
}

// The header, up to the first picture data: the size is known then, and
// nothing has been set aside for pixels.
bool ReadPngHeader(PngContext* c, PngReader* r) {
  if (setjmp(c->jump)) return false;
  png_set_read_fn(r->png, c, PngRead);
  // The size is checked against nep-pack's own limits, not libpng's.
  png_set_user_limits(r->png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  png_read_info(r->png, r->info);
  return true;
}

// The pixels into `rows`, one per line of the picture, 4 bytes a pixel.
bool ReadPngPixels(PngContext* c, PngReader* r, png_bytep* rows, size_t rowBytes) {
  if (setjmp(c->jump)) return false;
  ExpandToRgba(r->png, r->info);
  if (png_get_rowbytes(r->png, r->info) != rowBytes) png_error(r->png, "unexpected row size");
  png_read_image(r->png, rows);
  return true;
}

// ---- JPEG ----

enum { kMaxJpegScans = 1000 };  // a progressive picture needs about ten

struct JpegContext {
  jpeg_error_mgr errors;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
  uint8_t* pixels;  // the caller's room for them
  bool cmyk;
};

JpegContext* ContextOf(j_common_ptr info) { return reinterpret_cast<JpegContext*>(info->err); }

void JpegError(j_common_ptr info) {
  JpegContext* c = ContextOf(info);
  (*info->err->format_message)(info, c->message);
  longjmp(c->jump, 1);
}

// Warnings are dropped, except that missing picture data is an error: a
// picture that is cut short would be packed with a grey end.
void JpegMessage(j_common_ptr info, int level) {
  int code = info->err->msg_code;
  if (level < 0 && (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)) JpegError(info);
}

// A progressive picture can declare any number of scans, each a pass over
// the whole picture: past a bound it is refused instead of read for ever.
void JpegProgress(j_common_ptr info) {
  if (!info->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(info)->input_scan_number > kMaxJpegScans) {
    JpegContext* c = ContextOf(info);
    snprintf(c->message, sizeof c->message, "more than %d scans", int(kMaxJpegScans));
    longjmp(c->jump, 1);
  }
}

// Owner of the decompressor.
struct JpegReader {
  jpeg_decompress_struct info;
  bool created = false;
  ~JpegReader() {
    if (created) jpeg_destroy_decompress(&info);
  }
};

// Adobe's CMYK (stored inverted, as every CMYK JPEG is) to RGB: each
// colour times the black channel.
uint8_t Times(unsigned a, unsigned b) {
  unsigned t = a * b + 128;
  return uint8_t((t + (t >> 8)) >> 8);
}

void CmykToRgba(uint8_t* p, size_t pixels) {
  for (size_t i = 0; i < pixels; ++i, p += 4) {
    unsigned k = p[3];
    p[0] = Times(p[0], k);
    p[1] = Times(p[1], k);
    p[2] = Times(p[2], k);
    p[3] = 255;
  }
}

// The markers up to the first scan: the size is known then.
bool ReadJpegHeader(JpegContext* c, JpegReader* r, const uint8_t* bytes, size_t size) {
  if (setjmp(c->jump)) return false;
  jpeg_create_decompress(&r->info);
  r->created = true;
  r->info.mem->max_memory_to_use = 512L * 1024 * 1024;
  r->info.progress = &c->progress;
  jpeg_mem_src(&r->info, bytes, (unsigned long)size);
  jpeg_read_header(&r->info, TRUE);
  return true;
}

// The pixels into `c->pixels`, room for the header's size at 4 bytes a
// pixel; CMYK is left for the caller to turn into RGBA.
bool ReadJpegPixels(JpegContext* c, JpegReader* r) {
  if (setjmp(c->jump)) return false;
  c->cmyk = r->info.jpeg_color_space == JCS_CMYK || r->info.jpeg_color_space == JCS_YCCK;
  r->info.out_color_space = c->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(&r->info);
  if (r->info.output_components != 4 || r->info.output_width != r->info.image_width ||
      r->info.output_height != r->info.image_height) {
    ERREXIT(&r->info, JERR_CONVERSION_NOTIMPL);
  }
  while (r->info.output_scanline < r->info.output_height) {
    JSAMPROW row = c->pixels + size_t(r->info.output_scanline) * r->info.output_width * 4;
    jpeg_read_scanlines(&r->info, &row, 1);
  }
  jpeg_finish_decompress(&r->info);
  return true;
}

}  // namespace

bool DecodePng(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba, PictureSize* picture,
               std::string* error) {
  rgba->clear();
  // The IHDR chunk comes first, its size at bytes 16 to 23: checked before
  // libpng reads any further.
  if (size >= 24 && memcmp(bytes + 12, "IHDR", 4) == 0 &&
      !CheckSourcePictureSize(Be32(bytes + 16), Be32(bytes + 20), error)) {
    return false;
  }
  PngContext c;
  c.bytes = bytes;
  c.size = size;
  c.at = 0;
  snprintf(c.message, sizeof c.message, "%s", "libpng cannot start");
  PngReader r;
  r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &c, PngError, PngWarning);
  if (r.png) r.info = png_create_info_struct(r.png);
  if (r.info && ReadPngHeader(&c, &r)) {
    png_uint_32 width = png_get_image_width(r.png, r.info);
    png_uint_32 height = png_get_image_height(r.png, r.info);
    if (!CheckSourcePictureSize(width, height, error)) return false;
    rgba->assign(size_t(width) * height * 4, 0);
    std::vector<png_bytep> rows(height);
    for (png_uint_32 y = 0; y < height; ++y) rows[y] = rgba->data() + size_t(y) * width * 4;
    if (ReadPngPixels(&c, &r, rows.data(), size_t(width) * 4)) {
      picture->width = int(width);
      picture->height = int(height);
      return true;
    }
  }
  *error = std::string("is not a readable PNG picture (") + c.message + ")";
  rgba->clear();
  return false;
}

bool DecodeJpeg(const uint8_t* bytes, size_t size, std::vector<uint8_t>* rgba,
                PictureSize* picture, std::string* error) {
  rgba->clear();
  JpegContext c;
  memset(&c, 0, sizeof c);
  JpegReader r;
  r.info.err = jpeg_std_error(&c.errors);
  c.errors.error_exit = JpegError;
  c.errors.emit_message = JpegMessage;
  c.progress.progress_monitor = JpegProgress;
  if (ReadJpegHeader(&c, &r, bytes, size)) {
    JDIMENSION width = r.info.image_width, height = r.info.image_height;
    if (!CheckSourcePictureSize(width, height, error)) return false;
    rgba->assign(size_t(width) * height * 4, 0);
    c.pixels = rgba->data();
    if (ReadJpegPixels(&c, &r)) {
      if (c.cmyk) CmykToRgba(rgba->data(), size_t(width) * height);
      picture->width = int(width);
      picture->height = int(height);
      return true;
    }
  }
  *error = std::string("is not a readable JPEG picture (") + c.message + ")";
  rgba->clear();
  return false;
}
