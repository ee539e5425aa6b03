// Little-endian integers at any byte position, unaligned: how every
// reader and writer of the package, its pictures and the PE images reads
// and writes them. No C++ library: the installer uses it too.
#ifndef NEP_PACKAGE_LE_BYTES_H
#define NEP_PACKAGE_LE_BYTES_H

#include <stdint.h>

static inline uint16_t Get16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

static inline uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

static inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

static inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

#endif
