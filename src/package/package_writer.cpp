/*
 * Writes a package front to back: a blank header, the stored chunks and entries, the optional
 * checksum entry, the directory, and at last the real header over the blank one. Calls run from
 * create or createAt through the add methods to finish, with setThreads and setLevel before them.
 * File chunks pass through the `pending_` queue, where worker threads may pack them in any order
 * while the calling thread writes them in the order added. Other entries drain that queue first,
 * so records keep the order of the calls. Any fail drops the queue and removes the unfinished
 * output.
 */
#include "package/package_writer.h"

#include <errno.h>
#include <string.h>
#include <zlib.h>
#ifdef NEP_HAVE_LIBDEFLATE
#include <libdeflate.h>
#endif

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "package/entries.h"
#include "package/entry_kinds.h"
#include "package/names.h"
#include "package/package_sum.h"
#include "package/registry_names.h"

namespace {

// The largest value that the format's 32-bit sizes and offsets can hold.
const uint64_t kMax32 = 0xFFFFFFFFull;

// A payload laid out by one of the writers of entries.h.
template <typename Put>
std::vector<uint8_t> Payload(const Put& put) {
  // `put` runs twice: with no buffer it must still return the full size it needs, and the second
  // call then fills a vector of exactly that size.
  std::vector<uint8_t> payload(put(nullptr, 0));
  put(payload.data(), uint32_t(payload.size()));
  return payload;
}

// The entry writers take c_str(), so text with an inner NUL would be cut short there; the callers
// refuse it first.
bool HoldsNul(const std::string& text) { return text.find('\0') != std::string::npos; }

// The label of the entry kinds' table; "Remove" for a tag it has none for.
const char* LabelFor(EntryTag tag) {
  const EntryKind* kind = FindEntryKind(tag);
  return kind && kind->label ? kind->label : "Remove";
}

}  // namespace

// One piece added but not yet written: a file chunk, or the end of a file
// (whose entry is built from its written chunks when its turn comes).
struct PackageWriter::Piece {
  enum Kind { kChunk, kFileEnd } kind = kChunk;
  std::vector<uint8_t> raw;     // the chunk's bytes
  std::vector<uint8_t> packed;  // set once packed
  // Set by a worker before `done`, or by writeChunk itself when there is no packer.
  bool packed_ok = false;
  bool done = false;            // packing has finished (guarded by the packer)
  std::string fileName;         // kFileEnd: the file's name and size
  uint64_t fileSize = 0;
};

// Worker threads that pack chunks in any order; the writer waits for each
// piece in its own order. Pieces queued here stay owned by the writer.
class PackageWriter::Packer {
 public:
  // The threads start in the constructor's body, when all members are already initialised, so run
  // may use the mutex and `level_` at once.
  Packer(unsigned threads, int level) : level_(level) {
    for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { run(); });
  }
  // A worker in the middle of a piece finishes it before it sees `stopping_`, so the pieces must
  // outlive the join.
  ~Packer() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
      queue_.clear();
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) worker.join();
  }
  void submit(Piece* piece) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(piece);
    }
    // One new piece needs one worker. The lock is already given up, so the woken thread can take
    // it without waiting again.
    wake_.notify_one();
  }
  void wait(Piece* piece) {
    std::unique_lock<std::mutex> lock(mutex_);
    // `finished_` is signalled for whichever piece is ready, so the waiter tests its own. Once
    // `done` is seen, no worker touches the piece again and the writer may use it without the
    // lock.
    finished_.wait(lock, [piece] { return piece->done; });
  }
  bool isDone(Piece* piece) {
    std::lock_guard<std::mutex> lock(mutex_);
    return piece->done;
  }
  // Drops the pieces not started and waits for those being packed, so the
  // caller may free every piece afterwards.
  void cancel() {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.clear();
    // A worker takes a piece and raises `busy_` under one hold of the mutex, so no piece can be
    // missing from both the queue and the count.
    finished_.wait(lock, [this] { return busy_ == 0; });
  }

 private:
  void run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      // The predicate also covers a piece queued or a stop requested before this thread began to
      // wait, when the signal itself would be lost.
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) return;
      Piece* piece = queue_.front();
      queue_.pop_front();
      ++busy_;
      lock.unlock();
      // Packing runs without the lock, which is what lets the workers run in parallel. The piece
      // has left the queue, so this worker alone handles its buffers.
      bool ok = PackPiece(piece->raw.data(), piece->raw.size(), level_, &piece->packed);
      lock.lock();
      piece->packed_ok = ok;
      piece->done = true;
      --busy_;
      // The signal serves both wait, which looks at one piece, and cancel, which looks at `busy_`,
      // hence notify_all.
      finished_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable finished_;
  // Plain pointers into the writer's `pending_`; a piece has to stay there until it is done or
  // cancelled.
  std::deque<Piece*> queue_;
  std::vector<std::thread> workers_;
  int level_;
  // Pieces taken from the queue whose packing has not finished.
  int busy_ = 0;
  bool stopping_ = false;
};

