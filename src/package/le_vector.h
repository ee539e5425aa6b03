// The little-endian integers of le_bytes.h over a growing byte vector:
// at a position, or appended. For nep-pack and the tests, which build and
// read packages, pictures and PE images in memory; the installer and the
// uninstaller have no C++ library and use le_bytes.h alone.
#ifndef NEP_PACKAGE_LE_VECTOR_H
#define NEP_PACKAGE_LE_VECTOR_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "package/le_bytes.h"

inline uint32_t Get16(const std::vector<uint8_t>& b, size_t at) { return Get16(b.data() + at); }
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) { return Get32(b.data() + at); }
inline void Put16(std::vector<uint8_t>* b, size_t at, uint32_t v) { Put16(b->data() + at, v); }
inline void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) { Put32(b->data() + at, v); }

inline void Append16(std::vector<uint8_t>* out, uint32_t v) {
  out->push_back(static_cast<uint8_t>(v));
  out->push_back(static_cast<uint8_t>(v >> 8));
}

inline void Append32(std::vector<uint8_t>* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

#endif
