// PE32 resource listing and package injection, portable C++ (no Windows
// headers). See pe_resources.h for what an injection does to an image.
// The parts: pe_image (headers and sections), pe_resource_tree (the
// resource tree), pe_section (the new resource section); here the plan of
// the output, the files, and the public calls.
#define _FILE_OFFSET_BITS 64

#include "package/pe_resources.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <set>

#include "package/pe_image.h"
#include "package/pe_resource_tree.h"
#include "package/pe_section.h"

#ifdef _WIN32
// Replaces a file in one step (the C library's rename refuses to when the
// target exists). Declared here, linked from kernel32.
extern "C" int __stdcall MoveFileExA(const char* from, const char* to, unsigned long flags);
#endif

namespace {

using namespace nep_pe;

const size_t kCopyBlock = 1 << 20;
#ifdef _WIN32
const unsigned long kMoveReplaceExisting = 1;
#endif

// ---------------------------------------------------------------- injection plan

// Index of the section holding `rva` in its mapped span, or -1.
int SectionOf(const PeLayout& pe, uint64_t rva) {
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    const Section& s = pe.sections[i];
    if (rva >= s.virtualAddress && rva - s.virtualAddress < s.span()) return static_cast<int>(i);
  }
  return -1;
}

// True when [start, start + size) (at least one byte) meets [from, to).
bool Meets(uint64_t start, uint64_t size, uint64_t from, uint64_t to) {
  return start < to && start + std::max<uint64_t>(size, 1) > from;
}

// Debug directory entry (28 bytes), an array at the debug data directory:
//  16  4  size of the data
//  20  4  rva of the data (0: not mapped)
//  24  4  file offset of the data
// Yields the file offset of the array and its entry count (0 when there is
// none or it is not inside the file).
uint32_t DebugEntries(const PeLayout& pe, uint64_t* offset) {
  if (pe.directoryCount <= kDirDebug || !pe.dirRva[kDirDebug]) return 0;
  if (RvaToFile(pe, pe.dirRva[kDirDebug], pe.dirSize[kDirDebug], offset) < 0) return 0;
  return pe.dirSize[kDirDebug] / kDebugEntrySize;
}

// The section to rebuild in place, or -1: a ".rsrc" section starting at the
// resource directory, last in memory and in the file, that nothing else the
// image points at (data directories, entry point, COFF symbols, debug data)
// lies in.
int InPlaceSection(const ImageBytes& image, const PeLayout& pe) {
  if (!HasResources(pe)) return -1;
  int index = SectionOf(pe, pe.dirRva[kDirResource]);
  if (index < 0) return -1;
  const Section& s = pe.sections[index];
  if (s.virtualAddress != pe.dirRva[kDirResource] || !s.named(".rsrc") || !s.rawSize ||
      s.rawPointer < pe.sizeOfHeaders || s.rawEnd() != pe.sectionsEnd) {
    return -1;
  }
  for (size_t j = 0; j < pe.sections.size(); ++j) {
    const Section& t = pe.sections[j];
    if (int(j) == index) continue;
    if (t.virtualAddress >= s.virtualAddress) return -1;
    if (t.rawSize && t.rawEnd() > s.rawPointer) return -1;
  }
  uint64_t from = s.virtualAddress;
  uint64_t to = from + AlignUp(s.span(), pe.sectionAlignment);
  for (uint32_t d = 0; d < pe.directoryCount; ++d) {
    if (d == kDirResource || d == kDirCertificates || !pe.dirRva[d]) continue;
    if (Meets(pe.dirRva[d], pe.dirSize[d], from, to)) return -1;
  }
  if (pe.entryPoint && Meets(pe.entryPoint, 1, from, to)) return -1;
  if (pe.symbolTable && Meets(pe.symbolTable, 1, s.rawPointer, s.rawEnd())) return -1;
  uint64_t debug = 0;
  uint32_t entries = DebugEntries(pe, &debug);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint8_t* e = image.data() + debug + kDebugEntrySize * i;
    uint32_t size = Get32(e + 16), rva = Get32(e + 20), pointer = Get32(e + 24);
    if (rva && Meets(rva, size, from, to)) return -1;
    if (pointer && Meets(pointer, size, s.rawPointer, s.rawEnd())) return -1;
  }
  return index;
}

