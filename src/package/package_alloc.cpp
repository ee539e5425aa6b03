#include "package/package_alloc.h"

#include <stdlib.h>

namespace {

void* DefaultAllocate(size_t size) { return malloc(size); }
void DefaultRelease(void* block) { free(block); }

PackageAllocator g_allocator = {DefaultAllocate, DefaultRelease};

}  // namespace

void* PackageAlloc(size_t size) {
  // A zero-length payload still gets a distinct block, so "none" always
  // means failure.
  return g_allocator.allocate(size ? size : 1);
}

void PackageFree(void* block) {
  if (block) g_allocator.release(block);
}

PackageAllocator SetPackageAllocator(const PackageAllocator* allocator) {
  PackageAllocator old = g_allocator;
  if (allocator) {
    g_allocator = *allocator;
  } else {
    g_allocator.allocate = DefaultAllocate;
    g_allocator.release = DefaultRelease;
  }
  return old;
}
