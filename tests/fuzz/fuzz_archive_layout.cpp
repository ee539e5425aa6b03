// The package reader over packages whose directory the fuzzer sees
// unpacked: the input is a package with its directory records stored raw
// at directoryOffset (directorySize bytes), and this target packs them
// before the walk (archive_walk.cpp, PackageFromLayout). Mutations then reach the records'
// tags, offsets and sizes directly instead of breaking the zlib stream.
// Unless bit 0 of the header's first byte is set, recordCount is set to
// the number of whole records given, so that most inputs open.
#include <string.h>

#include <vector>

#include "archive_walk.h"
#include "fuzz_support.h"
#include "package/format.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> package;
  if (PackageFromLayout(data, size, &package)) WalkPackage(package.data(), package.size());
  return 0;
}
