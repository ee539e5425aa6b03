// Key entries ("root"): the parser on the bare payload, the root-name
// table and the removal text the registry step builds from it.
#include <string.h>

#include "fuzz_support.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/registry_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  KeyEntry entry;
  if (ParseKeyEntry(data, uint32_t(size), &entry) != kEntryOk) return 0;
  size_t rootLength = TouchText(entry.rootName);
  size_t subkey = TouchText(entry.subkey);
  FUZZ_CHECK(rootLength + 1 <= data[0]);
  FUZZ_CHECK(3 + rootLength + 1 + subkey + 1 <= size);
  int root = FindRootName(entry.rootName);
  FUZZ_CHECK(root >= -1 && root < kRootNameCount);
  char* removal = JoinText(entry.rootName, " ", entry.subkey);
  FUZZ_CHECK(removal && strlen(removal) == rootLength + 1 + subkey);
  FreeText(removal);
  return 0;
}
