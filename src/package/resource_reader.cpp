#include "package/resource_reader.h"

#include <string.h>

void ResourceReader::openMemory(const void* bytes, uint32_t length) {
  data = static_cast<const uint8_t*>(bytes);
  position = 0;
  size = length;
  resourceHandle = nullptr;
  failed = bytes ? 0 : 1;
}

uint32_t ResourceReader::seek(uint32_t p) {
  if (failed || p > size) return 0;
  position = p;
  return p;
}

uint32_t ResourceReader::read(void* buffer, uint32_t n) {
  if (failed) return 0;
  // position <= size holds, so this is the wrap-free form of position + n > size.
  if (n > size - position) return 0;
  if (n) memcpy(buffer, data + position, n);
  position += n;
  return n;
}

// seek yields 0 both for a failed reader and for position 0, so a failed
// reader is refused before it: it hands out no bytes, at 0 neither.
uint32_t ResourceReader::readAt(void* buffer, uint32_t n, uint32_t p) {
  if (failed || seek(p) != p) return 0;
  uint32_t r = read(buffer, n);
  if (r != n) failed = 1;
  return r;
}

const uint8_t* ResourceReader::view(uint32_t n, uint32_t p) {
  if (failed || seek(p) != p) return nullptr;
  if (n > size - position) {
    failed = 1;
    return nullptr;
  }
  position += n;
  return data + p;
}

void ResourceReader::close() {
  failed = 1;
  resourceHandle = nullptr;
}
