// Locating the package inside the running module: the only Win32 part of
// the package reader.
#include <windows.h>

#include "package/format.h"
#include "package/package_archive.h"
#include "package/resource_reader.h"

void ResourceReader::open(void* instance, const char* type) {
  data = nullptr;
  position = 0;
  size = 0;
  resourceHandle = nullptr;
  // Set before the lookup, so that each early return below leaves the reader failed.
  failed = 1;

  HMODULE module = static_cast<HMODULE>(instance);
  HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(kPackageResourceId), type);
  if (!found) return;
  // Filled in before the load succeeds, so a size above 0 does not prove that `data` is usable;
  // `failed` does.
  size = SizeofResource(module, found);
  HGLOBAL loaded = LoadResource(module, found);
  if (!loaded) return;
  resourceHandle = loaded;
  const void* bytes = LockResource(loaded);
  if (!bytes) return;
  data = static_cast<const uint8_t*>(bytes);
  failed = 0;
}

PackageArchive* PackageArchive::open(void* instance, const char* type) {
  ResourceReader* reader = newReader();
  if (!reader) return nullptr;
  // open returns nothing; a missing resource shows only in the reader's `failed`, and the reader
  // is passed on either way.
  reader->open(instance, type);
  return openReader(reader);
}