#ifdef NEP_HAVE_LIBDEFLATE
namespace {

// One compressor per thread, kept for the level it was made for: making
// one costs more than packing a small piece.
struct ThreadCompressor {
  libdeflate_compressor* compressor = nullptr;
  int level = -1;
  ~ThreadCompressor() {
    if (compressor) libdeflate_free_compressor(compressor);
  }
  libdeflate_compressor* forLevel(int wanted) {
    if (compressor && level == wanted) return compressor;
    if (compressor) libdeflate_free_compressor(compressor);
    compressor = libdeflate_alloc_compressor(wanted);
    // After a failed allocation the level goes back to -1 and the pointer is null, so the next
    // call tries again.
    level = compressor ? wanted : -1;
    return compressor;
  }
};

// A libdeflate compressor must not be used by two threads at once, so each thread has its own,
// freed when the thread ends.
thread_local ThreadCompressor threadCompressor;

}  // namespace

bool PackBytes(const void* bytes, size_t size, int level, std::vector<uint8_t>* packed) {
  if (level < 0 || level > kMaxPackLevel) return false;
  libdeflate_compressor* compressor = threadCompressor.forLevel(level);
  if (!compressor) return false;
  // The buffer first gets the worst-case size for this input, then is cut to the real length
  // below. With that much room, a length of 0 can only be a failure.
  packed->resize(libdeflate_zlib_compress_bound(compressor, size));
  size_t length = libdeflate_zlib_compress(compressor, bytes, size, packed->data(), packed->size());
  if (length == 0) return false;
  packed->resize(length);
  return true;
}
#else
// Without libdeflate (the Windows-side test programs, the fuzz tree):
// zlib, whose levels end at 9.
bool PackBytes(const void* bytes, size_t size, int level, std::vector<uint8_t>* packed) {
  if (level < 0 || level > kMaxPackLevel) return false;
  // `length` carries the buffer's capacity into compress2 and the stream's length out of it.
  uLongf length = compressBound(uLong(size));
  packed->resize(length);
  int status = compress2(packed->data(), &length, static_cast<const Bytef*>(bytes),
                         uLong(size), level > Z_BEST_COMPRESSION ? Z_BEST_COMPRESSION : level);
  if (status != Z_OK) return false;
  packed->resize(length);
  return true;
}
#endif

bool PackBytes(const void* bytes, size_t size, std::vector<uint8_t>* packed) {
  return PackBytes(bytes, size, kDefaultPackLevel, packed);
}

// Builds a valid zlib stream without compression, whose length depends on `size` alone. For 70,000
// bytes it has two blocks, of 65,535 and 4,465 bytes; the second block's header is 01 71 11 8E EE:
// the final flag, the length with its low byte first, and the length's complement.
void StoredBlocksStream(const void* bytes, size_t size, std::vector<uint8_t>* stream) {
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  const size_t kBlock = 0xFFFF;  // the most one stored block holds
  stream->clear();
  stream->reserve(StoredBlocksLength(size));
  stream->push_back(0x78);  // the header packages use for every stream
  stream->push_back(0xDA);
  size_t at = 0;
  // The body runs once even for size 0, because a deflate stream needs a final block. An empty
  // input thus gives 11 bytes: 2 of header, 5 of block header and 4 of check.
  do {
    size_t block = size - at < kBlock ? size - at : kBlock;
    stream->push_back(at + block == size ? 1 : 0);  // BFINAL on the last, BTYPE 00
    stream->push_back(uint8_t(block));
    stream->push_back(uint8_t(block >> 8));
    stream->push_back(uint8_t(~block));
    stream->push_back(uint8_t(~block >> 8));
    if (block) stream->insert(stream->end(), data + at, data + at + block);
    at += block;
  } while (at < size);
  // With a null buffer zlib's adler32 returns its starting value, 1.
  uLong check = adler32(1, nullptr, 0);
  for (size_t done = 0; done < size;) {  // adler32 takes at most 4 GiB per call
    size_t step = size - done < 0x40000000 ? size - done : 0x40000000;
    check = adler32(check, data + done, uInt(step));
    done += step;
  }
  // The check goes out with its high byte first, as zlib streams require, unlike the block lengths
  // above.
  for (int i = 3; i >= 0; --i) stream->push_back(uint8_t(check >> (8 * i)));
}

