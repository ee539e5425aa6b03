// Bounded reader over the bytes of one resource of a module.
//
// `failed` is set when the reader is created, cleared once the resource is
// found and mapped, set again by a short readAt or by close, and never
// cleared otherwise: a reader that ran past the end stays failed for good.
#ifndef NEP_PACKAGE_RESOURCE_READER_H
#define NEP_PACKAGE_RESOURCE_READER_H

#include <stdint.h>

struct ResourceReader {
  const uint8_t* data;   // first byte of the resource; none until found
  uint32_t position;     // offset of the next byte to read
  uint32_t size;         // length of the resource
  uint8_t failed;        // when set, every seek and read fails
  void* resourceHandle;  // what LoadResource gave (HGLOBAL)

  // Finds resource "#101" of `type` in the module `instance` and maps it.
  // Success shows in `failed` being clear. (Win32 only.)
  void open(void* instance, const char* type);

  // Reads over bytes that the caller keeps alive. Portable; used where the
  // package does not live in a module's resources (tests, tools).
  void openMemory(const void* bytes, uint32_t length);

  // Yields p, or 0 when failed or p > size (then nothing changes and
  // `failed` is not set). p == size is valid.
  uint32_t seek(uint32_t p);

  // Copies n bytes from `position`: yields n, or 0 when failed or the range
  // runs past the end (computed without 32-bit wrap-around). Does not set
  // `failed`.
  uint32_t read(void* buffer, uint32_t n);

  // seek(p) then read(n). A start beyond the end fails alone; a range that
  // starts inside and runs past the end sets `failed`. Yields n or 0.
  uint32_t readAt(void* buffer, uint32_t n, uint32_t p);

  // As readAt, without the copy: yields the address of the n bytes at p
  // inside the resource (valid while the module stays loaded), or none,
  // with the same effect on `failed` as readAt. A failed reader yields
  // none for every range, one at position 0 too.
  const uint8_t* view(uint32_t n, uint32_t p);

  // Sets `failed` and drops the resource handle.
  void close();
};

#endif
