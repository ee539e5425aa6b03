#include "pack/package_view.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>

#include "pack/ansi_text.h"
#include "pack/mapped_file.h"
#include "pack/output_folder.h"
#include "package/entries.h"
#include "package/entry_kinds.h"
#include "package/entry_text.h"
#include "package/le_bytes.h"
#include "package/log_rules.h"
#include "package/names.h"
#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "package/package_sum.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "package/registry_names.h"

namespace {

std::string TagText(EntryTag tag) {
  std::string text;
  for (int i = 0; i < 4; ++i) {
    char c = char(tag >> (8 * i));
    text += c >= 0x20 && c < 0x7F ? c : '?';
  }
  return text;
}

// Every text of the package reaches the host through this one conversion
// from the package's code page to UTF-8.
std::string PackageText(const std::string& ansi, int cp) { return AnsiToUtf8(ansi, cp); }

std::string Quoted(const std::string& ansi, int cp) { return "\"" + PackageText(ansi, cp) + "\""; }

// The code page of the package's "CodP" entry: the default one when it
// has none (a package made for Windows-1252 carries none), 0 with the
// entry's text in `*text` (nothing when it cannot be read) when that is no
// code page nep-pack knows.
int RecordedCodePage(PackageArchive* a, std::string* text) {
  int32_t i = a->findTag(kTagCodePage, 0, -1);
  if (i < 0) return kDefaultCodePage;
  const uint8_t* p = a->fetch(i);
  const char* recorded = nullptr;
  int codePage = 0;
  if (p && ParseStringEntry(p, EntryPayloadSize(a, i), &recorded) == kEntryOk) {
    *text = recorded;
    if (!text->empty() && text->size() <= 5 &&
        text->find_first_not_of("0123456789") == std::string::npos) {
      codePage = atoi(text->c_str());
    }
  }
  if (p) a->release(i);
  if (IsPackageCodePage(codePage)) return codePage;
  return 0;
}

// The installer's notices. An image whose resources list (the package
// was found in them) always lists; each leaf lies inside the file.
void ReadNotices(const uint8_t* image, uint64_t length, PackageView* view) {
  std::vector<PeResource> resources;
  std::string ignored;
  if (!ListPeResourcesIn(image, length, &resources, &ignored)) return;
  for (const PeResource& r : resources) {
    if (r.type != kNoticeResourceType) continue;
    const char* text = reinterpret_cast<const char*>(image + r.fileOffset);
    view->notices.push_back({r.name, std::string(text, r.size)});
  }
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
    ReadNotices(b, length, view);
  } else if (length >= sizeof(ArchiveHeader) && Get32(&b[12]) == NEP_PACKAGE_TAG) {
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
  if (!view->codePage) {
    view->codePage = RecordedCodePage(loaded->archive, &view->recordedCodePage);
    view->codePageUnknown = view->codePage == 0;
    if (view->codePageUnknown) view->codePage = kDefaultCodePage;
  }
  // The installer reads names in its system's code page, the one the
  // package is made for.
  SetNameCodePage(view->codePage);
  return true;
}

std::string PictureSummary(const uint8_t* p, uint32_t size) {
  if (size < 40) return "picture, damaged";
  // 64-bit: the least 32-bit height has no positive counterpart in 32 bits.
  int64_t width = int32_t(Get32(p + 4)), height = int32_t(Get32(p + 8));
  unsigned bits = unsigned(p[14]) | unsigned(p[15]) << 8;
  return "picture " + std::to_string(width) + " x " + std::to_string(height < 0 ? -height : height) +
         ", " + std::to_string(bits) + " bits" + (height < 0 ? ", top-down" : "");
}

// A "Copy" entry read by the installer's rules: its payload size (the
// record's own 44 bytes for a record without stored bytes) and its layout
// and name rule (ParseFileEntry). The sizes it declares are checked
// against each other and against what its chunks' stored bytes can give,
// before anything is allocated or written for it.
struct CopyEntry {
  std::string name;            // ANSI, as the installer would create it
  uint32_t fileSize = 0;
  std::vector<ChunkRecord> chunks;
  uint64_t chunksPacked = 0;
};

// Yields "" or what is wrong with record i's payload `p`.
std::string ReadCopyEntry(PackageArchive* a, uint32_t i, const uint8_t* p, CopyEntry* out, int cp) {
  FileEntry entry;
  std::string record = "record " + std::to_string(i);
  if (ParseFileEntry(p, EntryPayloadSize(a, int32_t(i)), &entry) != kEntryOk) {
    return record + ": the file entry is damaged (its layout, or a name that leaves the folder)";
  }
  out->name = entry.fileName;
  out->fileSize = entry.fileSize;
  uint64_t sum = 0;
  out->chunks.reserve(entry.chunkCount);
  for (uint32_t c = 0; c < entry.chunkCount; ++c) {
    ChunkRecord chunk = FileEntryChunk(entry, c);
    uint64_t start = uint64_t(a->dataBase) + chunk.dataOffset;
    start &= 0xFFFFFFFFull;  // positions are taken modulo 2^32
    if (start > a->reader->size || chunk.packedSize > a->reader->size - start) {
      return Quoted(out->name, cp) + ": chunk " + std::to_string(c) + " lies outside the package";
    }
    if (chunk.packedSize != chunk.unpackedSize && CannotUnpackTo(chunk.packedSize, chunk.unpackedSize)) {
      return Quoted(out->name, cp) + ": chunk " + std::to_string(c) + " declares " +
             std::to_string(chunk.unpackedSize) + " bytes from " +
             std::to_string(chunk.packedSize) + " stored bytes, more than deflate can give";
    }
    sum += chunk.unpackedSize;
    out->chunksPacked += chunk.packedSize;
    out->chunks.push_back(chunk);
  }
  if (sum != out->fileSize) {
    return Quoted(out->name, cp) + ": its chunks declare " + std::to_string(sum) +
           " bytes, its entry says " + std::to_string(out->fileSize);
  }
  return "";
}

// The summary of a "Copy" entry, or what is wrong with it.
bool DescribeFile(PackageArchive* a, uint32_t i, const uint8_t* p, ViewedRecord* r, int cp) {
  CopyEntry entry;
  std::string reason = ReadCopyEntry(a, i, p, &entry, cp);
  if (!reason.empty()) {
    r->summary = "damaged payload: " + reason;
    return false;
  }
  r->fileName = PackageText(entry.name, cp);
  r->fileSize = entry.fileSize;
  r->chunkCount = uint32_t(entry.chunks.size());
  r->chunksPacked = entry.chunksPacked;
  r->summary = "\"" + r->fileName + "\", " + std::to_string(r->fileSize) + " bytes in " +
               std::to_string(r->chunkCount) + (r->chunkCount == 1 ? " chunk" : " chunks") +
               ", stored in " + std::to_string(r->chunksPacked);
  return true;
}

// The summary of a payload of `n` bytes that the installer's parsers read
// (entries.h), or false when they find it damaged.
bool DescribeParsed(EntryPayload kind, EntryTag tag, const uint8_t* p, uint32_t n,
                    ViewedRecord* r, int cp) {
  const char* text = nullptr;
  ShortcutEntry link;
  KeyEntry key;
  ValueEntry value;
  switch (kind) {
    case kPayloadString:
      if (ParseStringEntry(p, n, &text) != kEntryOk) return false;
      r->summary = Quoted(text, cp);
      return true;
    case kPayloadShortcut:
      if (ParseShortcutEntry(p, n, &link) != kEntryOk) return false;
      r->summary = Quoted(link.linkName, cp) + " -> " + Quoted(link.targetName, cp) +
                   (tag == kTagGroupLink ? " (Start menu)" : " (desktop)");
      return true;
    case kPayloadKey:
      if (ParseKeyEntry(p, n, &key) != kEntryOk) return false;
      r->summary = PackageText(key.rootName, cp) + "\\" + PackageText(key.subkey, cp);
      return true;
    case kPayloadValue:
      if (ParseValueEntry(p, n, &value) != kEntryOk) return false;
      r->summary = Quoted(value.valueName, cp) + " " + PackageText(value.typeString, cp) + " = " +
                   Quoted(value.dataString, cp);
      return true;
    default:
      return false;
  }
}

// The summary of the payload `p` of `n` bytes of record i, by its kind
// (entry_kinds.h); false when it is damaged.
bool DescribePayload(PackageArchive* a, uint32_t i, const uint8_t* p, uint32_t n,
                     ViewedRecord* r, int cp) {
  const EntryTag tag = a->records[i].tag;
  const EntryKind* kind = FindEntryKind(tag);
  // A tag of no entry kind, or a record whose data is the record itself.
  if (!kind || kind->payload == kPayloadNone) {
    r->summary = std::to_string(n) + " bytes";
    return true;
  }
  if (kind->payload == kPayloadPicture) {
    r->summary = PictureSummary(p, n);
    return true;
  }
  if (kind->payload == kPayloadFile) return DescribeFile(a, i, p, r, cp);
  if (kind->payload == kPayloadChecksum) {
    if (n != kChecksumPayloadSize) return false;
    char value[16];
    snprintf(value, sizeof value, "%08x", unsigned(Get32(p)));
    r->summary = std::string("Adler-32 ") + value + " of the package";
    return true;
  }
  return DescribeParsed(kind->payload, tag, p, n, r, cp);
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
  if (!DescribePayload(a, i, p, EntryPayloadSize(a, int32_t(i)), r, cp)) {
    r->readable = false;
    if (d.tag != kTagCopy) r->summary = "damaged payload";
  }
  a->release(int32_t(i));
}

std::string Ratio(uint64_t packed, uint64_t unpacked) {
  if (unpacked == 0) return "-";
  char text[16];
  snprintf(text, sizeof(text), "%.0f%%", 100.0 * double(packed) / double(unpacked));
  return text;
}

// The length of the UTF-8 sequence at `s[i]`, or 0 when it is malformed.
size_t Utf8Length(const std::string& s, size_t i) {
  uint8_t lead = uint8_t(s[i]);
  size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                : (lead >> 3) == 30 ? 4 : 0;
  if (length == 0 || i + length > s.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return 0;
  }
  return length;
}

std::string JsonString(const std::string& utf8) {
  std::string out = "\"";
  for (size_t i = 0; i < utf8.size();) {
    char c = utf8[i];
    uint8_t b = uint8_t(c);
    size_t length = Utf8Length(utf8, i);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b < 0x20 || b == 0x7F) {
      char esc[8];
      snprintf(esc, sizeof(esc), "\\u%04x", b);
      out += esc;
    } else if (length == 0) {
      out += "\xEF\xBF\xBD";  // a byte that is not UTF-8 (a host path): U+FFFD
      length = 1;
    } else {
      out.append(utf8, i, length);
    }
    i += length ? length : 1;
  }
  return out + "\"";
}

}  // namespace

std::string PrintableText(const std::string& utf8) {
  std::string out;
  for (size_t i = 0; i < utf8.size(); ++i) {
    uint8_t b = uint8_t(utf8[i]);
    bool c1 = b == 0xC2 && i + 1 < utf8.size() && uint8_t(utf8[i + 1]) >= 0x80 &&
              uint8_t(utf8[i + 1]) < 0xA0;
    if (b < 0x20 || b == 0x7F || c1) {
      char esc[8];
      snprintf(esc, sizeof(esc), "\\x%02x", c1 ? uint8_t(utf8[++i]) : b);
      out += esc;
    } else {
      out += char(b);
    }
  }
  return out;
}

std::string UnknownCodePageNote(const PackageView& view) {
  return "the package records code page \"" + AnsiToUtf8(view.recordedCodePage, kDefaultCodePage) +
         "\", which nep-pack does not know";
}

bool ViewPackage(const std::string& path, PackageView* view, std::string* error, int codePage) {
  *view = PackageView();
  view->codePage = codePage;
  Loaded loaded;
  if (!Load(path, view, &loaded, error)) return false;
  PackageArchive* a = loaded.archive;
  const int cp = view->codePage;
  view->packageName = PackageText(a->packageName, cp);
  view->dataBase = a->dataBase;
  view->directoryOffset = a->directoryOffset;
  ArchiveHeader header;
  memcpy(&header, loaded.file.data() + view->packageOffset, sizeof(header));
  view->directorySize = header.directorySize;
  view->recordCount = a->recordCount;
  // First: a read that fails later leaves the reader failed for good.
  PackageSum sum = CheckPackageSum(a, nullptr);
  view->checksum = sum == kPackageWithoutSum ? PackageView::kNoChecksum
                   : sum == kPackageSumMatches ? PackageView::kChecksumMatches
                                               : PackageView::kChecksumDiffers;
  view->records.reserve(a->recordCount);
  for (uint32_t i = 0; i < a->recordCount; ++i) {
    const DirectoryRecord& d = a->records[i];
    ViewedRecord r;
    r.index = d.index;
    r.tag = TagText(d.tag);
    r.name = PackageText(std::string(d.name, strnlen(d.name, kNameFieldSize)), cp);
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

// Each notice under its part's name, line by line, indented.
static void PrintNotices(const PackageView& v, FILE* out) {
  for (const ViewedNotice& n : v.notices) {
    fprintf(out, "  notice of %s (%zu bytes):\n", PrintableText(n.name).c_str(), n.text.size());
    size_t start = 0;
    while (start < n.text.size()) {
      size_t end = n.text.find('\n', start);
      if (end == std::string::npos) end = n.text.size();
      std::string line;
      for (size_t i = start; i < end; ++i) {
        uint8_t b = uint8_t(n.text[i]);
        if (b == '\r' && i + 1 == end) break;
        // Notices are plain ASCII; anything else is shown by its value.
        if (b < 0x20 || b >= 0x7F) {
          char esc[8];
          snprintf(esc, sizeof(esc), "\\x%02x", b);
          line += esc;
        } else {
          line += char(b);
        }
      }
      fprintf(out, "    %s\n", line.c_str());
      start = end + 1;
    }
  }
  if (!v.notices.empty()) fprintf(out, "\n");
}

// Text output: the record's own sizes in the packed and unpacked columns
// (as in JSON); a file's data sizes in its content and in the summary.
void PrintPackageText(const PackageView& v, FILE* out) {
  fprintf(out, "%s: %s\n", PrintableText(v.path).c_str(), v.inExecutable ? "installer" : "package");
  if (v.inExecutable) {
    fprintf(out, "  package at offset %llu, %u bytes\n", (unsigned long long)v.packageOffset,
            v.packageSize);
  }
  fprintf(out, "  name \"%s\", %u records, directory at %u (%u bytes packed), data base %u\n",
          PrintableText(v.packageName).c_str(), v.recordCount, v.directoryOffset, v.directorySize,
          v.dataBase);
  fprintf(out, "  texts in %s%s\n", CodePageName(v.codePage).c_str(),
          !v.codePageUnknown
              ? ""
              : (": " + PrintableText(UnknownCodePageNote(v)) + " (--codepage N reads them in another)")
                    .c_str());
  fprintf(out, "  checksum: %s\n",
          v.checksum == PackageView::kNoChecksum
              ? "none (each piece is checked only as it is read)"
              : v.checksum == PackageView::kChecksumMatches
                    ? "Adler-32 of the package, matches"
                    : "Adler-32 of the package, does not match: the package is damaged");
  fprintf(out, "  %d files, %llu bytes, packed to %llu (%s)\n\n", v.fileCount,
          (unsigned long long)v.fileBytes, (unsigned long long)v.filePacked,
          Ratio(v.filePacked, v.fileBytes).c_str());
  PrintNotices(v, out);
  fprintf(out, "%5s  %-4s  %-15s  %10s  %10s  %10s  %5s  %s\n", "index", "tag", "name", "offset",
          "packed", "unpacked", "ratio", "content");
  for (const ViewedRecord& r : v.records) {
    fprintf(out, "%5u  %-4s  %-15s  %10u  %10u  %10u  %5s  %s\n", r.index, r.tag.c_str(),
            PrintableText(r.name).c_str(), r.offset, r.packed, r.unpacked,
            r.offset == 0 ? "-" : Ratio(r.packed, r.unpacked).c_str(),
            PrintableText(r.summary).c_str());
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
  fprintf(out, "  \"checksum\": \"%s\",\n",
          v.checksum == PackageView::kNoChecksum        ? "none"
          : v.checksum == PackageView::kChecksumMatches ? "matches"
                                                        : "differs");
  if (v.codePageUnknown) {
    fprintf(out, "  \"unknownCodePage\": %s,\n",
            JsonString(AnsiToUtf8(v.recordedCodePage, kDefaultCodePage)).c_str());
  }
  fprintf(out, "  \"notices\": [");
  for (size_t i = 0; i < v.notices.size(); ++i) {
    fprintf(out, "%s{\"name\": %s, \"text\": %s}", i ? ", " : "",
            JsonString(v.notices[i].name).c_str(), JsonString(v.notices[i].text).c_str());
  }
  fprintf(out, "],\n");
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

namespace {

// An extracted file's host levels (UTF-8), or false when a level is empty,
// "." or "..": what a host path cannot hold (the parser has refused a
// ".." level already, as the installer does).
bool HostLevels(const std::string& ansiName, std::vector<std::string>* levels, int cp) {
  levels->clear();
  size_t start = 0;
  while (start <= ansiName.size()) {
    size_t end = ansiName.find_first_of("\\/", start);
    if (end == std::string::npos) end = ansiName.size();
    std::string level = ansiName.substr(start, end - start);
    if (level.empty() || level == "." || level == "..") return false;
    levels->push_back(PackageText(level, cp));
    start = end + 1;
  }
  return true;
}

struct ChunkRange {
  uint64_t start, end;  // stored bytes in the package
  uint32_t entry;       // record index of the file
};

// A file planned for writing: its record and what is wrong with it.
struct PlannedFile {
  uint32_t index;
  std::string name;    // ANSI
  uint64_t size = 0;
  std::string reason;  // empty when it can be written
};

struct Sink {
  OutputFolder::File* file;  // none: verify, nothing written
  uint64_t done;
};

bool SinkWrite(void* context, const uint8_t* bytes, uint32_t size) {
  Sink* sink = static_cast<Sink*>(context);
  sink->done += size;
  return !sink->file || OutputFolder::write(sink->file, bytes, size);
}

// Streams every chunk of `entry` into `file` (or nowhere); yields "" or
// what failed. Memory stays at one piece of a chunk.
std::string StreamChunks(PackageArchive* a, const CopyEntry& entry, OutputFolder::File* file,
                         const MappedFile& mapped, const uint8_t* package, uint64_t* rawPieces,
                         int cp) {
  Sink sink = {file, 0};
  for (size_t c = 0; c < entry.chunks.size(); ++c) {
    const ChunkRecord& chunk = entry.chunks[c];
    PackageArchive::ChunkStream result =
        a->streamChunk(chunk.dataOffset, chunk.unpackedSize, chunk.packedSize, SinkWrite, &sink);
    if (result == PackageArchive::kChunkSinkFailed) return Quoted(entry.name, cp) + ": write failed";
    if (result != PackageArchive::kChunkStreamed) {
      return Quoted(entry.name, cp) + ": chunk " + std::to_string(c) + " is damaged";
    }
    if (rawPieces && chunk.packedSize == chunk.unpackedSize) ++*rawPieces;
    uint64_t stored = (uint64_t(a->dataBase) + chunk.dataOffset) & 0xFFFFFFFFull;
    if (stored < a->reader->size) mapped.drop(package + stored, chunk.packedSize);
  }
  return "";
}

// Reads every "Copy" entry's declared sizes and chunk ranges before
// anything is written. Chunks whose stored ranges overlap are refused:
// a package that nep-pack writes never shares stored bytes, and shared
// bytes let a small file declare any size.
std::string PlanFiles(PackageArchive* a, std::vector<PlannedFile>* plans, int cp) {
  std::vector<ChunkRange> ranges;
  for (int32_t i = a->findTag(kTagCopy, 0, -1); i >= 0; i = a->findTag(kTagCopy, i + 1, -1)) {
    PlannedFile plan;
    plan.index = uint32_t(i);
    const uint8_t* p = a->fetch(i);
    CopyEntry entry;
    if (!p) {
      plan.reason = "record " + std::to_string(i) + ": the file entry cannot be read";
    } else {
      plan.reason = ReadCopyEntry(a, uint32_t(i), p, &entry, cp);
      a->release(i);
    }
    plan.name = entry.name;
    plan.size = entry.fileSize;
    if (plan.reason.empty()) {
      for (const ChunkRecord& chunk : entry.chunks) {
        uint64_t start = (uint64_t(a->dataBase) + chunk.dataOffset) & 0xFFFFFFFFull;
        if (chunk.packedSize) ranges.push_back({start, start + chunk.packedSize, uint32_t(i)});
      }
    }
    plans->push_back(plan);
  }
  std::sort(ranges.begin(), ranges.end(),
            [](const ChunkRange& x, const ChunkRange& y) { return x.start < y.start; });
  for (size_t k = 1; k < ranges.size(); ++k) {
    if (ranges[k].start < ranges[k - 1].end) {
      std::string first, second;
      for (const PlannedFile& plan : *plans) {
        if (plan.index == ranges[k - 1].entry) first = plan.name;
        if (plan.index == ranges[k].entry) second = plan.name;
      }
      return "chunks of " + Quoted(first, cp) + " and " + Quoted(second, cp) +
             " share stored bytes at " + std::to_string(ranges[k].start) +
             " (a crafted package); nothing was written";
    }
  }
  return "";
}

// Writes the planned file `plan` below `folder`: its levels, then its
// chunks, read again by the installer's rules. Returns "" or what failed;
// a file that fails is removed.
std::string WritePlannedFile(PackageArchive* a, OutputFolder* folder, const MappedFile& mapped,
                             const uint8_t* package, const PlannedFile& plan, int cp) {
  std::vector<std::string> levels;
  if (!HostLevels(plan.name, &levels, cp)) {
    return Quoted(plan.name, cp) + ": the name would leave the target folder; not written";
  }
  OutputFolder::File file;
  std::string why;
  if (!folder->create(levels, &file, &why)) return Quoted(plan.name, cp) + ": " + why;
  const uint8_t* p = a->fetch(int32_t(plan.index));
  CopyEntry entry;
  std::string reason = p ? ReadCopyEntry(a, plan.index, p, &entry, cp)
                         : "record " + std::to_string(plan.index) +
                               ": the file entry cannot be read";
  if (p) a->release(int32_t(plan.index));
  if (reason.empty()) reason = StreamChunks(a, entry, &file, mapped, package, nullptr, cp);
  if (reason.empty() && !OutputFolder::close(&file)) {
    reason = Quoted(plan.name, cp) + ": write failed";
  }
  if (!reason.empty()) OutputFolder::discard(&file);
  return reason;
}

}  // namespace

int ExtractPackage(const std::string& path, const std::string& dir, const ExtractOptions& options,
                   std::string* error) {
  PackageView view;
  view.codePage = options.codePage;
  Loaded loaded;
  if (!Load(path, &view, &loaded, error)) return -1;
  if (view.codePageUnknown) {
    *error = path + ": " + UnknownCodePageNote(view) +
             "; give --codepage N to read its names in one it knows (1252 for Western); "
             "nothing was written";
    return -1;
  }
  PackageArchive* a = loaded.archive;
  const int cp = view.codePage;
  std::vector<PlannedFile> plans;
  std::string refused = PlanFiles(a, &plans, cp);
  if (!refused.empty()) {
    *error = path + ": " + refused;
    return -1;
  }
  OutputFolder folder;
  if (!folder.open(dir, error)) return -1;
  uint64_t device = 0, inode = 0;
  if (loaded.file.identity(&device, &inode)) folder.keep(device, inode);
  uint64_t total = 0, free = 0;
  for (const PlannedFile& plan : plans) total += plan.reason.empty() ? plan.size : 0;
  bool known = options.freeBytes ? (free = options.freeBytes(), true) : folder.freeBytes(&free);
  if (known && total > free) {
    *error = path + ": its files need " + std::to_string(total) + " bytes, " + dir + " has " +
             std::to_string(free) + " free; nothing was written";
    return -1;
  }
  int written = 0;
  std::string reasons;
  const uint8_t* package = loaded.file.data() + view.packageOffset;
  for (PlannedFile& plan : plans) {
    if (plan.reason.empty()) {
      plan.reason = WritePlannedFile(a, &folder, loaded.file, package, plan, cp);
    }
    if (plan.reason.empty()) {
      ++written;
    } else {
      reasons += (reasons.empty() ? "" : "\n") + plan.reason;
    }
  }
  if (!reasons.empty()) {
    *error = reasons;
    return -1;
  }
  return written;
}

namespace {

bool IsParsedKind(const EntryKind* kind) {
  return kind && (kind->payload == kPayloadString || kind->payload == kPayloadFile ||
                  kind->payload == kPayloadShortcut || kind->payload == kPayloadKey ||
                  kind->payload == kPayloadValue);
}

std::string RecordText(uint32_t i, EntryTag tag) {
  return "record " + std::to_string(i) + " (" + TagText(tag) + ")";
}

std::string RootNamesText() {
  std::string names;
  for (int k = 0; k < kRootNameCount; ++k) names += std::string(k ? ", " : "") + kRootNames[k];
  return names;
}

// The records the installer reads of the kinds it reads only once.
struct FirstRecords {
  int32_t appName, defaultDir, root;
};

// What the installer stops for in the string entry at record i: its
// layout, and for the first "AppN" and "DirD" (the ones it reads) a text
// longer than the field it copies it into. "" when nothing.
std::string StringTextFault(PackageArchive* a, uint32_t i, const uint8_t* p,
                            const FirstRecords& first) {
  const EntryTag tag = a->records[i].tag;
  const char* text = nullptr;
  if (ParseStringEntry(p, EntryPayloadSize(a, int32_t(i)), &text) != kEntryOk) {
    return RecordText(i, tag) + ": its text runs past the entry";
  }
  if (int32_t(i) != first.appName && int32_t(i) != first.defaultDir) return "";
  size_t length = strlen(text);
  const char* what = tag == kTagAppName ? "the application name" : "the destination";
  size_t most = tag == kTagAppName ? kMaxNameText : tag == kTagDefaultDir ? kMaxPathLength : 0;
  if (most == 0 || length <= most) return "";
  return RecordText(i, tag) + ": " + what + " has " + std::to_string(length) +
         " bytes, more than the " + std::to_string(most) + " the installer takes";
}

// What the installer stops for in the shortcut, key or value entry at
// record i: its layout, and for the first "root" (the key it creates) a
// root name it does not know. "" when nothing.
std::string ParsedEntryFault(PackageArchive* a, uint32_t i, const uint8_t* p,
                             const FirstRecords& first, int cp) {
  const EntryTag tag = a->records[i].tag;
  const uint32_t n = EntryPayloadSize(a, int32_t(i));
  const std::string record = RecordText(i, tag);
  ShortcutEntry link;
  KeyEntry key;
  ValueEntry value;
  switch (FindEntryKind(tag)->payload) {
    case kPayloadString:
      return StringTextFault(a, i, p, first);
    case kPayloadShortcut:
      if (ParseShortcutEntry(p, n, &link) == kEntryOk) return "";
      return record + ": the shortcut entry is damaged (a name runs past the entry)";
    case kPayloadKey:
      if (ParseKeyEntry(p, n, &key) != kEntryOk) {
        return record + ": the key entry is damaged (a name runs past the entry)";
      }
      if (int32_t(i) != first.root || FindRootName(key.rootName) >= 0) return "";
      return record + ": the registry root " + Quoted(key.rootName, cp) + " is none of " +
             RootNamesText() + ", so the installer cannot create its key";
    case kPayloadValue:
      if (ParseValueEntry(p, n, &value) == kEntryOk) return "";
      return record + ": the value entry is damaged (a text runs past the entry)";
    default:
      return "";
  }
}

// Checks the "Copy" entry at record i and, when the package's files are
// sound (`planned`), reads every chunk of it.
void VerifyFile(PackageArchive* a, uint32_t i, const uint8_t* p, const MappedFile& mapped,
                const uint8_t* package, bool planned, VerifyReport* report, int cp) {
  CopyEntry entry;
  std::string reason = ReadCopyEntry(a, i, p, &entry, cp);
  // The installer would write such a file over its open log.
  if (reason.empty() && IsLogFileName(entry.name.c_str())) {
    reason = Quoted(entry.name, cp) + ": a file under the uninstall log's name, which the "
             "installer refuses";
  }
  if (reason.empty() && planned) {
    reason = StreamChunks(a, entry, nullptr, mapped, package, &report->rawPieces, cp);
  }
  if (!reason.empty()) {
    report->failures.push_back(reason);
  } else if (planned) {
    ++report->files;
    report->chunks += entry.chunks.size();
    report->fileBytes += entry.fileSize;
  }
}

// Reads every record's stored bytes and checks every entry the installer
// parses as it would.
void VerifyRecords(PackageArchive* a, const MappedFile& mapped, const uint8_t* package,
                   bool planned, VerifyReport* report, int cp) {
  const FirstRecords first = {a->findTag(kTagAppName, 0, -1), a->findTag(kTagDefaultDir, 0, -1),
                              a->findTag(kTagRoot, 0, -1)};
  for (uint32_t i = 0; i < a->recordCount; ++i) {
    const DirectoryRecord& d = a->records[i];
    const EntryKind* kind = FindEntryKind(d.tag);
    // A record without stored bytes is read as its own 44 bytes.
    if (d.dataOffset == 0 && !IsParsedKind(kind)) continue;
    const uint8_t* p = a->fetch(int32_t(i));
    if (!p) {
      report->failures.push_back(RecordText(i, d.tag) +
                                 ": its stored bytes cannot be read or unpacked");
      continue;
    }
    if (d.dataOffset != 0 && d.packedSize == d.unpackedSize) ++report->rawPieces;
    if (d.tag == kTagCopy) {
      VerifyFile(a, i, p, mapped, package, planned, report, cp);
    } else if (IsParsedKind(kind)) {
      std::string fault = ParsedEntryFault(a, i, p, first, cp);
      if (!fault.empty()) report->failures.push_back(fault);
    }
    a->release(int32_t(i));
  }
}

}  // namespace

bool VerifyPackage(const std::string& path, VerifyReport* report, std::string* error) {
  *report = VerifyReport();
  PackageView view;
  Loaded loaded;
  if (!Load(path, &view, &loaded, error)) return false;
  if (view.codePageUnknown) {
    report->notes.push_back(UnknownCodePageNote(view) + "; its names are shown in " +
                            CodePageName(view.codePage));
  }
  const int cp = view.codePage;
  PackageArchive* a = loaded.archive;
  report->records = a->recordCount;
  // First: a read that fails later leaves the reader failed for good.
  PackageSum sum = CheckPackageSum(a, nullptr);
  report->checksum = sum == kPackageSumMatches;
  if (sum == kPackageSumDiffers) {
    report->failures.push_back("the package's checksum does not match its bytes: a byte has "
                               "changed, and the installer refuses it before writing anything");
  }
  std::vector<PlannedFile> plans;
  std::string refused = PlanFiles(a, &plans, cp);
  if (!refused.empty()) report->failures.push_back(refused.substr(0, refused.find(';')));
  VerifyRecords(a, loaded.file, loaded.file.data() + view.packageOffset, refused.empty(), report,
                cp);
  // The two records every installer reads at start-up: without either it
  // shows "Setup corrupted" and ends.
  int32_t total = a->findTag(kTagSum, 0, -1);
  if (a->findTag(kTagAppName, 0, -1) < 0) {
    report->failures.push_back("no AppN record (the application's name): the installer shows "
                               "\"Setup corrupted\" at start-up");
  }
  if (total < 0) {
    report->failures.push_back("no SumC record (the files' total): the installer shows "
                               "\"Setup corrupted\" at start-up");
  }
  if (total >= 0 && a->records[total].unpackedSize != report->fileBytes &&
      report->failures.empty()) {
    report->failures.push_back("the total record says " +
                               std::to_string(a->records[total].unpackedSize) +
                               " bytes, the files hold " + std::to_string(report->fileBytes));
  }
  return true;
}

bool ListInstalledNames(const std::string& path, std::vector<std::string>* names,
                        std::string* error) {
  names->clear();
  LeadByteTest rules = nameLeadBytes;
  PackageView view;
  Loaded loaded;
  bool ok = Load(path, &view, &loaded, error);
  if (ok && view.codePageUnknown) {
    *error = path + ": " + UnknownCodePageNote(view) + ", so its file names cannot be read";
    ok = false;
  }
  PackageArchive* a = loaded.archive;
  if (ok && CheckPackageSum(a, nullptr) == kPackageSumDiffers) {
    *error = path + ": the package's checksum does not match its bytes: the file is damaged";
    ok = false;
  }
  for (int32_t i = ok ? a->findTag(kTagCopy, 0, -1) : -1; i >= 0;
       i = a->findTag(kTagCopy, i + 1, -1)) {
    const uint8_t* p = a->fetch(i);
    FileEntry entry;
    if (!p || ParseFileEntry(p, EntryPayloadSize(a, i), &entry) != kEntryOk) {
      *error = path + ": record " + std::to_string(i) + ": the file entry is damaged";
      if (p) a->release(i);
      ok = false;
      break;
    }
    names->push_back(PackageText(entry.fileName, view.codePage));
    a->release(i);
  }
  SetNameLeadBytes(rules);
  if (!ok) names->clear();
  return ok;
}