size_t StoredBlocksLength(size_t size) {
  // Rounds up: 65,535 bytes need one block and 65,536 need two. This must agree with
  // StoredBlocksStream; for the 4-byte checksum value it gives 2 + 5 + 4 + 4 = 15.
  size_t blocks = size == 0 ? 1 : (size + 0xFFFE) / 0xFFFF;
  return 2 + 5 * blocks + size + 4;
}

bool PackPiece(const void* bytes, size_t size, int level, std::vector<uint8_t>* stored) {
  if (!PackBytes(bytes, size, level, stored)) return false;
  // A deflate stream exactly as long as the piece would be read as raw
  // bytes, which carry no check; a stored-block stream is always longer.
  if (stored->size() < size) return true;
  // For a 100-byte piece the stored-block length is 111. A deflate stream of 99 or 105 bytes is
  // kept, while one of 100, which would read as raw, or of 120, which is longer than need be, is
  // replaced by the 111-byte stream.
  if (stored->size() != size && stored->size() <= StoredBlocksLength(size)) return true;
  StoredBlocksStream(bytes, size, stored);
  return true;
}

bool ReadWholeFile(const std::string& path, std::vector<uint8_t>* bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file) return false;
  bytes->clear();
  uint8_t block[65536];
  size_t got;
  while ((got = fread(block, 1, sizeof(block), file)) > 0) {
    bytes->insert(bytes->end(), block, block + got);
  }
  // fread returns 0 both at the end and on an error, so ferror decides which it was. After an
  // error `bytes` keeps what was read so far.
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

PackageWriter::PackageWriter() {}

PackageWriter::~PackageWriter() {
  discardPending();
  // finish clears `file_`, so an open file here means an unfinished package, which is not left on
  // disk.
  if (file_) {
    fclose(file_);
    remove(path_.c_str());
  }
}

// Ignored once a package is open, since the packer is made in createAt. Zero asks for the
// machine's thread count, which the library may report as 0 when unknown; one thread is then used.
void PackageWriter::setThreads(unsigned threads) {
  if (file_) return;
  if (threads == 0) threads = std::thread::hardware_concurrency();
  threads_ = threads ? threads : 1;
}

void PackageWriter::setLevel(int level) {
  // The range is not checked here; createAt refuses a bad level.
  if (!file_) level_ = level;
}

size_t PackageWriter::windowBytes(unsigned threads) {
  // The most that `pending_` may hold before queuePiece starts to write out old pieces, in
  // unpacked bytes plus a fixed cost per piece.
  return size_t(threads ? threads : 1) * kWindowChunksPerThread * (kChunkSize + kPieceCost);
}

void PackageWriter::discardPending() {
  // The order matters: the workers hold plain pointers into `pending_`, so they must be idle
  // before the pieces are freed.
  if (packer_) packer_->cancel();
  pending_.clear();
  pendingBytes_ = 0;
  packer_.reset();
}

bool PackageWriter::fail(const std::string& message) {
  // Only the first message is kept, because later calls on the closed writer fail as well and
  // would hide the cause. The result is always false, so callers can return it directly.
  if (error_.empty()) error_ = message;
  discardPending();
  if (file_) {
    fclose(file_);
    file_ = nullptr;
    remove(path_.c_str());
  }
  return false;
}

bool PackageWriter::create(const std::string& path, const std::string& packageName) {
  return createAt(path, 0, packageName);
}

bool PackageWriter::createAt(const std::string& path, uint64_t base,
                             const std::string& packageName) {
  // This comes before `path_` changes, so that fail closes and removes the package already open,
  // not a file at the new path.
  if (file_) return fail("a package is already being written");
  path_ = path;
  if (level_ < 0 || level_ > kMaxPackLevel) {
    return fail("compression level " + std::to_string(level_) + " is not between 0 and " +
                std::to_string(kMaxPackLevel));
  }
  if (packageName.size() >= kNameFieldSize) {
    return fail("package name \"" + packageName + "\" is longer than 15 characters");
  }
  packageName_ = packageName;
  file_ = fopen(path.c_str(), "wb");
  if (!file_) return fail(path + ": cannot create: " + strerror(errno));
  base_ = base;
  // The round trip through off_t finds a base too large for the platform's file offsets, such as 5
  // GiB where off_t has 32 bits. All package positions count from this base.
  if (uint64_t(off_t(base)) != base || off_t(base) < 0 ||
      fseeko(file_, off_t(base), SEEK_SET) != 0) {
    return fail(path + ": cannot seek: " + strerror(errno));
  }
  // With one thread `packer_` stays null, which tells queuePiece and writeChunk to pack on the
  // calling thread.
  if (threads_ > 1) packer_.reset(new Packer(threads_, level_));
  // The header's place, filled in by finish; the sum takes the header
  // as it is then.
  uint8_t header[sizeof(ArchiveHeader)] = {};
  // Writing the blank header moves `position_` past 0, so no stored payload gets offset 0, which
  // the reader takes to mean a record without data.
  if (!writeBytes(header, sizeof(header))) return false;
  dataSum_ = 1;
  summedBytes_ = 0;
  return true;
}

