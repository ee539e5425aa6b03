// PackageArchive::streamChunk: a chunk of any declared size in pieces,
// for nep-pack's extract and verify, which take chunks of sizes that no
// buffer of the installer's would. zlib's streaming inflate keeps the
// memory to one piece; every stream it accepts, UnpackStream accepts with
// the same bytes (docs/architecture.md, "Unpacking").
#include <string.h>
#include <zlib.h>

#include "package/package_alloc.h"
#include "package/package_archive.h"

namespace {

// Inflates one zlib stream of `packed` bytes into pieces for `sink`; it
// must end within the stored bytes and give exactly `expected` bytes.
PackageArchive::ChunkStream InflateToSink(const uint8_t* stored, uint32_t packed,
                                          uint32_t expected, PackageArchive::ChunkSink sink,
                                          void* context) {
  uint8_t* piece = static_cast<uint8_t*>(PackageAlloc(PackageArchive::kStreamPiece));
  if (!piece) return PackageArchive::kChunkDamaged;
  z_stream stream;
  memset(&stream, 0, sizeof(stream));
  PackageArchive::ChunkStream result = PackageArchive::kChunkDamaged;
  if (inflateInit(&stream) != Z_OK) {
    PackageFree(piece);
    return result;
  }
  stream.next_in = const_cast<Bytef*>(stored);
  stream.avail_in = packed;
  uint32_t left = expected;
  for (;;) {
    // One byte more than is left, so that a stream giving too much shows.
    const uint32_t pieceSize = PackageArchive::kStreamPiece;
    uint32_t room = left < pieceSize ? left + 1 : pieceSize;
    stream.next_out = piece;
    stream.avail_out = room;
    int status = inflate(&stream, Z_NO_FLUSH);
    uint32_t got = room - stream.avail_out;
    if (got > left || (status != Z_OK && status != Z_STREAM_END)) break;
    left -= got;
    if (got && !sink(context, piece, got)) {
      result = PackageArchive::kChunkSinkFailed;
      break;
    }
    if (status == Z_STREAM_END) {
      if (left == 0) result = PackageArchive::kChunkStreamed;
      break;
    }
    if (got == 0 && stream.avail_in == 0) break;  // the stored bytes ended first
  }
  inflateEnd(&stream);
  PackageFree(piece);
  return result;
}

}  // namespace

PackageArchive::ChunkStream PackageArchive::streamChunk(uint32_t offset, uint32_t unpacked,
                                                        uint32_t packed, ChunkSink sink,
                                                        void* context) {
  const uint8_t* stored = reader->view(packed, dataBase + offset);
  if (!stored) return kChunkDamaged;
  if (packed != unpacked) {
    if (CannotUnpackTo(packed, unpacked)) return kChunkDamaged;
    return InflateToSink(stored, packed, unpacked, sink, context);
  }
  for (uint32_t done = 0; done < unpacked;) {
    uint32_t n = unpacked - done < uint32_t(kStreamPiece) ? unpacked - done : uint32_t(kStreamPiece);
    if (!sink(context, stored + done, n)) return kChunkSinkFailed;
    done += n;
  }
  return kChunkStreamed;
}