// Checks that one more section header fits between the section table and
// the first section's data, in bytes that are all zero.
bool HeaderSlotFree(const ImageBytes& image, const PeLayout& pe, const Report& report) {
  uint64_t slot = pe.sectionTableOffset + uint64_t(pe.sections.size()) * kSectionHeaderSize;
  uint64_t room = pe.sizeOfHeaders;
  for (const Section& s : pe.sections) {
    if (s.rawSize) room = std::min<uint64_t>(room, s.rawPointer);
  }
  bool free = pe.sections.size() < 0xFFFF && slot + kSectionHeaderSize <= room;
  for (uint64_t i = 0; free && i < kSectionHeaderSize; ++i) free = image[slot + i] == 0;
  if (!free) {
    return report.fail("no room for another section header (the section table ends at " +
                       Hex(slot) + ", the first section's data or the headers' end at " +
                       Hex(room) + ", and 40 zero bytes are needed)");
  }
  return true;
}

struct Plan {
  std::vector<uint8_t> head;  // the output before the package's bytes
  uint64_t packageSize = 0;
  uint64_t tailZeros = 0;     // after the package, up to the file alignment
  uint64_t overlayOffset = 0;  // bytes of the input after its sections,
  uint64_t overlaySize = 0;    // copied after the new section
  uint64_t checksumOffset = 0;
  uint64_t total() const { return head.size() + packageSize + tailZeros + overlaySize; }
};

// Writes the fields of a section header.
void PutSectionHeader(uint8_t* h, const char* name, uint32_t virtualSize, uint32_t rva,
                      uint32_t rawSize, uint32_t rawPointer, uint32_t characteristics) {
  memset(h, 0, kSectionHeaderSize);
  memcpy(h, name, strlen(name));
  Put32(h + 8, virtualSize);
  Put32(h + 12, rva);
  Put32(h + 16, rawSize);
  Put32(h + 20, rawPointer);
  Put32(h + 36, characteristics);
}

// Moves a file offset that points into the overlay along with it.
uint32_t Shifted(uint32_t pointer, uint64_t overlayStart, uint64_t newStart) {
  if (pointer < overlayStart) return pointer;
  return static_cast<uint32_t>(pointer - overlayStart + newStart);
}

// What no injection can work on: an image without a resource data
// directory, a signed image, a package larger than a resource.
bool CheckInjectable(const PeLayout& pe, uint64_t packageSize, const Report& report) {
  if (pe.directoryCount <= kDirResource) {
    return report.fail("no resource data directory (the optional header has " +
                       Decimal(pe.directoryCount) + " data directories)");
  }
  if (pe.directoryCount > kDirCertificates &&
      (pe.dirRva[kDirCertificates] || pe.dirSize[kDirCertificates])) {
    return report.fail(
        "has a certificate table (an Authenticode signature) that injecting would break; "
        "inject into the unsigned executable and sign the result");
  }
  if (packageSize > kMax32) {
    return report.fail("the package (" + Decimal(packageSize) +
                       " bytes) is larger than a resource can hold (4 GiB - 1 bytes)");
  }
  return true;
}

// Where the new resource section goes: in place of the old one (`inPlace`
// its index), or as a new section after the others (`inPlace` -1).
struct Placement {
  int inPlace = -1;
  uint64_t rva = 0;
  uint64_t rawPointer = 0;
  uint64_t kept = 0;  // bytes of the input before the section
};

bool PlaceSection(const ImageBytes& image, const PeLayout& pe, uint64_t packageSize,
                  const Report& report, Placement* place) {
  const uint32_t sa = pe.sectionAlignment, fa = pe.fileAlignment;
  // The section for a large package starts on a page of the file (where
  // the image's own alignment allows): a loader can then map it, package
  // and all, from the file page by page as it is read. Wine reads a
  // section that starts elsewhere into private memory at load time, whole.
  // A small package is not worth the padding.
  const uint32_t start =
      packageSize >= kPageAlignedPackage ? std::max(fa, std::min(sa, kFilePageSize)) : fa;
  place->inPlace = InPlaceSection(image, pe);
  if (place->inPlace >= 0) {
    place->rva = pe.sections[place->inPlace].virtualAddress;
    place->kept = pe.sections[place->inPlace].rawPointer;
    place->rawPointer = AlignUp(place->kept, start);
    return true;
  }
  if (!HeaderSlotFree(image, pe, report)) return false;
  uint64_t end = pe.sizeOfHeaders;
  for (const Section& s : pe.sections) end = std::max(end, s.virtualAddress + AlignUp(s.span(), sa));
  place->rva = AlignUp(end, sa);
  place->kept = pe.sectionsEnd;
  place->rawPointer = AlignUp(pe.sectionsEnd, start);
  return true;
}