bool PackageWriter::writeBytes(const void* bytes, size_t size) {
  if (!file_) return fail("no package is open");
  // Tested before anything is written; a package may end at 0xFFFFFFFF exactly but not beyond.
  if (position_ + size > kMax32) {
    return fail("package would exceed 4 GiB, the most its 32-bit offsets can address");
  }
  if (size && fwrite(bytes, 1, size, file_) != size) {
    return fail(path_ + ": write failed: " + strerror(errno));
  }
  position_ += size;
  // Position, sum and count move together, so `dataSum_` covers each byte appended here, and
  // finish has to undo it for the bytes the checksum leaves out.
  dataSum_ = PackageAdler32(dataSum_, bytes, size);
  summedBytes_ += size;
  return true;
}

// Writes `size` bytes at package offset `position`, over what was left
// there, and comes back to the end.
bool PackageWriter::writeAt(uint64_t position, const void* bytes, size_t size) {
  // Neither `position_` nor `dataSum_` changes, so a caller that overwrites summed bytes must
  // account for them itself.
  if (fseeko(file_, off_t(base_ + position), SEEK_SET) != 0 ||
      fwrite(bytes, 1, size, file_) != size || fseeko(file_, 0, SEEK_END) != 0) {
    return fail(path_ + ": write failed: " + strerror(errno));
  }
  return true;
}

bool PackageWriter::checkName(const std::string& name) {
  // One byte of the field is kept for the NUL that ends the name.
  if (name.size() >= kNameFieldSize) {
    return fail("record name \"" + name + "\" is longer than 15 characters");
  }
  return true;
}

bool PackageWriter::storePiece(const void* bytes, size_t size, uint32_t* offset,
                               uint32_t* packedSize) {
  if (size > kMax32) return fail("a piece of more than 4 GiB cannot be stored");
  std::vector<uint8_t> stored;
  if (!PackPiece(bytes, size, level_, &stored)) return fail("deflate could not pack a piece");
  // Checked again after packing, because data that does not compress grows by the stream's headers
  // and check.
  if (stored.size() > kMax32) return fail("a piece of more than 4 GiB cannot be stored");
  *offset = uint32_t(position_);
  *packedSize = uint32_t(stored.size());
  return writeBytes(stored.data(), stored.size());
}

bool PackageWriter::appendRecord(EntryTag tag, const std::string& name, uint32_t offset,
                                 uint32_t unpackedSize, uint32_t packedSize) {
  if (!file_) return fail("no package is open");
  if (!checkName(name)) return false;
  // Keeps the unpacked directory below 2 GiB, which is 48,806,446 records of 44 bytes.
  if (records_.size() >= 0x7FFFFFFF / sizeof(DirectoryRecord)) {
    return fail("too many records for one package");
  }
  DirectoryRecord record;
  // The zeros pad the name with NULs and fill the fields not set below, so the directory's bytes
  // are the same from run to run.
  memset(&record, 0, sizeof(record));
  record.tag = tag;
  record.dataOffset = offset;
  record.unpackedSize = unpackedSize;
  record.packedSize = packedSize;
  // `index` must equal the record's place in the directory: findName returns this field and fetch
  // uses it as a position.
  record.index = uint32_t(records_.size());
  memcpy(record.name, name.data(), name.size());
  records_.push_back(record);
  return true;
}

bool PackageWriter::addEntry(EntryTag tag, const std::string& name,
                             const std::vector<uint8_t>& payload) {
  if (!file_) return fail("no package is open");
  if (!checkName(name)) return false;
  // Files still queued have bytes to write and records to append, and those belong before this
  // entry.
  if (!drain()) return false;
  uint32_t offset = 0, packedSize = 0;
  if (!storePiece(payload.data(), payload.size(), &offset, &packedSize)) return false;
  return appendRecord(tag, name, offset, uint32_t(payload.size()), packedSize);
}

