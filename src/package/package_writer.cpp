#include "package_writer.h"

#include <errno.h>
#include <string.h>
#include <zlib.h>

namespace {

const uint64_t kMax32 = 0xFFFFFFFFull;
const size_t kMaxShortText = 254;  // a length byte holds the text plus its NUL

void PutByte(std::vector<uint8_t>* out, size_t value) {
  out->push_back(static_cast<uint8_t>(value));
}

void PutWord(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<uint8_t>* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
  out->push_back(0);
}

const char* LabelFor(EntryTag tag) {
  switch (tag) {
    case kTagAppName:
    case kTagRun:
      return NEP_LABEL_APPLICATION;
    case kTagCopy:
    case kTagSum:
      return NEP_LABEL_COPY;
    case kTagGroupLink:
    case kTagDeskLink:
      return NEP_LABEL_SHORTCUT;
    case kTagDefaultDir:
      return "Directory";
    case kTagRoot:
    case kTagValue:
      return "Registry";
    default:
      return "Remove";  // "DelD", "DelF"
  }
}

// A relative name must stay below the destination: no drive, no leading
// separator, no ".." level, no empty level.
bool StaysBelowDestination(const std::string& name, std::string* why) {
  if (name.empty()) {
    *why = "is empty";
    return false;
  }
  if (name.find(':') != std::string::npos) {
    *why = "holds a colon (a drive or stream name)";
    return false;
  }
  if (name[0] == '\\' || name[0] == '/') {
    *why = "starts with a separator";
    return false;
  }
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find_first_of("\\/", start);
    if (end == std::string::npos) end = name.size();
    std::string level = name.substr(start, end - start);
    if (level.empty()) {
      *why = "has an empty level";
      return false;
    }
    if (level == "..") {
      *why = "climbs out of the destination with \"..\"";
      return false;
    }
    start = end + 1;
  }
  return true;
}

}  // namespace

bool PackBytes(const void* bytes, size_t size, std::vector<uint8_t>* packed) {
  uLongf length = compressBound(uLong(size));
  packed->resize(length);
  int status = compress2(packed->data(), &length, static_cast<const Bytef*>(bytes),
                         uLong(size), Z_BEST_COMPRESSION);
  if (status != Z_OK) return false;
  packed->resize(length);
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
  bool ok = !ferror(file);
  fclose(file);
  return ok;
}

PackageWriter::PackageWriter() {}

PackageWriter::~PackageWriter() {
  if (file_) {
    fclose(file_);
    remove(path_.c_str());
  }
}

bool PackageWriter::fail(const std::string& message) {
  if (error_.empty()) error_ = message;
  if (file_) {
    fclose(file_);
    file_ = nullptr;
    remove(path_.c_str());
  }
  return false;
}

bool PackageWriter::create(const std::string& path, const std::string& packageName) {
  if (file_) return fail("a package is already being written");
  path_ = path;
  if (packageName.size() >= kNameFieldSize) {
    return fail("package name \"" + packageName + "\" is longer than 15 characters");
  }
  packageName_ = packageName;
  file_ = fopen(path.c_str(), "wb");
  if (!file_) return fail(path + ": cannot create: " + strerror(errno));
  uint8_t header[sizeof(ArchiveHeader)] = {};
  return writeBytes(header, sizeof(header));
}

bool PackageWriter::writeBytes(const void* bytes, size_t size) {
  if (!file_) return fail("no package is open");
  if (position_ + size > kMax32) {
    return fail("package would exceed 4 GiB, the most its 32-bit offsets can address");
  }
  if (size && fwrite(bytes, 1, size, file_) != size) {
    return fail(path_ + ": write failed: " + strerror(errno));
  }
  position_ += size;
  return true;
}

bool PackageWriter::checkName(const std::string& name) {
  if (name.size() >= kNameFieldSize) {
    return fail("record name \"" + name + "\" is longer than 15 characters");
  }
  return true;
}

bool PackageWriter::storePiece(const void* bytes, size_t size, uint32_t* offset,
                               uint32_t* packedSize) {
  if (size > kMax32) return fail("a piece of more than 4 GiB cannot be stored");
  std::vector<uint8_t> packed;
  if (!PackBytes(bytes, size, &packed)) return fail("zlib could not pack a piece");
  // Raw unless packing makes it strictly smaller: equal sizes mean "raw".
  bool raw = packed.size() >= size;
  *offset = uint32_t(position_);
  *packedSize = uint32_t(raw ? size : packed.size());
  return raw ? writeBytes(bytes, size) : writeBytes(packed.data(), packed.size());
}