// The headers of the output in `head` (the input's bytes up to the
// section): the section header, the section count, the sizes, the
// resource data directory, a zero checksum.
void WriteSectionHeaders(const PeLayout& pe, const Placement& place, uint64_t virtualSize,
                         uint64_t rawSize, uint64_t imageEnd, std::vector<uint8_t>* head) {
  uint8_t* opt = head->data() + pe.optionalOffset;
  uint64_t initialized = Get32(opt + kOptInitializedData);
  if (place.inPlace >= 0) {
    const Section& s = pe.sections[place.inPlace];
    uint8_t* h = head->data() + s.headerOffset;
    Put32(h + 8, static_cast<uint32_t>(virtualSize));
    Put32(h + 16, static_cast<uint32_t>(rawSize));
    Put32(h + 20, static_cast<uint32_t>(place.rawPointer));
    initialized -= std::min<uint64_t>(initialized, s.rawSize);
  } else {
    for (const Section& s : pe.sections) {
      if (s.named(".rsrc")) memcpy(head->data() + s.headerOffset, ".rsrcold", 8);
    }
    uint64_t slot = pe.sectionTableOffset + uint64_t(pe.sections.size()) * kSectionHeaderSize;
    PutSectionHeader(head->data() + slot, ".rsrc", static_cast<uint32_t>(virtualSize),
                     static_cast<uint32_t>(place.rva), static_cast<uint32_t>(rawSize),
                     static_cast<uint32_t>(place.rawPointer),
                     kSectionInitializedData | kSectionRead);
    Put16(head->data() + pe.coffOffset + 2, static_cast<uint32_t>(pe.sections.size() + 1));
  }
  Put32(opt + kOptInitializedData, static_cast<uint32_t>(std::min(initialized + rawSize, kMax32)));
  Put32(opt + kOptSizeOfImage, static_cast<uint32_t>(imageEnd));
  Put32(opt + kOptDirectories + 8 * kDirResource, static_cast<uint32_t>(place.rva));
  Put32(opt + kOptDirectories + 8 * kDirResource + 4, static_cast<uint32_t>(virtualSize));
  Put32(opt + kOptChecksum, 0);
}

// File offsets into the overlay (COFF symbols, debug data) move with it to
// `newEnd`.
void ShiftOverlayPointers(const PeLayout& pe, uint64_t newEnd, std::vector<uint8_t>* head) {
  if (pe.symbolTable) {
    Put32(head->data() + pe.coffOffset + 8, Shifted(pe.symbolTable, pe.sectionsEnd, newEnd));
  }
  uint64_t debug = 0;
  uint32_t entries = DebugEntries(pe, &debug);
  if (!Has(head->size(), debug, uint64_t(entries) * kDebugEntrySize)) entries = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* pointer = head->data() + debug + kDebugEntrySize * i + 24;
    if (Get32(pointer)) Put32(pointer, Shifted(Get32(pointer), pe.sectionsEnd, newEnd));
  }
}

// Works out the output for a package of `packageSize` bytes: everything
// but the package's bytes and the checksum.
bool MakePlan(const ImageBytes& image, uint64_t packageSize, const Report& report,
              Plan* plan, const std::vector<PeResourceEdit>& edits = {},
              bool withPackage = true) {
  PeLayout pe;
  ResTree tree;
  if (!ReadTree(image, report, &pe, &tree)) return false;
  if (!ApplyEdits(&tree, edits, report)) return false;
  if (!CheckInjectable(pe, packageSize, report)) return false;
  Placement place;
  if (!PlaceSection(image, pe, packageSize, report, &place)) return false;
  const char* tooBig = "the result would not fit 32-bit sizes and addresses";
  if (place.rva > kMax32 || place.rawPointer > kMax32) return report.fail(tooBig);

  if (withPackage) AddPackageLeaf(&tree, static_cast<uint32_t>(packageSize));
  SortTree(&tree);
  std::vector<uint8_t> prefix;
  if (!BuildResourceSection(image, tree, static_cast<uint32_t>(place.rva), packageSize,
                            &prefix)) {
    return report.fail(tooBig);
  }
  const uint64_t virtualSize = prefix.size() + packageSize;
  const uint64_t rawSize = AlignUp(virtualSize, pe.fileAlignment);
  const uint64_t imageEnd = AlignUp(place.rva + virtualSize, pe.sectionAlignment);
  const uint64_t newEnd = place.rawPointer + rawSize;
  const uint64_t overlaySize = image.size() - pe.sectionsEnd;
  if (imageEnd > kMax32 || newEnd + overlaySize > kMax32) return report.fail(tooBig);

  // Everything before the section, then the section's directory and data.
  std::vector<uint8_t>& head = plan->head;
  head.assign(image.begin(), image.begin() + std::min(place.rawPointer, place.kept));
  head.resize(place.rawPointer, 0);
  WriteSectionHeaders(pe, place, virtualSize, rawSize, imageEnd, &head);
  ShiftOverlayPointers(pe, newEnd, &head);
  head.insert(head.end(), prefix.begin(), prefix.end());
  plan->packageSize = packageSize;
  plan->tailZeros = rawSize - virtualSize;
  plan->overlayOffset = pe.sectionsEnd;
  plan->overlaySize = overlaySize;
  plan->checksumOffset = pe.optionalOffset + kOptChecksum;
  return true;
}

// ---------------------------------------------------------------- files

#ifdef _WIN32
int Seek64(FILE* f, uint64_t offset, int whence) { return _fseeki64(f, int64_t(offset), whence); }
int64_t Tell64(FILE* f) { return _ftelli64(f); }
#else
int Seek64(FILE* f, uint64_t offset, int whence) { return fseeko(f, off_t(offset), whence); }
int64_t Tell64(FILE* f) { return ftello(f); }
#endif

std::string Reason() { return strerror(errno); }

// Opens `path` for reading and yields its size.
FILE* OpenForReading(const std::string& path, uint64_t* size, std::string* error) {
  FILE* f = fopen(path.c_str(), "rb");
  if (!f) {
    *error = path + ": cannot open (" + Reason() + ")";
    return nullptr;
  }
  int64_t end = -1;
  if (Seek64(f, 0, SEEK_END) == 0) end = Tell64(f);
  if (end < 0 || Seek64(f, 0, SEEK_SET) != 0) {
    *error = path + ": cannot find its size (" + Reason() + ")";
    fclose(f);
    return nullptr;
  }
  *size = uint64_t(end);
  return f;
}

bool ReadWhole(const std::string& path, std::vector<uint8_t>* bytes, std::string* error) {
  uint64_t size = 0;
  FILE* f = OpenForReading(path, &size, error);
  if (!f) return false;
  bool ok = size <= kMax32;
  if (!ok) *error = path + ": too large for a PE32 executable (" + Decimal(size) + " bytes)";
  if (ok) {
    bytes->resize(size);
    ok = fread(bytes->data(), 1, size, f) == size;
    if (!ok) *error = path + ": cannot read (" + (ferror(f) ? Reason() : "shorter than its size") + ")";
  }
  fclose(f);
  return ok;
}

// Writes the output file and sums its checksum on the way.
class OutputFile {
 public:
  OutputFile(const std::string& path, std::string* error) : path_(path), error_(error) {}
  ~OutputFile() {
    if (file_) fclose(file_);
  }
  bool open() {
    file_ = fopen(path_.c_str(), "wb");
    return file_ || fail("cannot create");
  }
  bool write(const uint8_t* p, size_t n) {
    if (n && fwrite(p, 1, n, file_) != n) return fail("cannot write");
    sum_.add(p, n);
    return true;
  }
  bool writeZeros(uint64_t n) {
    static const uint8_t zeros[4096] = {0};
    while (n) {
      size_t block = static_cast<size_t>(std::min<uint64_t>(n, sizeof(zeros)));
      if (!write(zeros, block)) return false;
      n -= block;
    }
    return true;
  }
  // Puts the checksum at `offset` and closes the file.
  bool finish(uint64_t offset) {
    uint8_t field[4];
    Put32(field, sum_.finish());
    if (Seek64(file_, offset, SEEK_SET) != 0 || fwrite(field, 1, 4, file_) != 4) {
      return fail("cannot write");
    }
    FILE* f = file_;
    file_ = nullptr;
    if (fclose(f) != 0) return fail("cannot write");
    return true;
  }

 private:
  bool fail(const char* what) {
    *error_ = path_ + ": " + what + " (" + Reason() + ")";
    return false;
  }
  std::string path_;
  std::string* error_;
  FILE* file_ = nullptr;
  ChecksumSum sum_;
};