bool PackageWriter::addRecord(EntryTag tag, const std::string& name, const void* payload,
                              size_t size, bool noData) {
  // The payload is not read; its size goes into both size fields, and offset 0 marks the record as
  // having no data.
  if (noData) return drain() && appendRecord(tag, name, 0, uint32_t(size), uint32_t(size));
  const uint8_t* bytes = static_cast<const uint8_t*>(payload);
  return addEntry(tag, name, std::vector<uint8_t>(bytes, bytes + size));
}

bool PackageWriter::addString(EntryTag tag, const std::string& text) {
  // Without the name rules a removal path is checked as any string entry.
  std::string why = StringEntryFault(nameRules_ ? tag : EntryTag(kTagRun), text);
  if (!why.empty()) return fail(why);
  return addEntry(tag, LabelFor(tag), Payload([&](uint8_t* out, uint32_t capacity) {
                    return PutStringEntry(text.c_str(), out, capacity);
                  }));
}

bool PackageWriter::addTotal() {
  if (totalRecord_ != -1) return fail("the package already has a total record");
  if (!drain()) return false;
  // Taken after the drain, which may append records and so move the place of this one. finish
  // fills in the sizes once all files are counted.
  totalRecord_ = int(records_.size());
  return appendRecord(kTagSum, LabelFor(kTagSum), 0, 0, 0);
}

bool PackageWriter::addPicture(const std::string& name, const void* dib, size_t size) {
  if (size < 40) return fail("picture \"" + name + "\" is shorter than its 40-byte header");
  // The queued files must have their records before the loop below compares names. The reader's
  // findName returns the first match, so a later record of the same name could not be reached by
  // name.
  if (!drain()) return false;
  for (const DirectoryRecord& record : records_) {
    if (strncmp(record.name, name.c_str(), kNameFieldSize) == 0) {
      return fail("picture \"" + name +
                  "\" would be hidden by an earlier record of the same name");
    }
  }
  const uint8_t* bytes = static_cast<const uint8_t*>(dib);
  return addEntry(kTagPicture, name, std::vector<uint8_t>(bytes, bytes + size));
}

bool PackageWriter::addShortcut(EntryTag tag, const std::string& linkName,
                                const std::string& targetName) {
  std::string why = ShortcutFault(linkName, targetName);
  // Without the name rules only the limits the entry's form needs remain: the length of each text
  // and no inner NUL.
  if (!nameRules_) {
    why = linkName.size() > kMaxShortText || targetName.size() > kMaxShortText ||
                  HoldsNul(linkName) || HoldsNul(targetName)
              ? "shortcut \"" + linkName + "\": names too long or holding a NUL"
              : "";
  }
  if (!why.empty()) return fail(why);
  return addEntry(tag, LabelFor(tag), Payload([&](uint8_t* out, uint32_t capacity) {
                    return PutShortcutEntry(linkName.c_str(), targetName.c_str(), out, capacity);
                  }));
}

bool PackageWriter::addKey(const std::string& rootName, const std::string& subkey) {
  std::string why = KeyFault(rootName, subkey);
  // The 15 characters include the opening quote, so only the unknown-root message matches;
  // "registry root name is too long" stays an error. The test depends on the wording in KeyFault.
  if (!nameRules_ && why.compare(0, 15, "registry root \"") == 0) why.clear();  // any root
  if (!why.empty()) return fail(why);
  return addEntry(kTagRoot, LabelFor(kTagRoot), Payload([&](uint8_t* out, uint32_t capacity) {
                    return PutKeyEntry(rootName.c_str(), subkey.c_str(), out, capacity);
                  }));
}

bool PackageWriter::addValue(const std::string& valueName, const std::string& type,
                             const std::string& data) {
  std::string why = ValueFault(valueName, type, data);
  if (!why.empty()) return fail(why);
  return addEntry(kTagValue, LabelFor(kTagValue), Payload([&](uint8_t* out, uint32_t capacity) {
                    return PutValueEntry(valueName.c_str(), type.c_str(), data.c_str(), out,
                                         capacity);
                  }));
}

bool PackageWriter::beginFile(const std::string& relativeName) {
  if (!file_) return fail("no package is open");
  std::string why = FileNameFault(relativeName);
  // The looser check replaces the result of FileNameFault and keeps only the length limit and the
  // ban on NULs.
  if (!nameRules_) {
    why = relativeName.size() > kMaxFileNameLength || HoldsNul(relativeName)
              ? "file name \"" + relativeName + "\" is too long or holds a NUL"
              : "";
  }
  if (!why.empty()) return fail(why);
  fileName_ = relativeName;
  // The size restarts for each file, while `submittedBytes_` runs on over all of them.
  fileSize_ = 0;
  return true;
}