bool PackageWriter::appendRecord(EntryTag tag, const std::string& name, uint32_t offset,
                                 uint32_t unpackedSize, uint32_t packedSize) {
  if (!file_) return fail("no package is open");
  if (!checkName(name)) return false;
  if (records_.size() >= 0x7FFFFFFF / sizeof(DirectoryRecord)) {
    return fail("too many records for one package");
  }
  DirectoryRecord record;
  memset(&record, 0, sizeof(record));
  record.tag = tag;
  record.dataOffset = offset;
  record.unpackedSize = unpackedSize;
  record.packedSize = packedSize;
  record.index = uint32_t(records_.size());
  memcpy(record.name, name.data(), name.size());
  records_.push_back(record);
  return true;
}

bool PackageWriter::addEntry(EntryTag tag, const std::string& name,
                             const std::vector<uint8_t>& payload) {
  if (!file_) return fail("no package is open");
  if (!checkName(name)) return false;
  uint32_t offset = 0, packedSize = 0;
  if (!storePiece(payload.data(), payload.size(), &offset, &packedSize)) return false;
  return appendRecord(tag, name, offset, uint32_t(payload.size()), packedSize);
}

bool PackageWriter::addRecord(EntryTag tag, const std::string& name, const void* payload,
                              size_t size, bool noData) {
  if (noData) return appendRecord(tag, name, 0, uint32_t(size), uint32_t(size));
  const uint8_t* bytes = static_cast<const uint8_t*>(payload);
  return addEntry(tag, name, std::vector<uint8_t>(bytes, bytes + size));
}

bool PackageWriter::addString(EntryTag tag, const std::string& text) {
  if (text.size() > kMaxShortText) {
    return fail("text \"" + text.substr(0, 40) + "...\" is longer than 254 characters");
  }
  if (text.find('\0') != std::string::npos) return fail("text holds a NUL character");
  if (tag == kTagDelDir || tag == kTagDelFile) {
    std::string why;
    if (!StaysBelowDestination(text, &why)) {
      return fail("removal path \"" + text + "\" " + why);
    }
  }
  std::vector<uint8_t> payload;
  PutByte(&payload, text.size() + 1);
  PutText(&payload, text);
  return addEntry(tag, LabelFor(tag), payload);
}

bool PackageWriter::addTotal() {
  if (totalRecord_ != -1) return fail("the package already has a total record");
  totalRecord_ = int(records_.size());
  return appendRecord(kTagSum, NEP_LABEL_COPY, 0, 0, 0);
}

bool PackageWriter::addPicture(const std::string& name, const void* dib, size_t size) {
  if (size < 40) return fail("picture \"" + name + "\" is shorter than its 40-byte header");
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
  if (linkName.size() > kMaxShortText || targetName.size() > kMaxShortText) {
    return fail("shortcut \"" + linkName + "\": names are limited to 254 characters");
  }
  std::vector<uint8_t> payload;
  PutByte(&payload, linkName.size() + 1);
  PutByte(&payload, targetName.size() + 1);
  PutText(&payload, linkName);
  PutText(&payload, targetName);
  return addEntry(tag, LabelFor(tag), payload);
}

bool PackageWriter::addKey(const std::string& rootName, const std::string& subkey) {
  if (rootName.size() > kMaxShortText) return fail("registry root name is too long");
  std::vector<uint8_t> payload;
  PutByte(&payload, rootName.size() + 1);
  PutByte(&payload, 0);  // two head bytes that the installer skips
  PutByte(&payload, 0);
  PutText(&payload, rootName);
  PutText(&payload, subkey);
  return addEntry(kTagRoot, LabelFor(kTagRoot), payload);
}

bool PackageWriter::addValue(const std::string& valueName, const std::string& type,
                             const std::string& data) {
  if (valueName.size() > kMaxShortText || type.size() > kMaxShortText) {
    return fail("registry value \"" + valueName + "\": name or type is too long");
  }
  std::vector<uint8_t> payload;
  PutByte(&payload, valueName.size() + 1);
  PutByte(&payload, type.size() + 1);
  PutByte(&payload, 0);  // head byte that the installer skips
  PutText(&payload, valueName);
  PutText(&payload, type);
  PutText(&payload, data);
  return addEntry(kTagValue, LabelFor(kTagValue), payload);
}

