// Writes a package: the header, then every entry's stored bytes in the
// order the entries are added (a file's chunks right before its entry),
// then the packed directory. Every piece is a zlib stream (PackPiece):
// deflate at the writer's level, or stored blocks when deflate does not
// shrink it, so that every piece carries an Adler-32 that the reader
// checks; no piece is ever stored raw.
//
// Input files are streamed one chunk at a time; nothing holds a whole file.
// File chunks may be packed on several threads: a window of chunks is read
// ahead and packed in parallel, and every piece is still written in the
// order it was added, so the bytes are the same for any thread count. The
// window is bounded by the bytes it holds (kWindowChunksPerThread chunks
// per thread), not by its count of pieces, so that one slow chunk at its
// head leaves the other threads packing the chunks behind it. Memory stays
// at about twice the window (raw and packed bytes).
//
// Every operation yields false on failure, with the reason in error(). A
// failure that a packing thread meets (zlib, or the output) is reported by
// the next call, at the latest by finish.
#ifndef NEP_PACKAGE_WRITER_H
#define NEP_PACKAGE_WRITER_H

#include <stdint.h>
#include <stdio.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "package/format.h"

// Deflate levels: 0 (stored blocks) to 12; the default was chosen by
// measurement (docs/benchmarks.md): smaller output than zlib's level 9 in
// a fraction of its time.
#define NEP_DEFAULT_PACK_LEVEL 6
const int kMaxPackLevel = 12;
const int kDefaultPackLevel = NEP_DEFAULT_PACK_LEVEL;

// Chunks of the writer's window per packing thread, and what a piece
// counts in it besides its unpacked bytes (its record, names, buffers).
const size_t kWindowChunksPerThread = 6;
const size_t kPieceCost = 256;

class PackageWriter {
  struct Piece;
  class Packer;

 public:
  PackageWriter();
  ~PackageWriter();
  PackageWriter(const PackageWriter&) = delete;
  PackageWriter& operator=(const PackageWriter&) = delete;

  // Packs file chunks on `threads` threads (0: one per processor). Call
  // before create; the default is 1, everything on the calling thread.
  void setThreads(unsigned threads);
  // The deflate level, 0 to kMaxPackLevel (default kDefaultPackLevel).
  // Call before create; create fails on a level out of range.
  void setLevel(int level);
  // Whether names keep the name rules of names.h (the default): with
  // false, only the layout's own limits are checked (a length that fits
  // its length byte, no NUL), so that a test can make the packages that
  // another packer could make and the installer must take as they are.
  void setNameRules(bool keep) { nameRules_ = keep; }
  // Whether finish adds the checksum entry (package_sum.h), the last
  // record: the default, and every package nep-pack writes has it. With
  // false the package is as the design's packers write it, for tests of
  // what the installer does with damage it meets only as it reads.
  void setChecksum(bool add) { checksum_ = add; }
  // Called on the calling thread after each file chunk is written, with
  // the file bytes written so far.
  void setProgress(std::function<void(uint64_t)> progress) { progress_ = std::move(progress); }

  // Starts a package at `path` (created or truncated).
  bool create(const std::string& path, const std::string& packageName = "");
  // The same with the package starting at byte `base` of the file, for an
  // installer written in one pass: the bytes before it are left for the
  // caller (a hole, until it writes them). On failure the file is removed.
  bool createAt(const std::string& path, uint64_t base, const std::string& packageName = "");

  // String entries: "AppN", "RunS", "DirD", "DelD", "DelF".
  bool addString(EntryTag tag, const std::string& text);
  // The "SumC" record; its total is filled in by finish, so it may be
  // added before the files it counts.
  bool addTotal();
  // A picture: the packed DIB (BITMAPINFOHEADER, colour table, rows).
  bool addPicture(const std::string& name, const void* dib, size_t size);
  // A file read from `sourcePath`, installed as `relativeName` (backslashes
  // between levels).
  bool addFile(const std::string& relativeName, const std::string& sourcePath);
  // The same from bytes in memory.
  bool addFileBytes(const std::string& relativeName, const void* bytes, size_t size);
  // "Grup" or "Desk".
  bool addShortcut(EntryTag tag, const std::string& linkName,
                   const std::string& targetName);
  // "root": e.g. "HLM", "Software\\Vendor\\Product".
  bool addKey(const std::string& rootName, const std::string& subkey);
  // "valr": value name, type string ("REG_SZ"), data.
  bool addValue(const std::string& valueName, const std::string& type,
                const std::string& data);

  // Any record with any payload, stored as every piece is (PackPiece);
  // an empty payload with `noData` gives a record without stored bytes.
  // For tests and tools that need records the other calls do not make.
  bool addRecord(EntryTag tag, const std::string& name, const void* payload,
                 size_t size, bool noData = false);

  // Adds the checksum entry (unless setChecksum(false)), writes the
  // directory and the header, and closes the file.
  bool finish();