// Queues a chunk for packing.
bool PackageWriter::submitChunk(std::vector<uint8_t>&& bytes) {
  fileSize_ += bytes.size();
  submittedBytes_ += bytes.size();
  if (fileSize_ > kMax32) return fail("file \"" + fileName_ + "\" is larger than 4 GiB");
  // The total record holds the sum of all file sizes in 32 bits, so the sum is limited here,
  // before finish narrows it.
  if (submittedBytes_ > kMax32) {
    return fail("the files add up to more than 4 GiB, the most a package can count");
  }
  std::unique_ptr<Piece> piece(new Piece);
  piece->raw = std::move(bytes);
  return queuePiece(std::move(piece));
}

bool PackageWriter::submitFileEnd() {
  std::unique_ptr<Piece> piece(new Piece);
  piece->kind = Piece::kFileEnd;
  piece->fileName = fileName_;
  piece->fileSize = fileSize_;
  // There is nothing to pack, so the piece is ready from the start and retireFinished can pass it
  // without waiting.
  piece->done = true;
  return queuePiece(std::move(piece));
}

// Writes the pieces at the head that are ready, then the oldest ones,
// waiting for their packing, while the window has no room for `piece`;
// then queues it. A piece counts its unpacked bytes plus kPieceCost.
// Without threads the piece is written at once.
bool PackageWriter::queuePiece(std::unique_ptr<Piece> piece) {
  // Taken before `piece` is moved into the queue. retireOldest subtracts the same amount, so `raw`
  // must keep its size until then.
  size_t cost = piece->raw.size() + kPieceCost;
  if (!retireFinished()) return false;
  // The loop also ends when the queue is empty, so a piece larger than the whole window is still
  // accepted, alone.
  while (!pending_.empty() && pendingBytes_ + cost > windowBytes(threads_)) {
    if (!retireOldest()) return false;
  }
  // Moving the unique_ptr does not move the piece itself, so this pointer stays valid for the
  // packer.
  Piece* queued = piece.get();
  bool pack = piece->kind == Piece::kChunk;
  pending_.push_back(std::move(piece));
  pendingBytes_ += cost;
  peakPendingBytes_ = std::max(peakPendingBytes_, pendingBytes_);
  if (!packer_) return drain();  // packed and written at once, in order
  if (pack) packer_->submit(queued);
  return true;
}

bool PackageWriter::writeChunk(Piece& piece) {
  if (!packer_) {
    piece.packed_ok = PackPiece(piece.raw.data(), piece.raw.size(), level_, &piece.packed);
  }
  if (!piece.packed_ok) return fail("deflate could not pack a piece");
  ChunkRecord chunk;
  chunk.tag = kTagChunk;
  // The offset is noted before writeBytes moves `position_` past the chunk.
  chunk.dataOffset = uint32_t(position_);
  chunk.unpackedSize = uint32_t(piece.raw.size());
  chunk.packedSize = uint32_t(piece.packed.size());
  if (!writeBytes(piece.packed.data(), piece.packed.size())) return false;
  // The chunks gather here until their file's end piece comes up. As pieces are written in the
  // order queued, the list holds the chunks of one file only.
  fileChunks_.push_back(chunk);
  writtenBytes_ += piece.raw.size();
  // Reports the unpacked bytes written so far over all files, not those of this chunk.
  if (progress_) progress_(writtenBytes_);
  return true;
}

bool PackageWriter::writeFileEntry(Piece& piece) {
  totalBytes_ += piece.fileSize;
  // The payload copies the chunk list, which is then cleared for the next file. An empty file has
  // no chunks and gives an entry with an empty list.
  std::vector<uint8_t> payload = Payload([&](uint8_t* out, uint32_t capacity) {
    return PutFileEntry(piece.fileName.c_str(), uint32_t(piece.fileSize), fileChunks_.data(),
                        uint32_t(fileChunks_.size()), out, capacity);
  });
  fileChunks_.clear();
  uint32_t offset = 0, packedSize = 0;
  if (!storePiece(payload.data(), payload.size(), &offset, &packedSize)) return false;
  return appendRecord(kTagCopy, LabelFor(kTagCopy), offset, uint32_t(payload.size()), packedSize);
}

// Writes the oldest pending piece, waiting for its packing if need be.
bool PackageWriter::retireOldest() {
  // The piece leaves the queue but stays alive in this local until it is written, even if a
  // failure clears `pending_` meanwhile. The queue must not be empty.
  std::unique_ptr<Piece> piece = std::move(pending_.front());
  pending_.pop_front();
  pendingBytes_ -= piece->raw.size() + kPieceCost;
  if (packer_ && piece->kind == Piece::kChunk) packer_->wait(piece.get());
  return piece->kind == Piece::kChunk ? writeChunk(*piece) : writeFileEntry(*piece);
}