// Streams `size` bytes of `in` (named `path`) into `out`.
bool CopyPackage(FILE* in, const std::string& path, uint64_t size, OutputFile* out,
                 std::string* error) {
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(size, kCopyBlock)));
  while (size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, block.size()));
    if (fread(block.data(), 1, n, in) != n) {
      *error = path + ": cannot read (" +
               (ferror(in) ? Reason() : std::string("it got shorter while being copied")) + ")";
      return false;
    }
    if (!out->write(block.data(), n)) return false;
    size -= n;
  }
  return true;
}

bool ReplaceFile(const std::string& from, const std::string& to, std::string* error) {
#ifdef _WIN32
  bool ok = MoveFileExA(from.c_str(), to.c_str(), kMoveReplaceExisting) != 0;
  if (!ok) *error = to + ": cannot replace it with " + from;
#else
  bool ok = rename(from.c_str(), to.c_str()) == 0;
  if (!ok) *error = to + ": cannot rename " + from + " to it (" + Reason() + ")";
#endif
  return ok;
}

// Closes a FILE when it goes out of scope.
struct FileCloser {
  void operator()(FILE* f) const { fclose(f); }
};
typedef std::unique_ptr<FILE, FileCloser> FileHandle;

// Removes the temporary output unless the run succeeded.
struct TemporaryFile {
  std::string path;
  bool keep = false;
  ~TemporaryFile() {
    if (!keep) remove(path.c_str());
  }
};

bool InjectBytes(const ImageBytes& image, const void* package, size_t size,
                 const std::vector<PeResourceEdit>& edits, std::vector<uint8_t>* out,
                 const Report& report) {
  if (!package && size) return report.fail("no package bytes given");
  Plan plan;
  if (!MakePlan(image, size, report, &plan, edits)) return false;
  std::vector<uint8_t> result;
  result.reserve(static_cast<size_t>(plan.total()));
  result = plan.head;
  const uint8_t* bytes = static_cast<const uint8_t*>(package);
  result.insert(result.end(), bytes, bytes + size);
  result.resize(result.size() + plan.tailZeros, 0);
  result.insert(result.end(), image.begin() + plan.overlayOffset, image.end());
  Put32(result.data() + plan.checksumOffset, PeChecksum(result, plan.checksumOffset));
  out->swap(result);
  return true;
}

// The file form; `error` is not null.
bool InjectFile(const std::string& exePath, const std::string& packagePath,
                const std::vector<PeResourceEdit>& edits, const std::string& outPath,
                std::string* error) {
  std::vector<uint8_t> image;
  if (!ReadWhole(exePath, &image, error)) return false;
  uint64_t size = 0;
  FileHandle package(OpenForReading(packagePath, &size, error));
  if (!package) return false;
  Plan plan;
  if (!MakePlan(image, size, Report{exePath, error}, &plan, edits)) return false;
  TemporaryFile temporary{outPath + ".tmp"};
  {
    OutputFile out(temporary.path, error);
    if (!out.open()) {
      temporary.keep = true;  // not ours: it could not be created
      return false;
    }
    bool ok = out.write(plan.head.data(), plan.head.size()) &&
              CopyPackage(package.get(), packagePath, size, &out, error) &&
              out.writeZeros(plan.tailZeros) &&
              out.write(image.data() + plan.overlayOffset, static_cast<size_t>(plan.overlaySize)) &&
              out.finish(plan.checksumOffset);
    if (!ok) return false;
  }
  package.reset();
  if (!ReplaceFile(temporary.path, outPath, error)) return false;
  temporary.keep = true;
  return true;
}

// Sums `size` bytes of `f` from `offset` on.
bool SumFileBytes(FILE* f, const std::string& path, uint64_t offset, uint64_t size,
                  ChecksumSum* sum, std::string* error) {
  if (Seek64(f, offset, SEEK_SET) != 0) {
    *error = path + ": cannot seek (" + Reason() + ")";
    return false;
  }
  std::vector<uint8_t> block(static_cast<size_t>(std::min<uint64_t>(size, kCopyBlock)));
  while (size) {
    size_t n = static_cast<size_t>(std::min<uint64_t>(size, block.size()));
    if (fread(block.data(), 1, n, f) != n) {
      *error = path + ": cannot read (" +
               (ferror(f) ? Reason() : std::string("it is shorter than its package")) + ")";
      return false;
    }
    sum->add(block.data(), n);
    size -= n;
  }
  return true;
}

