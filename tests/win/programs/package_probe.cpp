// A Win32 program that opens the package carried in its own image and
// prints, one line per record, what it reads: position, tag, sizes and a
// CRC-32 of the payload; for "Copy" entries also the file reassembled from
// its chunks. Exit code 0 when every piece could be read, 2 when some
// could not, 3 when the package does not open.
#include <windows.h>
#include <stdio.h>
#include <string.h>
#include <zlib.h>

#include "package/package_alloc.h"
#include "package/package_archive.h"

static unsigned ReadWord(const uint8_t* p) {
  unsigned v;
  memcpy(&v, p, 4);
  return v;
}

// CRC-32 and length of the file that a "Copy" payload describes, or false.
static bool FileDigest(PackageArchive* archive, const uint8_t* entry, unsigned long* crc,
                       unsigned* length) {
  unsigned n = entry[0];
  unsigned count = ReadWord(entry + n + 6);
  *crc = crc32(0, Z_NULL, 0);
  *length = 0;
  for (unsigned c = 0; c < count; ++c) {
    const uint8_t* chunk = entry + n + 10 + 16 * c;
    unsigned size = ReadWord(chunk + 8);
    uint8_t* bytes = archive->fetchChunk(ReadWord(chunk + 4), size, ReadWord(chunk + 12));
    if (!bytes) return false;
    *crc = crc32(*crc, bytes, size);
    *length += size;
    PackageFree(bytes);
  }
  return true;
}

int main() {
  PackageArchive* archive = PackageArchive::open(GetModuleHandleA(NULL), "SETUP");
  if (!archive) {
    printf("no package\n");
    return 3;
  }
  int status = 0;
  for (unsigned i = 0; i < archive->recordCount; ++i) {
    const DirectoryRecord& r = archive->records[i];
    const uint8_t* payload = archive->fetch(int(i));
    if (!payload) {
      printf("%u %.4s unreadable\n", i, reinterpret_cast<const char*>(&r.tag));
      status = 2;
      continue;
    }
    unsigned size = r.dataOffset ? r.unpackedSize : unsigned(sizeof(DirectoryRecord));
    printf("%u %.4s %u %08lx", i, reinterpret_cast<const char*>(&r.tag), size,
           crc32(0, payload, size));
    if (r.tag == kTagCopy) {
      unsigned long crc;
      unsigned length;
      if (FileDigest(archive, payload, &crc, &length)) {
        printf(" file %.*s %u %08lx", payload[0], payload + 1, length, crc);
      } else {
        printf(" file unreadable");
        status = 2;
      }
    }
    printf("\n");
    archive->release(int(i));
  }
  PackageArchive::Destroy(archive);
  return status;
}