// Writes the pieces at the head whose packing has finished, without
// waiting: the window makes room as soon as the threads do.
bool PackageWriter::retireFinished() {
  // Without a packer nothing waits between calls, since queuePiece drains at once.
  if (!packer_) return true;
  while (!pending_.empty() && packer_->isDone(pending_.front().get())) {
    if (!retireOldest()) return false;
  }
  return true;
}

bool PackageWriter::drain() {
  while (!pending_.empty()) {
    if (!retireOldest()) return false;
  }
  return true;
}

bool PackageWriter::addFile(const std::string& relativeName, const std::string& sourcePath) {
  if (!beginFile(relativeName)) return false;
  FILE* source = fopen(sourcePath.c_str(), "rb");
  if (!source) return fail(sourcePath + ": cannot open: " + strerror(errno));
  bool ok = true;
  for (;;) {
    std::vector<uint8_t> chunk(kChunkSize);
    size_t got = fread(chunk.data(), 1, chunk.size(), source);
    // Reached for an empty file, or when the last chunk was a full one; no empty chunk is queued.
    if (got == 0) break;
    chunk.resize(got);
    if (!submitChunk(std::move(chunk))) {
      ok = false;
      break;
    }
    if (got < size_t(kChunkSize)) break;
  }
  // A short read may be the end or an error, and ferror tells them apart. After a failed
  // submitChunk the first error stands.
  if (ok && ferror(source)) ok = fail(sourcePath + ": read failed: " + strerror(errno));
  fclose(source);
  return ok && submitFileEnd();
}

bool PackageWriter::addFileBytes(const std::string& relativeName, const void* bytes,
                                 size_t size) {
  if (!beginFile(relativeName)) return false;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  // For size 0 the loop does not run, and the file is recorded by its end piece alone.
  for (size_t done = 0; done < size; done += kChunkSize) {
    size_t piece = size - done < size_t(kChunkSize) ? size - done : size_t(kChunkSize);
    if (!submitChunk(std::vector<uint8_t>(data + done, data + done + piece))) return false;
  }
  return submitFileEnd();
}

bool PackageWriter::finish() {
  if (!file_) return fail("no package is open");
  // Everything queued must be written before the totals and the directory are taken.
  if (!drain()) return false;
  packer_.reset();
  if (totalRecord_ != -1) {
    records_[totalRecord_].unpackedSize = uint32_t(totalBytes_);
    records_[totalRecord_].packedSize = uint32_t(totalBytes_);
  }
  // The checksum entry's stored bytes are kept with a value of 0, so that
  // the directory, which the sum covers, is complete before the sum; the
  // sum leaves out the value and its stream's check (package_sum.h).
  const uint8_t noValue[kChecksumPayloadSize] = {};
  std::vector<uint8_t> sumStream;
  uint64_t sumAt = position_;
  if (checksum_) {
    StoredBlocksStream(noValue, sizeof noValue, &sumStream);
    // The reader finds the sum by fixed offsets within these 15 bytes, so a stream of another
    // length must not be written.
    if (sumStream.size() != size_t(kChecksumStoredSize)) return fail("the checksum entry's layout");
    // Only the first 7 of the 15 bytes enter the sum. The next 8, the value and its check, are
    // written too, but the sum and count are put back to what they were before them.
    if (!writeBytes(sumStream.data(), kChecksumValueAt)) return false;
    uint32_t summed = dataSum_;
    uint64_t count = summedBytes_;
    if (!writeBytes(sumStream.data() + kChecksumValueAt, kChecksumHole)) return false;
    dataSum_ = summed;  // the hole is not summed
    summedBytes_ = count;
    // Appended after all other records, because CheckPackageSum looks only at the last one.
    if (!appendRecord(kTagChecksum, LabelFor(kTagChecksum), uint32_t(sumAt), kChecksumPayloadSize,
                      kChecksumStoredSize)) {
      return false;
    }
  }
  std::vector<uint8_t> directory;
  if (!PackPiece(records_.data(), records_.size() * sizeof(DirectoryRecord), level_,
                 &directory)) {
    return fail("deflate could not pack the directory");
  }
  ArchiveHeader header;
  // The whole header goes into the sum, so bytes not set below must have a known value.
  memset(&header, 0, sizeof(header));
  header.packageTag = NEP_PACKAGE_TAG;
  memcpy(header.packageName, packageName_.data(), packageName_.size());
  // With a base of 0, the offsets in records and chunks count from the start of the package.
  header.dataBase = 0;
  header.directoryOffset = uint32_t(position_);
  header.recordCount = uint32_t(records_.size());
  header.directorySize = uint32_t(directory.size());
  if (!writeBytes(directory.data(), directory.size())) return false;
  if (checksum_) {
    // The header comes first in the sum, and is known only now.
    uint32_t sum = CombineAdler32(PackageAdler32(1, &header, sizeof header), dataSum_,
                                  summedBytes_);
    uint8_t value[kChecksumPayloadSize];
    // The low byte goes first, as the reader's Get32 expects: a sum of 0x01260062 is stored as 62
    // 00 26 01.
    for (int i = 0; i < kChecksumPayloadSize; ++i) value[i] = uint8_t(sum >> (8 * i));
    StoredBlocksStream(value, sizeof value, &sumStream);
    // All 15 bytes are written again, but the first 7 are the same as before, so the sum that
    // covers them still holds.
    if (!writeAt(sumAt, sumStream.data(), sumStream.size())) return false;
  }
  if (!writeAt(0, &header, sizeof header)) return false;
  FILE* file = file_;
  // Cleared first, so that fail below does not close the file a second time; for the same reason
  // the file is removed here and not by fail.
  file_ = nullptr;
  // Buffered bytes may reach the disk only now, so a full disk can first show here.
  if (fclose(file) != 0) {
    remove(path_.c_str());
    return fail(path_ + ": write failed: " + strerror(errno));
  }
  return true;
}

