// The open package: its unpacked directory, lookups by tag and by name,
// entry payloads (cached and counted until given back) and file chunks
// (owned by the caller). No message is shown here; every failure is a
// result, none or -1.
#ifndef NEP_PACKAGE_ARCHIVE_H
#define NEP_PACKAGE_ARCHIVE_H

#include <stdint.h>

#include "package/format.h"
#include "package/resource_reader.h"

// Run-time state of one record, kept beside the directory rather than in
// the record's own cachedData/refCount bytes, so that the reader works the
// same in 32- and 64-bit processes. `payload` is set exactly when
// `count` >= 1.
struct EntrySlot {
  uint8_t* payload;
  int32_t count;
};

struct PackageArchive {
  DirectoryRecord* records;  // recordCount records, in file layout
  uint8_t packageTag[4];
  uint32_t dataBase;
  uint32_t directoryOffset;
  uint32_t recordCount;
  uint32_t reservedWord;
  char packageName[kNameFieldSize + 1];
  ResourceReader* reader;
  EntrySlot* slots;  // one per record

  // Opens the package in resource "#101" of `type` in module `instance`.
  // Yields the archive, or none when the resource is missing, or its
  // header or directory cannot be read. (Win32 only.)
  static PackageArchive* open(void* instance, const char* type);

  // The same over bytes that the caller keeps alive until close.
  static PackageArchive* openMemory(const void* bytes, uint32_t length);

  // A reader on the package heap, for the open functions.
  static ResourceReader* newReader();
  // Reads the header and directory through an opened `reader`, which the
  // archive then owns; on failure frees it too and yields none.
  static PackageArchive* openReader(ResourceReader* reader);

  // Position of the first record in [start, end) with `tag`, or -1.
  // An end that is negative or beyond the directory means its end.
  int32_t findTag(EntryTag tag, int32_t start, int32_t end) const;

  // The `index` field of the first record whose name equals `name`
  // exactly, or -1.
  int32_t findName(const char* name) const;

  // The payload of record i, owned by the archive until the matching
  // release (or close); for a record without data, its own 44 bytes.
  // None when i is outside the directory or the bytes cannot be read or
  // unpacked; a failed fetch leaves the record as it was.
  const uint8_t* fetch(int32_t i);
  void release(int32_t i);

  const uint8_t* fetchByName(const char* name);
  void releaseByName(const char* name);

  // A new buffer of `unpacked` bytes that the caller frees with
  // PackageFree, or none.
  uint8_t* fetchChunk(uint32_t offset, uint32_t unpacked, uint32_t packed);

  // The same bytes without a new buffer per chunk: a raw chunk in place in
  // the package (valid while it stays open), a packed one unpacked into
  // *buffer, a block of *capacity bytes that the caller owns (frees with
  // PackageFree) and reuses from chunk to chunk; it is replaced by a larger
  // one when a chunk needs more. None when the bytes cannot be read or
  // unpacked, or memory is short (*buffer is then still the caller's).
  const uint8_t* viewChunk(uint32_t offset, uint32_t unpacked, uint32_t packed,
                           uint8_t** buffer, uint32_t* capacity);

  // The chunk of fetchChunk without a buffer of its size, for tools that
  // write chunks of any declared size: the same stored-versus-packed rule
  // and the same checks, the unpacked bytes handed to `sink` in pieces of
  // at most kStreamPiece bytes as they come. A packed chunk's Adler-32 and
  // length are known only at its end, so kChunkDamaged may follow pieces
  // already handed out. The sink yields false to stop (kChunkSinkFailed).
  enum { kStreamPiece = 65536 };
  enum ChunkStream { kChunkStreamed, kChunkDamaged, kChunkSinkFailed };
  typedef bool (*ChunkSink)(void* context, const uint8_t* bytes, uint32_t size);
  ChunkStream streamChunk(uint32_t offset, uint32_t unpacked, uint32_t packed, ChunkSink sink,
                          void* context);

  // Frees every cached payload whatever its count, the directory and the
  // reader. The owner then frees the object with Destroy.
  void close();

  // close, then frees the object itself. Accepts none.
  static void Destroy(PackageArchive* archive);
};

// True when no zlib stream of `packed` bytes can unpack to `unpacked`
// bytes (deflate's ratio bound): such a recorded size is damage, refused
// before anything of that size is allocated or written.
bool CannotUnpackTo(uint32_t packed, uint32_t unpacked);

#endif
