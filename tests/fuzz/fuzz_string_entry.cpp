// String entries ("AppN", "DirD", "RunS", "DelD", "DelF"): the install
// steps' parser on the bare payload, and the start-up copy into the
// installer's fixed texts (80 bytes for the application name, 260 for a
// path) behind the real reader.
#include <string.h>

#include "fuzz_support.h"
#include "package/entries.h"
#include "package/entry_text.h"
#include "package/package_archive.h"

namespace {

void CopyInto(PackageArchive* archive, size_t capacity) {
  char target[260];
  memset(target, 'x', sizeof target);
  EntryTextResult result = CopyEntryText(archive, 0, target, capacity);
  size_t length = strnlen(target, capacity);
  FUZZ_CHECK(length < capacity);
  if (result != kEntryTextOk) FUZZ_CHECK(length == 0);
  // Nothing written past the capacity.
  for (size_t i = capacity; i < sizeof target; ++i) FUZZ_CHECK(target[i] == 'x');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFu) return 0;
  const char* text = nullptr;
  if (ParseStringEntry(data, uint32_t(size), &text) == kEntryOk) {
    FUZZ_CHECK(text == reinterpret_cast<const char*>(data) + 1);
    TouchText(text);
  }

  std::vector<uint8_t> package = OneEntryPackage(kTagAppName, data, uint32_t(size));
  PackageArchive* archive = PackageArchive::openMemory(package.data(), uint32_t(package.size()));
  FUZZ_CHECK(archive);
  CopyInto(archive, 80);
  CopyInto(archive, 260);
  CopyInto(archive, 1);
  PackageArchive::Destroy(archive);
  return 0;
}
