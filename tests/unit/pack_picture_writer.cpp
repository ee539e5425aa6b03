// The picture writer that the picture tests make their PNG, BMP and JPEG
// fixtures with. Built without the sanitizers: the writer itself (not code
// under test) shifts negative values in its JPEG encoder.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop
