#include "pack/package_view.h"

#include <string.h>

#include <filesystem>
#include <memory>

#include "pack/ansi_text.h"
#include "pack/mapped_file.h"
#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"

namespace fs = std::filesystem;

namespace {

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

std::string TagText(EntryTag tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = char(tag >> (8 * i));
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

std::string Quoted(const std::string& ansi, int codePage) {
  return "\"" + AnsiToUtf8(ansi, codePage) + "\"";
}

// The NUL-terminated text at `at` within `size` bytes, or none.
bool TextAt(const uint8_t* p, size_t size, size_t at, std::string* text, size_t* end) {
  if (at > size) return false;
  const void* nul = memchr(p + at, 0, size - at);
  if (!nul) return false;
  *end = size_t(static_cast<const uint8_t*>(nul) - p);
  text->assign(reinterpret_cast<const char*>(p + at), *end - at);
  return true;
}

// The code page of the package's "CodP" entry, else the default one (a
// package made for Windows-1252 carries none).
int RecordedCodePage(PackageArchive* a) {
  int32_t i = a->findTag(kTagCodePage, 0, -1);
  if (i < 0) return kDefaultCodePage;
  const uint8_t* p = a->fetch(i);
  int codePage = 0;
  std::string text;
  size_t end = 0;
  if (p && TextAt(p, a->records[i].unpackedSize, 1, &text, &end) && !text.empty() &&
      text.size() <= 5 && text.find_first_not_of("0123456789") == std::string::npos) {
    codePage = atoi(text.c_str());
  }
  if (p) a->release(i);
  return IsPackageCodePage(codePage) ? codePage : kDefaultCodePage;
}

// The archive is destroyed before the file is unmapped.
struct Loaded {
  MappedFile file;
  PackageArchive* archive = nullptr;
  ~Loaded() { PackageArchive::Destroy(archive); }
};

bool Load(const std::string& path, PackageView* view, Loaded* loaded, std::string* error) {
  view->path = path;
  if (!loaded->file.open(path, error)) return false;
  const uint8_t* b = loaded->file.data();
  const uint64_t length = loaded->file.size();
  uint64_t offset = 0;
  uint32_t size = 0;
  if (length >= 2 && b[0] == 'M' && b[1] == 'Z') {
    if (!FindPackageResourceIn(b, length, &offset, &size, error)) {
      *error = path + ": holds no package (" + *error + ")";
      return false;
    }
    view->inExecutable = true;
  } else if (length >= sizeof(ArchiveHeader) && Le32(&b[12]) == NEP_PACKAGE_TAG) {
    if (length > 0xFFFFFFFFull) {
      *error = path + ": too large for a package";
      return false;
    }
    size = uint32_t(length);
  } else {
    *error = path + ": neither an installer nor a package";
    return false;
  }
  view->packageOffset = offset;
  view->packageSize = size;
  loaded->archive = PackageArchive::openMemory(b + offset, size);
  if (!loaded->archive) {
    *error = path + ": the package is damaged (its header or directory cannot be read)";
    return false;
  }
  if (!view->codePage) view->codePage = RecordedCodePage(loaded->archive);
  return true;
}

std::string PictureSummary(const uint8_t* p, uint32_t size) {
  if (size < 40) return "picture, damaged";
  int32_t width = int32_t(Le32(p + 4)), height = int32_t(Le32(p + 8));
  unsigned bits = unsigned(p[14]) | unsigned(p[15]) << 8;
  return "picture " + std::to_string(width) + " x " + std::to_string(height < 0 ? -height : height) +
         ", " + std::to_string(bits) + " bits" + (height < 0 ? ", top-down" : "");
}

void Describe(PackageArchive* a, uint32_t i, ViewedRecord* r, int cp) {
  const DirectoryRecord& d = a->records[i];
  if (d.tag == kTagSum) {
    r->summary = "total " + std::to_string(d.unpackedSize) + " bytes in files";
    return;
  }
  const uint8_t* p = a->fetch(int32_t(i));
  if (!p) {
    r->readable = false;
    r->summary = "cannot be read";
    return;
  }
  uint32_t n = d.unpackedSize;
  std::string one, two, three;
  size_t end = 0, end2 = 0;
  bool ok = true;
  switch (d.tag) {
    case kTagAppName:
    case kTagDefaultDir:
    case kTagRun:
    case kTagDelDir:
    case kTagDelFile:
    case kTagCodePage:
      ok = TextAt(p, n, 1, &one, &end);
      r->summary = Quoted(one, cp);
      break;
    case kTagPicture:
      r->summary = PictureSummary(p, n);
      break;
    case kTagGroupLink:
    case kTagDeskLink:
      ok = n >= 2 && TextAt(p, n, 2, &one, &end) && TextAt(p, n, end + 1, &two, &end2);
      r->summary = Quoted(one, cp) + " -> " + Quoted(two, cp) +
                   (d.tag == kTagGroupLink ? " (Start menu)" : " (desktop)");
      break;
    case kTagRoot:
      ok = n >= 3 && TextAt(p, n, 3, &one, &end) && TextAt(p, n, end + 1, &two, &end2);
      r->summary = AnsiToUtf8(one, cp) + "\\" + AnsiToUtf8(two, cp);
      break;
    case kTagValue: {
      ok = n >= 3 && TextAt(p, n, 3, &one, &end) && TextAt(p, n, end + 1, &two, &end2) &&
           TextAt(p, n, end2 + 1, &three, &end);
      r->summary = Quoted(one, cp) + " " + AnsiToUtf8(two, cp) + " = " + Quoted(three, cp);
      break;
    }
    case kTagCopy: {
      size_t len = n ? p[0] : 0;
      ok = n >= len + kFileEntryFixedSize;
      if (ok) {
        r->fileName = AnsiToUtf8(std::string(reinterpret_cast<const char*>(p + 1), len), cp);
        r->fileSize = Le32(p + len + 2);
        r->chunkCount = Le32(p + len + 6);
        ok = uint64_t(n) == len + kFileEntryFixedSize + 16ull * r->chunkCount;
        uint64_t sum = 0;
        for (uint32_t c = 0; ok && c < r->chunkCount; ++c) {
          const uint8_t* chunk = p + len + kFileEntryFixedSize + 16 * c;
          sum += Le32(chunk + 8);
          r->chunksPacked += Le32(chunk + 12);
        }
        ok = ok && sum == r->fileSize;
        r->summary = "\"" + r->fileName + "\", " + std::to_string(r->fileSize) + " bytes in " +
                     std::to_string(r->chunkCount) + (r->chunkCount == 1 ? " chunk" : " chunks");
      }
      break;
    }
    default:
      r->summary = std::to_string(n) + " bytes";
  }
  if (!ok) {
    r->readable = false;
    r->summary = "damaged payload";
  }
  a->release(int32_t(i));
}

std::string Ratio(uint64_t packed, uint64_t unpacked) {
  if (unpacked == 0) return "-";
  char text[16];
  snprintf(text, sizeof(text), "%.0f%%", 100.0 * double(packed) / double(unpacked));
  return text;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (char c : utf8) {
    uint8_t b = uint8_t(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20) {
      char esc[8];
      snprintf(esc, sizeof(esc), "\\u%04x", b);
      out += esc;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// An extracted file's host path, or false when its name would leave `dir`.
bool HostPathFor(const std::string& dir, const std::string& ansiName, int codePage, fs::path* out) {
  if (ansiName.empty() || ansiName[0] == '\\' || ansiName[0] == '/' ||
      ansiName.find(':') != std::string::npos) {
    return false;
  }
  fs::path path(dir);
  size_t start = 0;
  while (start <= ansiName.size()) {
    size_t end = ansiName.find_first_of("\\/", start);
    if (end == std::string::npos) end = ansiName.size();
    std::string level = ansiName.substr(start, end - start);
    if (level.empty() || level == "." || level == "..") return false;
    path /= AnsiToUtf8(level, codePage);
    start = end + 1;
  }
  *out = path;
  return true;
}

// Writes one "Copy" entry; yields an empty string or the reason it failed.
// `file` maps the package at `package`: each chunk's stored bytes are
// dropped from memory once written, so memory stays at about one chunk.
std::string ExtractEntry(PackageArchive* a, uint32_t i, const std::string& dir, int cp,
                         const MappedFile& file, const uint8_t* package) {
  const DirectoryRecord& d = a->records[i];
  const uint8_t* p = a->fetch(int32_t(i));
  if (!p) return "record " + std::to_string(i) + ": the file entry cannot be read";
  uint32_t n = d.unpackedSize;
  size_t len = n ? p[0] : 0;
  std::string reason;
  std::string name;
  uint32_t size = 0, count = 0;
  if (n < len + kFileEntryFixedSize) {
    reason = "record " + std::to_string(i) + ": the file entry is damaged";
  } else {
    name.assign(reinterpret_cast<const char*>(p + 1), len);
    size = Le32(p + len + 2);
    count = Le32(p + len + 6);
    if (uint64_t(n) != len + kFileEntryFixedSize + 16ull * count) {
      reason = Quoted(name, cp) + ": its chunk count does not match the entry's size";
    }
  }
  fs::path target;
  if (reason.empty() && !HostPathFor(dir, name, cp, &target)) {
    reason = Quoted(name, cp) + ": the name would leave the target folder; not written";
  }
  FILE* out = nullptr;
  if (reason.empty()) {
    std::error_code ec;
    fs::create_directories(target.parent_path(), ec);
    out = fopen(target.string().c_str(), "wb");
    if (!out) reason = target.string() + ": cannot be created";
  }
  uint64_t written = 0;
  for (uint32_t c = 0; reason.empty() && c < count; ++c) {
    const uint8_t* chunk = p + len + kFileEntryFixedSize + 16 * c;
    uint32_t unpacked = Le32(chunk + 8);
    uint8_t* bytes = a->fetchChunk(Le32(chunk + 4), unpacked, Le32(chunk + 12));
    if (!bytes) {
      reason = Quoted(name, cp) + ": chunk " + std::to_string(c) + " is damaged";
      break;
    }
    if (fwrite(bytes, 1, unpacked, out) != unpacked) reason = target.string() + ": write failed";
    written += unpacked;
    PackageFree(bytes);
    uint64_t stored = uint64_t(a->dataBase) + Le32(chunk + 4);
    if (stored < a->reader->size) file.drop(package + stored, Le32(chunk + 12));
  }
  if (reason.empty() && written != size) {
    reason = Quoted(name, cp) + ": its chunks hold " + std::to_string(written) +
             " bytes, its entry says " + std::to_string(size);
  }
  if (out && fclose(out) != 0 && reason.empty()) reason = target.string() + ": write failed";
  if (!reason.empty() && out) remove(target.string().c_str());
  a->release(int32_t(i));
  return reason;
}

}  // namespace

bool ViewPackage(const std::string& path, PackageView* view, std::string* error, int codePage) {
  view->codePage = codePage;
  *view = PackageView();
  Loaded loaded;
  if (!Load(path, view, &loaded, error)) return false;
  PackageArchive* a = loaded.archive;
  view->packageName = a->packageName;
  view->dataBase = a->dataBase;
  view->directoryOffset = a->directoryOffset;
  ArchiveHeader header;
  memcpy(&header, loaded.file.data() + view->packageOffset, sizeof(header));
  view->directorySize = header.directorySize;
  view->recordCount = a->recordCount;
  for (uint32_t i = 0; i < a->recordCount; ++i) {
    const DirectoryRecord& d = a->records[i];
    ViewedRecord r;
    r.index = d.index;
    r.tag = TagText(d.tag);
    r.name = std::string(d.name, strnlen(d.name, kNameFieldSize));
    r.offset = d.dataOffset;
    r.packed = d.packedSize;
    r.unpacked = d.unpackedSize;
    Describe(a, i, &r, view->codePage);
    if (d.tag == kTagCopy && r.readable) {
      ++view->fileCount;
      view->fileBytes += r.fileSize;
      view->filePacked += r.chunksPacked;
    }
    view->records.push_back(r);
  }
  return true;
}

void PrintPackageText(const PackageView& v, FILE* out) {
  fprintf(out, "%s: %s\n", v.path.c_str(), v.inExecutable ? "installer" : "package");
  if (v.inExecutable) {
    fprintf(out, "  package at offset %llu, %u bytes\n", (unsigned long long)v.packageOffset,
            v.packageSize);
  }
  fprintf(out, "  name \"%s\", %u records, directory at %u (%u bytes packed), data base %u\n",
          v.packageName.c_str(), v.recordCount, v.directoryOffset, v.directorySize, v.dataBase);
  fprintf(out, "  texts in %s\n", CodePageName(v.codePage).c_str());
  fprintf(out, "  %d files, %llu bytes, packed to %llu (%s)\n\n", v.fileCount,
          (unsigned long long)v.fileBytes, (unsigned long long)v.filePacked,
          Ratio(v.filePacked, v.fileBytes).c_str());
  fprintf(out, "%5s  %-4s  %-15s  %10s  %10s  %10s  %5s  %s\n", "index", "tag", "name", "offset",
          "packed", "unpacked", "ratio", "content");
  for (const ViewedRecord& r : v.records) {
    bool isCopy = r.tag == "Copy";
    uint64_t packed = isCopy ? r.chunksPacked : r.packed;
    uint64_t unpacked = isCopy ? r.fileSize : r.unpacked;
    fprintf(out, "%5u  %-4s  %-15s  %10u  %10llu  %10llu  %5s  %s\n", r.index, r.tag.c_str(),
            r.name.c_str(), r.offset, (unsigned long long)packed, (unsigned long long)unpacked,
            r.tag == "SumC" ? "-" : Ratio(packed, unpacked).c_str(), r.summary.c_str());
  }
}

void PrintPackageJson(const PackageView& v, FILE* out) {
  fprintf(out, "{\n  \"file\": %s,\n  \"kind\": \"%s\",\n", JsonString(v.path).c_str(),
          v.inExecutable ? "installer" : "package");
  fprintf(out, "  \"packageOffset\": %llu,\n  \"packageSize\": %u,\n",
          (unsigned long long)v.packageOffset, v.packageSize);
  fprintf(out,
          "  \"header\": {\"name\": %s, \"dataBase\": %u, \"directoryOffset\": %u, "
          "\"directorySize\": %u, \"recordCount\": %u},\n",
          JsonString(v.packageName).c_str(), v.dataBase, v.directoryOffset, v.directorySize,
          v.recordCount);
  fprintf(out, "  \"codePage\": %d,\n", v.codePage);
  fprintf(out, "  \"files\": {\"count\": %d, \"bytes\": %llu, \"packed\": %llu},\n", v.fileCount,
          (unsigned long long)v.fileBytes, (unsigned long long)v.filePacked);
  fprintf(out, "  \"records\": [");
  for (size_t i = 0; i < v.records.size(); ++i) {
    const ViewedRecord& r = v.records[i];
    fprintf(out,
            "%s\n    {\"index\": %u, \"tag\": %s, \"name\": %s, \"offset\": %u, \"packed\": %u, "
            "\"unpacked\": %u, \"stored\": \"%s\", \"readable\": %s, \"content\": %s",
            i ? "," : "", r.index, JsonString(r.tag).c_str(), JsonString(r.name).c_str(), r.offset,
            r.packed, r.unpacked, r.offset == 0 ? "none" : r.packed == r.unpacked ? "raw" : "packed",
            r.readable ? "true" : "false", JsonString(r.summary).c_str());
    if (r.tag == "Copy" && r.readable) {
      fprintf(out, ", \"file\": {\"name\": %s, \"size\": %llu, \"chunks\": %u, \"packed\": %llu}",
              JsonString(r.fileName).c_str(), (unsigned long long)r.fileSize, r.chunkCount,
              (unsigned long long)r.chunksPacked);
    }
    fprintf(out, "}");
  }
  fprintf(out, "\n  ]\n}\n");
}

int ExtractPackage(const std::string& path, const std::string& dir, std::string* error,
                   int codePage) {
  PackageView view;
  view.codePage = codePage;
  Loaded loaded;
  if (!Load(path, &view, &loaded, error)) return -1;
  int written = 0;
  std::string reasons;
  PackageArchive* a = loaded.archive;
  for (int32_t i = a->findTag(kTagCopy, 0, -1); i >= 0; i = a->findTag(kTagCopy, i + 1, -1)) {
    std::string reason =
        ExtractEntry(a, uint32_t(i), dir, view.codePage, loaded.file,
                     loaded.file.data() + view.packageOffset);
    if (reason.empty()) {
      ++written;
    } else {
      reasons += (reasons.empty() ? "" : "\n") + reason;
    }
  }
  if (!reasons.empty()) {
    *error = reasons;
    return -1;
  }
  return written;
}

namespace {

// Checks one "Copy" entry's chunks: each is read and unpacked (a packed
// chunk's Adler-32 is checked by the unpacking), and their sizes must add
// up to the entry's file size. Yields "" or what failed.
std::string VerifyFile(PackageArchive* a, uint32_t i, int cp, const uint8_t* p, VerifyReport* report,
                       const MappedFile& file, const uint8_t* package) {
  uint32_t n = a->records[i].unpackedSize;
  size_t len = n ? p[0] : 0;
  if (n < len + kFileEntryFixedSize) return "record " + std::to_string(i) + ": the file entry is damaged";
  std::string name(reinterpret_cast<const char*>(p + 1), len);
  uint32_t size = Le32(p + len + 2), count = Le32(p + len + 6);
  if (uint64_t(n) != len + kFileEntryFixedSize + 16ull * count) {
    return Quoted(name, cp) + ": its chunk count does not match the entry's size";
  }
  uint64_t sum = 0;
  for (uint32_t c = 0; c < count; ++c) {
    const uint8_t* chunk = p + len + kFileEntryFixedSize + 16 * c;
    uint32_t offset = Le32(chunk + 4), unpacked = Le32(chunk + 8), packed = Le32(chunk + 12);
    uint8_t* bytes = a->fetchChunk(offset, unpacked, packed);
    if (!bytes) return Quoted(name, cp) + ": chunk " + std::to_string(c) + " is damaged";
    PackageFree(bytes);
    if (packed == unpacked) ++report->rawPieces;
    ++report->chunks;
    sum += unpacked;
    uint64_t stored = uint64_t(a->dataBase) + offset;
    if (stored < a->reader->size) file.drop(package + stored, packed);
  }
  if (sum != size) {
    return Quoted(name, cp) + ": its chunks hold " + std::to_string(sum) + " bytes, its entry says " +
           std::to_string(size);
  }
  ++report->files;
  report->fileBytes += sum;
  return "";
}

}  // namespace

bool VerifyPackage(const std::string& path, VerifyReport* report, std::string* error) {
  *report = VerifyReport();
  PackageView view;
  Loaded loaded;
  if (!Load(path, &view, &loaded, error)) return false;
  PackageArchive* a = loaded.archive;
  const uint8_t* package = loaded.file.data() + view.packageOffset;
  report->records = a->recordCount;
  uint64_t fileBytes = 0;
  int32_t total = -1;
  for (uint32_t i = 0; i < a->recordCount; ++i) {
    const DirectoryRecord& d = a->records[i];
    if (d.tag == kTagSum && total < 0) total = int32_t(i);
    if (d.dataOffset == 0) continue;
    const uint8_t* p = a->fetch(int32_t(i));
    if (!p) {
      report->failures.push_back("record " + std::to_string(i) + " (" + TagText(d.tag) +
                                 "): its stored bytes cannot be read or unpacked");
      continue;
    }
    if (d.packedSize == d.unpackedSize) ++report->rawPieces;
    if (d.tag == kTagCopy) {
      uint64_t before = report->fileBytes;
      std::string reason = VerifyFile(a, i, view.codePage, p, report, loaded.file, package);
      if (!reason.empty()) report->failures.push_back(reason);
      fileBytes += report->fileBytes - before;
    }
    a->release(int32_t(i));
  }
  if (total >= 0 && a->records[total].unpackedSize != fileBytes && report->failures.empty()) {
    report->failures.push_back("the total record says " +
                               std::to_string(a->records[total].unpackedSize) +
                               " bytes, the files hold " + std::to_string(fileBytes));
  }
  return true;
}