bool PackageWriter::beginFile(const std::string& relativeName) {
  if (!file_) return fail("no package is open");
  if (relativeName.size() > kMaxFileNameLength) {
    return fail("file name \"" + relativeName + "\" is longer than 255 characters");
  }
  std::string why;
  if (!StaysBelowDestination(relativeName, &why)) {
    return fail("file name \"" + relativeName + "\" " + why);
  }
  fileName_ = relativeName;
  fileChunks_.clear();
  fileSize_ = 0;
  return true;
}

bool PackageWriter::addFileChunk(const void* bytes, size_t size) {
  ChunkRecord chunk;
  chunk.tag = kTagChunk;
  chunk.unpackedSize = uint32_t(size);
  if (!storePiece(bytes, size, &chunk.dataOffset, &chunk.packedSize)) return false;
  fileChunks_.push_back(chunk);
  fileSize_ += size;
  if (fileSize_ > kMax32) return fail("file \"" + fileName_ + "\" is larger than 4 GiB");
  return true;
}

bool PackageWriter::endFile() {
  if (totalBytes_ + fileSize_ > kMax32) {
    return fail("the files add up to more than 4 GiB, the most a package can count");
  }
  totalBytes_ += fileSize_;
  std::vector<uint8_t> payload;
  PutByte(&payload, fileName_.size());
  PutText(&payload, fileName_);
  PutWord(&payload, uint32_t(fileSize_));
  PutWord(&payload, uint32_t(fileChunks_.size()));
  for (const ChunkRecord& chunk : fileChunks_) {
    PutWord(&payload, chunk.tag);
    PutWord(&payload, chunk.dataOffset);
    PutWord(&payload, chunk.unpackedSize);
    PutWord(&payload, chunk.packedSize);
  }
  return addEntry(kTagCopy, NEP_LABEL_COPY, payload);
}

bool PackageWriter::addFile(const std::string& relativeName, const std::string& sourcePath) {
  if (!beginFile(relativeName)) return false;
  FILE* source = fopen(sourcePath.c_str(), "rb");
  if (!source) return fail(sourcePath + ": cannot open: " + strerror(errno));
  std::vector<uint8_t> chunk(kChunkSize);
  bool ok = true;
  for (;;) {
    size_t got = fread(chunk.data(), 1, chunk.size(), source);
    if (got == 0) break;
    if (!addFileChunk(chunk.data(), got)) {
      ok = false;
      break;
    }
    if (got < chunk.size()) break;
  }
  if (ok && ferror(source)) ok = fail(sourcePath + ": read failed: " + strerror(errno));
  fclose(source);
  return ok && endFile();
}

bool PackageWriter::addFileBytes(const std::string& relativeName, const void* bytes,
                                 size_t size) {
  if (!beginFile(relativeName)) return false;
  const uint8_t* data = static_cast<const uint8_t*>(bytes);
  for (size_t done = 0; done < size; done += kChunkSize) {
    size_t piece = size - done < size_t(kChunkSize) ? size - done : size_t(kChunkSize);
    if (!addFileChunk(data + done, piece)) return false;
  }
  return endFile();
}

bool PackageWriter::finish() {
  if (!file_) return fail("no package is open");
  if (totalRecord_ != -1) {
    records_[totalRecord_].unpackedSize = uint32_t(totalBytes_);
    records_[totalRecord_].packedSize = uint32_t(totalBytes_);
  }
  std::vector<uint8_t> directory;
  if (!PackBytes(records_.data(), records_.size() * sizeof(DirectoryRecord), &directory)) {
    return fail("zlib could not pack the directory");
  }
  ArchiveHeader header;
  memset(&header, 0, sizeof(header));
  header.packageTag = NEP_PACKAGE_TAG;
  memcpy(header.packageName, packageName_.data(), packageName_.size());
  header.dataBase = 0;
  header.directoryOffset = uint32_t(position_);
  header.recordCount = uint32_t(records_.size());
  header.directorySize = uint32_t(directory.size());
  if (!writeBytes(directory.data(), directory.size())) return false;
  if (fseek(file_, 0, SEEK_SET) != 0 || fwrite(&header, sizeof(header), 1, file_) != 1) {
    return fail(path_ + ": write failed: " + strerror(errno));
  }
  FILE* file = file_;
  file_ = nullptr;
  if (fclose(file) != 0) {
    remove(path_.c_str());
    return fail(path_ + ": write failed: " + strerror(errno));
  }
  return true;
}
