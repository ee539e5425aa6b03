// The PE reader of the package injector over arbitrary images: listing
// the resources, finding the package, and putting a package in. Whatever
// the image, every read stays inside it; when an injection succeeds, the
// result lists its resources and holds exactly the package given.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package/pe_resources.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1 << 20) return 0;
  std::vector<uint8_t> image(data, data + size);
  std::vector<PeResource> resources;
  std::string error;
  if (ListPeResources(image, &resources, &error)) {
    for (const PeResource& r : resources) {
      FUZZ_CHECK(r.fileOffset <= image.size() && r.size <= image.size() - r.fileOffset);
      TouchBytes(image.data() + r.fileOffset, r.size);
    }
  }
  uint64_t offset = 0;
  uint32_t length = 0;
  if (FindPackageResourceIn(image.data(), image.size(), &offset, &length, &error)) {
    FUZZ_CHECK(offset <= image.size() && length <= image.size() - offset);
    TouchBytes(image.data() + offset, length);
  }
  static const char kPackage[] = "a package of forty bytes for the fuzzer";
  std::vector<uint8_t> out;
  if (InjectPackageBytes(image, kPackage, sizeof kPackage, &out, &error)) {
    std::vector<PeResource> after;
    FUZZ_CHECK(ListPeResources(out, &after, &error));
    FUZZ_CHECK(FindPackageResource(out, &offset, &length, &error));
    FUZZ_CHECK(length == sizeof kPackage && offset + length <= out.size());
    FUZZ_CHECK(memcmp(out.data() + offset, kPackage, length) == 0);
  }
  return 0;
}