// This and the functions below return an empty string for acceptable input, otherwise the message
// for fail.
std::string StringEntryFault(EntryTag tag, const std::string& text) {
  if (text.size() > kMaxShortText) {
    return "text \"" + text.substr(0, 40) + "...\" is longer than 254 characters";
  }
  // Checked before CheckRelativeName, which gets a C string and would see only the part before a
  // NUL.
  if (HoldsNul(text)) return "text holds a NUL character";
  if (tag == kTagDelDir || tag == kTagDelFile) {
    NameFault fault = CheckRelativeName(text.c_str());
    if (fault != kNameOk) return "removal path \"" + text + "\" " + NameFaultText(fault);
  }
  return "";
}

std::string FileNameFault(const std::string& relativeName) {
  if (relativeName.size() > kMaxFileNameLength) {
    return "file name \"" + relativeName + "\" is longer than 255 characters";
  }
  if (HoldsNul(relativeName)) return "file name holds a NUL character";
  NameFault fault = CheckRelativeName(relativeName.c_str());
  if (fault != kNameOk) return "file name \"" + relativeName + "\" " + NameFaultText(fault);
  return "";
}

std::string ShortcutFault(const std::string& linkName, const std::string& targetName) {
  if (linkName.size() > kMaxShortText || targetName.size() > kMaxShortText) {
    return "shortcut \"" + linkName + "\": names are limited to 254 characters";
  }
  if (HoldsNul(linkName) || HoldsNul(targetName)) return "shortcut names hold a NUL character";
  // The link name and the target have separate rules, so each goes to its own check and has its
  // own message.
  NameFault fault = CheckLinkName(linkName.c_str());
  if (fault != kNameOk) return "shortcut name \"" + linkName + "\" " + NameFaultText(fault);
  fault = CheckRelativeName(targetName.c_str());
  if (fault != kNameOk) return "shortcut target \"" + targetName + "\" " + NameFaultText(fault);
  return "";
}

std::string KeyFault(const std::string& rootName, const std::string& subkey) {
  // Only the root name has a length limit here; the subkey is checked just for NULs.
  if (rootName.size() > kMaxShortText) return "registry root name is too long";
  if (HoldsNul(rootName) || HoldsNul(subkey)) return "registry key holds a NUL character";
  if (FindRootName(rootName.c_str()) < 0) {
    return "registry root \"" + rootName + "\" is not one of HLM, HCR, HCC, HCU, HU";
  }
  return "";
}

std::string ValueFault(const std::string& valueName, const std::string& type,
                       const std::string& data) {
  if (valueName.size() > kMaxShortText || type.size() > kMaxShortText) {
    return "registry value \"" + valueName + "\": name or type is too long";
  }
  // The data may be of any length, but all three texts are handed on as C strings, so none may
  // hold a NUL.
  if (HoldsNul(valueName) || HoldsNul(type) || HoldsNul(data)) {
    return "registry value \"" + valueName + "\" holds a NUL character";
  }
  return "";
}