bool WriteAt(FILE* f, const std::string& path, uint64_t offset, const uint8_t* bytes, size_t n,
             std::string* error) {
  if (Seek64(f, offset, SEEK_SET) != 0 || (n && fwrite(bytes, 1, n, f) != n)) {
    *error = path + ": cannot write (" + Reason() + ")";
    return false;
  }
  return true;
}

// A package that was written at another offset than its plan's (a small
// one, whose section needs no page alignment) is read and the whole file
// written again around it: at most a few MiB.
bool RewriteAround(const ImageBytes& image, const std::vector<PeResourceEdit>& edits,
                   FileHandle* file, const std::string& path, uint64_t offset, uint64_t size,
                   std::string* error) {
  std::vector<uint8_t> package(static_cast<size_t>(size));
  FILE* f = file->get();
  if (Seek64(f, offset, SEEK_SET) != 0 ||
      (size && fread(package.data(), 1, package.size(), f) != package.size())) {
    *error = path + ": cannot read its package back (" + Reason() + ")";
    return false;
  }
  std::vector<uint8_t> out;
  if (!InjectBytes(image, package.data(), package.size(), edits, &out, Report{path, error})) {
    return false;
  }
  file->reset(fopen(path.c_str(), "wb"));
  if (!*file) {
    *error = path + ": cannot write (" + Reason() + ")";
    return false;
  }
  return WriteAt(file->get(), path, 0, out.data(), out.size(), error);
}

bool CompleteFile(const ImageBytes& image, const std::vector<PeResourceEdit>& edits,
                  const std::string& path, uint64_t offset, uint64_t size, std::string* error) {
  Plan plan;
  if (!MakePlan(image, size, Report{path, error}, &plan, edits)) return false;
  FileHandle file(fopen(path.c_str(), "r+b"));
  if (!file) {
    *error = path + ": cannot open (" + Reason() + ")";
    return false;
  }
  FILE* raw = file.get();
  if (plan.head.size() != offset) {
    if (!RewriteAround(image, edits, &file, path, offset, size, error)) return false;
  } else {
    // The head's checksum field is zero, as the sum counts it.
    ChecksumSum sum;
    sum.add(plan.head.data(), plan.head.size());
    const uint8_t* overlay = image.data() + plan.overlayOffset;
    const size_t overlaySize = static_cast<size_t>(plan.overlaySize);
    if (!SumFileBytes(raw, path, offset, size, &sum, error)) return false;
    sum.addZeros(plan.tailZeros);
    sum.add(overlay, overlaySize);
    std::vector<uint8_t> tail(static_cast<size_t>(plan.tailZeros), 0);
    tail.insert(tail.end(), overlay, overlay + overlaySize);
    Put32(plan.head.data() + plan.checksumOffset, sum.finish());
    if (!WriteAt(raw, path, offset + size, tail.data(), tail.size(), error) ||
        !WriteAt(raw, path, 0, plan.head.data(), plan.head.size(), error)) {
      return false;
    }
  }
  if (fclose(file.release()) != 0) {
    *error = path + ": cannot write (" + Reason() + ")";
    return false;
  }
  return true;
}

}  // namespace

// ---------------------------------------------------------------- public

uint32_t PeChecksum(const std::vector<uint8_t>& image, uint64_t checksumOffset) {
  ChecksumSum sum;
  uint64_t before = std::min<uint64_t>(checksumOffset, image.size());
  uint64_t field = std::min<uint64_t>(4, image.size() - before);
  sum.add(image.data(), static_cast<size_t>(before));
  sum.addZeros(field);
  sum.add(image.data() + before + field, static_cast<size_t>(image.size() - before - field));
  return sum.finish();
}

const char kNoticeResourceType[] = "NOTICE";

bool ListPeResources(const std::vector<uint8_t>& image, std::vector<PeResource>* out,
                     std::string* error) {
  return ListPeResourcesIn(image.data(), image.size(), out, error);
}

bool ListPeResourcesIn(const uint8_t* bytes, uint64_t length, std::vector<PeResource>* out,
                       std::string* error) {
  ImageBytes image(bytes, length);
  Report report{"image", error};
  PeLayout pe;
  ResTree tree;
  if (!ReadTree(image, report, &pe, &tree)) return false;
  std::vector<PeResource> list;
  for (const TypeNode& t : tree.types) {
    for (const NameNode& n : t.names) {
      for (const Leaf& l : n.leaves) {
        uint16_t language = l.language.isId ? l.language.id : 0;
        list.push_back({t.name.display(), n.name.display(), language, l.rva, l.size, l.fileOffset});
      }
    }
  }
  out->swap(list);
  return true;
}

