// The package reader over arbitrary resource bytes, exactly as they would
// stand in the installer's image (archive_walk.cpp).
#include "archive_walk.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WalkPackage(data, size);
  return 0;
}
