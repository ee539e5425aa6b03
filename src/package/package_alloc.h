// Heap used by the package reader for its directory, cached payloads and
// chunk buffers. Tests swap it for a counting or failing allocator; the
// installer keeps the default (the C runtime heap).
#ifndef NEP_PACKAGE_ALLOC_H
#define NEP_PACKAGE_ALLOC_H

#include <stddef.h>

struct PackageAllocator {
  void* (*allocate)(size_t size);  // none when the memory cannot be had
  void (*release)(void* block);    // accepts none
};

// Never yields none for a size of 0 unless memory is exhausted.
void* PackageAlloc(size_t size);
void PackageFree(void* block);

// Installs an allocator (none restores the default) and yields the old one.
PackageAllocator SetPackageAllocator(const PackageAllocator* allocator);

#endif