bool FindPackageResource(const std::vector<uint8_t>& image, uint64_t* fileOffset, uint32_t* size,
                         std::string* error) {
  return FindPackageResourceIn(image.data(), image.size(), fileOffset, size, error);
}

bool FindPackageResourceIn(const uint8_t* bytes, uint64_t length, uint64_t* fileOffset,
                           uint32_t* size, std::string* error) {
  ImageBytes image(bytes, length);
  Report report{"image", error};
  PeLayout pe;
  ResTree tree;
  if (!ReadTree(image, report, &pe, &tree)) return false;
  const Leaf* leaf = FindPackageLeaf(tree);
  if (!leaf) return report.fail("no SETUP/101 resource");
  *fileOffset = leaf->fileOffset;
  *size = leaf->size;
  return true;
}

bool IsPe32Executable(const std::vector<uint8_t>& image) { return IsPe32Image(image); }

bool StripSignature(std::vector<uint8_t>* image, const std::string& label, bool* removed,
                    std::string* error) {
  return StripCertificateTable(image, Report{label, error}, removed);
}

bool InjectPackageBytes(const std::vector<uint8_t>& image, const void* package, size_t size,
                        std::vector<uint8_t>* out, std::string* error) {
  return InjectPackageBytesWithEdits(image, package, size, {}, out, error);
}

bool InjectPackageBytesWithEdits(const std::vector<uint8_t>& image, const void* package,
                                 size_t size, const std::vector<PeResourceEdit>& edits,
                                 std::vector<uint8_t>* out, std::string* error) {
  Report report{"image", error};
  try {
    return InjectBytes(image, package, size, edits, out, report);
  } catch (const std::bad_alloc&) {
    return report.fail("not enough memory for the injected image");
  }
}

bool EditPeResourcesBytes(const std::vector<uint8_t>& image,
                          const std::vector<PeResourceEdit>& edits, std::vector<uint8_t>* out,
                          std::string* error) {
  Report report{"image", error};
  try {
    Plan plan;
    if (!MakePlan(ImageBytes(image.data(), image.size()), 0, report, &plan, edits, false)) {
      return false;
    }
    std::vector<uint8_t> result = plan.head;
    result.resize(result.size() + plan.tailZeros, 0);
    result.insert(result.end(), image.begin() + plan.overlayOffset, image.end());
    Put32(result.data() + plan.checksumOffset, PeChecksum(result, plan.checksumOffset));
    out->swap(result);
    return true;
  } catch (const std::bad_alloc&) {
    return report.fail("not enough memory for the edited image");
  }
}

bool InjectPackageFile(const std::string& exePath, const std::string& packagePath,
                       const std::string& outPath, std::string* error) {
  return InjectPackageFileWithEdits(exePath, packagePath, {}, outPath, error);
}

bool InjectPackageFileWithEdits(const std::string& exePath, const std::string& packagePath,
                                const std::vector<PeResourceEdit>& edits,
                                const std::string& outPath, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  try {
    return InjectFile(exePath, packagePath, edits, outPath, error);
  } catch (const std::bad_alloc&) {
    *error = exePath + ": not enough memory to inject the package";
    return false;
  }
}

bool PackageOffsetInInstaller(const std::vector<uint8_t>& image,
                              const std::vector<PeResourceEdit>& edits, uint64_t* offset,
                              std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  try {
    Plan plan;
    if (!MakePlan(image, kPageAlignedPackage, Report{"image", error}, &plan, edits)) return false;
    *offset = plan.head.size();
    return true;
  } catch (const std::bad_alloc&) {
    *error = "not enough memory to plan the installer";
    return false;
  }
}

bool CompleteInstallerFile(const std::vector<uint8_t>& image,
                           const std::vector<PeResourceEdit>& edits, const std::string& path,
                           uint64_t offset, uint64_t packageSize, std::string* error) {
  std::string ignored;
  if (!error) error = &ignored;
  try {
    return CompleteFile(image, edits, path, offset, packageSize, error);
  } catch (const std::bad_alloc&) {
    *error = path + ": not enough memory to complete the installer";
    return false;
  }
}