  const std::string& error() const { return error_; }
  // The package's size in bytes, once finish has written it.
  uint64_t size() const { return position_; }
  uint64_t totalBytes() const { return totalBytes_; }
  unsigned threads() const { return threads_; }
  int level() const { return level_; }
  // The most window bytes that waited to be written at once (each piece's
  // unpacked bytes plus kPieceCost): the memory bound.
  size_t peakPendingBytes() const { return peakPendingBytes_; }
  // The byte bound of the window for `threads` packing threads.
  static size_t windowBytes(unsigned threads);
  size_t recordCount() const { return records_.size(); }

 private:
  bool fail(const std::string& message);
  bool checkName(const std::string& name);
  bool storePiece(const void* bytes, size_t size, uint32_t* offset,
                  uint32_t* packedSize);
  bool writeBytes(const void* bytes, size_t size);
  bool writeAt(uint64_t position, const void* bytes, size_t size);
  bool appendRecord(EntryTag tag, const std::string& name, uint32_t offset,
                    uint32_t unpackedSize, uint32_t packedSize);
  bool addEntry(EntryTag tag, const std::string& name,
                const std::vector<uint8_t>& payload);
  bool beginFile(const std::string& relativeName);
  bool submitChunk(std::vector<uint8_t>&& bytes);
  bool submitFileEnd();
  bool queuePiece(std::unique_ptr<Piece> piece);
  bool retireOldest();
  bool retireFinished();
  bool drain();
  bool writeChunk(Piece& piece);
  bool writeFileEntry(Piece& piece);
  void discardPending();

  FILE* file_ = nullptr;
  std::string path_;
  std::string packageName_;
  std::string error_;
  uint64_t base_ = 0;       // the file offset of the package's first byte
  uint64_t position_ = 0;   // next byte of the resource to write
  uint64_t totalBytes_ = 0;
  int totalRecord_ = -1;
  std::vector<DirectoryRecord> records_;
  std::vector<ChunkRecord> fileChunks_;  // written chunks of the file being retired
  std::string fileName_;    // the file being added
  uint64_t fileSize_ = 0;   // its bytes submitted so far
  uint64_t submittedBytes_ = 0;  // file bytes of all files submitted
  uint64_t writtenBytes_ = 0;    // file bytes whose chunks are written
  bool checksum_ = true;
  // Adler-32 of the bytes written after the header, and their count, but
  // for the checksum entry's own stored bytes (written apart, at finish).
  uint32_t dataSum_ = 1;
  uint64_t summedBytes_ = 0;

  unsigned threads_ = 1;
  int level_ = kDefaultPackLevel;
  bool nameRules_ = true;
  size_t pendingBytes_ = 0;      // window bytes of the pieces in pending_
  size_t peakPendingBytes_ = 0;
  std::unique_ptr<Packer> packer_;       // worker threads, when more than one
  std::deque<std::unique_ptr<Piece>> pending_;  // added, not yet written, in order
  std::function<void(uint64_t)> progress_;
};

// The writer's checks of what it is given, one per entry kind: empty when
// the writer takes it, else the error it gives. What they accept, the
// installer's parsers (entries.h) and name rules (names.h) accept.
std::string StringEntryFault(EntryTag tag, const std::string& text);
std::string FileNameFault(const std::string& relativeName);
std::string ShortcutFault(const std::string& linkName, const std::string& targetName);
std::string KeyFault(const std::string& rootName, const std::string& subkey);
std::string ValueFault(const std::string& valueName, const std::string& type,
                       const std::string& data);

// Packs `size` bytes into one zlib stream at `level` (0 to kMaxPackLevel);
// yields false on a level out of range or when the compressor fails. The
// one place where the packer's deflate is chosen: libdeflate where the
// build has it, else zlib (levels above 9 pack as 9).
bool PackBytes(const void* bytes, size_t size, int level, std::vector<uint8_t>* packed);
// The same at kDefaultPackLevel.
bool PackBytes(const void* bytes, size_t size, std::vector<uint8_t>* packed);

// A piece as the writer stores it: the deflate stream of PackBytes at
// `level` when it
// is shorter than the piece, else the shorter of that stream and a stored-
// block stream, but never a stream exactly as long as the piece (that
// length means "raw", whose bytes carry no check). Yields false when zlib
// fails. The one place where the writer packs.
bool PackPiece(const void* bytes, size_t size, int level, std::vector<uint8_t>* stored);

// `size` bytes as one zlib stream (header 78 DA) of stored deflate blocks
// with its Adler-32: StoredBlocksLength(size) bytes, always more than size.
void StoredBlocksStream(const void* bytes, size_t size, std::vector<uint8_t>* stream);
size_t StoredBlocksLength(size_t size);

// The bytes of a packed package written to a file, for tests and tools.
bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes);

#endif
