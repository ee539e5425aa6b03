// PE32 resource listing and package injection, portable C++ (no Windows
// headers). See pe_resources.h for what an injection does to an image.
#define _FILE_OFFSET_BITS 64

#include "package/pe_resources.h"

#include <errno.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <new>
#include <set>

#ifdef _WIN32
// Replaces a file in one step (the C library's rename refuses to when the
// target exists). Declared here, linked from kernel32.
extern "C" int __stdcall MoveFileExA(const char* from, const char* to, unsigned long flags);
#endif

namespace {

const uint64_t kMax32 = 0xFFFFFFFFull;
const uint16_t kMachineI386 = 0x014c;
const uint16_t kMagicPe32 = 0x010b;
const uint32_t kMaxDirectories = 16;
const uint32_t kDirResource = 2;
const uint32_t kDirCertificates = 4;
const uint32_t kDirDebug = 6;
const uint32_t kSectionHeaderSize = 40;
// Pages of the loaders that map sections from the file, and the package
// size from which the resource section starts on one.
const uint32_t kFilePageSize = 4096;
const uint64_t kPageAlignedPackage = 1024 * 1024;
const uint32_t kDebugEntrySize = 28;
const uint32_t kSectionInitializedData = 0x00000040;
const uint32_t kSectionRead = 0x40000000;
const uint32_t kResourceHighBit = 0x80000000;
const uint16_t kPackageId = 101;
const char16_t kPackageType[] = u"SETUP";
const uint32_t kDataAlignment = 8;
const size_t kCopyBlock = 1 << 20;
#ifdef _WIN32
const unsigned long kMoveReplaceExisting = 1;
#endif

// Offsets inside the PE32 optional header (see ReadHeaders).
const uint32_t kOptInitializedData = 8;
const uint32_t kOptEntryPoint = 16;
const uint32_t kOptSectionAlignment = 32;
const uint32_t kOptFileAlignment = 36;
const uint32_t kOptSizeOfImage = 56;
const uint32_t kOptSizeOfHeaders = 60;
const uint32_t kOptChecksum = 64;
const uint32_t kOptDirectoryCount = 92;
const uint32_t kOptDirectories = 96;

// ---------------------------------------------------------------- helpers

// The bytes of an image, whether a vector or a mapped file holds them.
struct ImageBytes {
  const uint8_t* bytes;
  uint64_t length;
  ImageBytes(const std::vector<uint8_t>& v) : bytes(v.data()), length(v.size()) {}
  ImageBytes(const uint8_t* b, uint64_t n) : bytes(b), length(n) {}
  uint64_t size() const { return length; }
  const uint8_t* data() const { return bytes; }
  const uint8_t* begin() const { return bytes; }
  const uint8_t* end() const { return bytes + length; }
  const uint8_t& operator[](uint64_t i) const { return bytes[i]; }
};

uint16_t Get16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t Get32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// True when [pos, pos + n) lies inside `size` bytes; no wrap-around.
bool Has(uint64_t size, uint64_t pos, uint64_t n) { return pos <= size && n <= size - pos; }

uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

std::string Hex(uint64_t v) {
  char text[24];
  snprintf(text, sizeof(text), "0x%llx", static_cast<unsigned long long>(v));
  return text;
}

std::string Decimal(uint64_t v) {
  char text[24];
  snprintf(text, sizeof(text), "%llu", static_cast<unsigned long long>(v));
  return text;
}

std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Where errors go: "<label>: <what>".
struct Report {
  std::string label;
  std::string* error;
  bool fail(const std::string& what) const {
    if (error) *error = label + ": " + what;
    return false;
  }
};

// One's complement sum of 16-bit little-endian words, fed in pieces of any
// length (an odd piece leaves the next byte as the high half of a word).
class ChecksumSum {
 public:
  void add(const uint8_t* p, size_t n) {
    size_t i = 0;
    if ((length_ & 1) && n) {
      fold(uint32_t(p[0]) << 8);
      i = 1;
    }
    for (; i + 1 < n; i += 2) fold(uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8));
    if (i < n) fold(p[i]);
    length_ += n;
  }
  void addZeros(uint64_t n) {
    // Zeros add nothing; only the position moves.
    length_ += n;
  }
  uint32_t finish() const { return sum_ + static_cast<uint32_t>(length_); }

 private:
  void fold(uint32_t word) {
    sum_ += word;
    sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
  uint32_t sum_ = 0;
  uint64_t length_ = 0;
};

// ---------------------------------------------------------------- headers

struct Section {
  uint8_t rawName[8];
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t rawSize;
  uint32_t rawPointer;
  uint32_t characteristics;
  uint64_t headerOffset;

  // Bytes the loader maps at virtualAddress (before section alignment).
  uint64_t span() const { return virtualSize ? virtualSize : rawSize; }
  // Of those, the ones that come from the file.
  uint64_t fileBacked() const { return std::min<uint64_t>(rawSize, span()); }
  uint64_t rawEnd() const { return uint64_t(rawPointer) + rawSize; }
  std::string name() const {
    std::string text;
    for (uint8_t c : rawName) {
      if (!c) break;
      text += (c >= 0x20 && c < 0x7F) ? static_cast<char>(c) : '?';
    }
    return text.empty() ? "(unnamed)" : text;
  }
  bool named(const char* text) const {
    char padded[8] = {0};
    memcpy(padded, text, strlen(text));
    return memcmp(rawName, padded, 8) == 0;
  }
};

struct PeLayout {
  uint64_t coffOffset = 0;
  uint64_t optionalOffset = 0;
  uint64_t sectionTableOffset = 0;
  uint32_t symbolTable = 0;
  uint32_t entryPoint = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t directoryCount = 0;  // usable ones, at most 16
  uint32_t dirRva[kMaxDirectories] = {0};
  uint32_t dirSize[kMaxDirectories] = {0};
  std::vector<Section> sections;
  uint64_t sectionsEnd = 0;  // end of the last section's file data, at least the headers
};

// DOS header:          0  2  "MZ"
//                     60  4  file offset of the PE signature
// PE signature:        0  4  "PE\0\0"
// COFF header (20 bytes, after the signature):
//                      0  2  machine (0x14c: i386)
//                      2  2  number of sections
//                      8  4  file offset of the COFF symbol table (0: none)
//                     16  2  size of the optional header
// PE32 optional header (after the COFF header):
//                      0  2  magic (0x10b: PE32)
//                      8  4  size of initialized data
//                     16  4  entry point rva
//                     32  4  section alignment
//                     36  4  file alignment
//                     56  4  size of image
//                     60  4  size of headers
//                     64  4  checksum
//                     92  4  number of data directories
//                     96  8n data directories: rva (4), size (4)
// Section headers (40 bytes each, after the optional header):
//                      0  8  name, NUL-padded
//                      8  4  virtual size
//                     12  4  virtual address (rva)
//                     16  4  size of raw data in the file
//                     20  4  file offset of the raw data
//                     36  4  characteristics
bool ReadHeaders(const ImageBytes& image, const Report& report, PeLayout* pe) {
  const uint64_t size = image.size();
  const uint8_t* b = image.data();
  if (!Has(size, 0, 64) || b[0] != 'M' || b[1] != 'Z') {
    return report.fail("not an executable (no MZ header)");
  }
  uint32_t peOffset = Get32(b + 60);
  if (!Has(size, peOffset, 24)) {
    return report.fail("PE header offset " + Hex(peOffset) + " is past the end of the file");
  }
  if (memcmp(b + peOffset, "PE\0\0", 4) != 0) {
    return report.fail("no PE signature at offset " + Hex(peOffset));
  }
  pe->coffOffset = uint64_t(peOffset) + 4;
  const uint8_t* coff = b + pe->coffOffset;
  uint16_t machine = Get16(coff);
  if (machine != kMachineI386) {
    return report.fail("not a PE32 executable (machine " + Hex(machine) + ")");
  }
  uint16_t sectionCount = Get16(coff + 2);
  pe->symbolTable = Get32(coff + 8);
  uint16_t optionalSize = Get16(coff + 16);
  pe->optionalOffset = pe->coffOffset + 20;
  if (optionalSize < kOptDirectories) {
    return report.fail("optional header too small for PE32 (" + Decimal(optionalSize) + " bytes)");
  }
  if (!Has(size, pe->optionalOffset, optionalSize)) {
    return report.fail("optional header runs past the end of the file");
  }
  const uint8_t* opt = b + pe->optionalOffset;
  uint16_t magic = Get16(opt);
  if (magic != kMagicPe32) {
    return report.fail("not a PE32 executable (optional header magic " + Hex(magic) + ")");
  }
  pe->entryPoint = Get32(opt + kOptEntryPoint);
  pe->sectionAlignment = Get32(opt + kOptSectionAlignment);
  pe->fileAlignment = Get32(opt + kOptFileAlignment);
  pe->sizeOfHeaders = Get32(opt + kOptSizeOfHeaders);
  if (!IsPowerOfTwo(pe->sectionAlignment) || !IsPowerOfTwo(pe->fileAlignment) ||
      pe->fileAlignment > pe->sectionAlignment) {
    return report.fail("bad alignment (section " + Hex(pe->sectionAlignment) + ", file " +
                       Hex(pe->fileAlignment) + ")");
  }
  uint32_t directories = Get32(opt + kOptDirectoryCount);
  if (directories > (optionalSize - kOptDirectories) / 8) {
    return report.fail("optional header too small for its " + Decimal(directories) +
                       " data directories");
  }
  pe->directoryCount = std::min(directories, kMaxDirectories);
  for (uint32_t i = 0; i < pe->directoryCount; ++i) {
    pe->dirRva[i] = Get32(opt + kOptDirectories + 8 * i);
    pe->dirSize[i] = Get32(opt + kOptDirectories + 8 * i + 4);
  }

  pe->sectionTableOffset = pe->optionalOffset + optionalSize;
  uint64_t tableSize = uint64_t(sectionCount) * kSectionHeaderSize;
  if (!Has(size, pe->sectionTableOffset, tableSize)) {
    return report.fail("section table runs past the end of the file");
  }
  if (pe->sizeOfHeaders > size) {
    return report.fail("headers (" + Hex(pe->sizeOfHeaders) + " bytes) run past the end of the file");
  }
  if (pe->sectionTableOffset + tableSize > pe->sizeOfHeaders) {
    return report.fail("section table runs past the end of the headers (" +
                       Hex(pe->sizeOfHeaders) + ")");
  }
  pe->sectionsEnd = pe->sizeOfHeaders;
  for (uint16_t i = 0; i < sectionCount; ++i) {
    Section s;
    s.headerOffset = pe->sectionTableOffset + uint64_t(i) * kSectionHeaderSize;
    const uint8_t* h = b + s.headerOffset;
    memcpy(s.rawName, h, 8);
    s.virtualSize = Get32(h + 8);
    s.virtualAddress = Get32(h + 12);
    s.rawSize = Get32(h + 16);
    s.rawPointer = Get32(h + 20);
    s.characteristics = Get32(h + 36);
    if (s.rawSize && !Has(size, s.rawPointer, s.rawSize)) {
      return report.fail("section " + s.name() + " data runs past the end of the file");
    }
    if (uint64_t(s.virtualAddress) + AlignUp(s.span(), pe->sectionAlignment) > kMax32 + 1) {
      return report.fail("section " + s.name() + " runs past the 32-bit address space");
    }
    if (s.rawSize) pe->sectionsEnd = std::max(pe->sectionsEnd, s.rawEnd());
    pe->sections.push_back(s);
  }
  return true;
}

// Maps `n` bytes at `rva` to a file offset: they must lie in one section's
// file-backed part. Yields the section's index, or -1.
int RvaToFile(const PeLayout& pe, uint32_t rva, uint64_t n, uint64_t* offset) {
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    const Section& s = pe.sections[i];
    if (rva < s.virtualAddress) continue;
    uint64_t within = rva - s.virtualAddress;
    if (within >= s.span()) continue;
    if (!Has(s.fileBacked(), within, n)) return -1;
    *offset = s.rawPointer + within;
    return static_cast<int>(i);
  }
  return -1;
}

// ---------------------------------------------------------------- resource tree

struct ResName {
  bool isId = true;
  uint16_t id = 0;
  std::u16string text;

  std::string display() const { return isId ? "#" + Decimal(id) : Utf8(text); }
  bool operator<(const ResName& o) const {
    if (isId != o.isId) return !isId;  // named entries come first
    return isId ? id < o.id : text < o.text;
  }
};

struct DirInfo {
  uint32_t characteristics = 0;
  uint32_t timeStamp = 0;
  uint16_t major = 0;
  uint16_t minor = 0;
};

struct Leaf {
  ResName language;
  uint32_t rva = 0;
  uint32_t size = 0;
  uint32_t codePage = 0;
  uint32_t reserved = 0;
  uint64_t fileOffset = 0;
  bool isPackage = false;
  const std::vector<uint8_t>* bytes = nullptr;  // an edit's bytes, else the image's
};

struct NameNode {
  ResName name;
  DirInfo info;
  std::vector<Leaf> leaves;
};

struct TypeNode {
  ResName name;
  DirInfo info;
  std::vector<NameNode> names;
};

struct ResTree {
  DirInfo info;
  std::vector<TypeNode> types;
};

// Reads the three-level tree (type, name, language) at the resource data
// directory. Offsets inside the tree count from its root and must stay in
// the file-backed part of the root's section; leaf data may lie in any
// section. Each directory may be reached once (no loops, no sharing).
class TreeReader {
 public:
  TreeReader(const ImageBytes& image, const PeLayout& pe, const Report& report)
      : image_(image), pe_(pe), report_(report) {}

  bool read(ResTree* tree) {
    uint32_t rootRva = pe_.dirRva[kDirResource];
    int section = RvaToFile(pe_, rootRva, 16, &base_);
    if (section < 0) {
      return report_.fail("resource directory at rva " + Hex(rootRva) + " is not inside the file");
    }
    const Section& s = pe_.sections[section];
    limit_ = s.fileBacked() - (rootRva - s.virtualAddress);

    std::vector<Entry> types;
    if (!readDirectory(0, "resource root", &tree->info, &types)) return false;
    for (const Entry& t : types) {
      TypeNode type;
      type.name = t.name;
      std::string typePath = t.name.display();
      if (!t.isDirectory) return report_.fail("resource " + typePath + " is data, not a directory");
      std::vector<Entry> names;
      if (!readDirectory(t.target, typePath, &type.info, &names)) return false;
      for (const Entry& n : names) {
        NameNode name;
        name.name = n.name;
        std::string namePath = typePath + "/" + n.name.display();
        if (!n.isDirectory) return report_.fail("resource " + namePath + " is data, not a directory");
        std::vector<Entry> languages;
        if (!readDirectory(n.target, namePath, &name.info, &languages)) return false;
        for (const Entry& l : languages) {
          std::string leafPath = namePath + "/" + l.name.display();
          if (l.isDirectory) {
            return report_.fail("resource " + leafPath + " nests deeper than three levels");
          }
          Leaf leaf;
          leaf.language = l.name;
          if (!readLeaf(l.target, leafPath, &leaf)) return false;
          name.leaves.push_back(leaf);
        }
        type.names.push_back(name);
      }
      tree->types.push_back(type);
    }
    return true;
  }

 private:
  struct Entry {
    ResName name;
    bool isDirectory;
    uint32_t target;
  };

  bool has(uint64_t offset, uint64_t n) const { return Has(limit_, offset, n); }
  const uint8_t* at(uint64_t offset) const { return image_.data() + base_ + offset; }

  // Directory table (16 bytes, then its entries):
  //   0  4  characteristics
  //   4  4  time stamp
  //   8  2  major version
  //  10  2  minor version
  //  12  2  number of named entries
  //  14  2  number of id entries
  // Entry (8 bytes), named ones first:
  //   0  4  high bit set: offset of the name string; else the 16-bit id
  //   4  4  high bit set: offset of a subdirectory; else of a data entry
  bool readDirectory(uint32_t offset, const std::string& path, DirInfo* info,
                     std::vector<Entry>* entries) {
    if (!seen_.insert(offset).second) {
      return report_.fail("resource directory " + path + " at offset " + Hex(offset) +
                          " is reached twice (a loop or a shared directory)");
    }
    if (!has(offset, 16)) {
      return report_.fail("resource directory " + path + " at offset " + Hex(offset) +
                          " lies outside the resource section");
    }
    const uint8_t* d = at(offset);
    info->characteristics = Get32(d);
    info->timeStamp = Get32(d + 4);
    info->major = Get16(d + 8);
    info->minor = Get16(d + 10);
    uint32_t count = uint32_t(Get16(d + 12)) + Get16(d + 14);
    if (!has(uint64_t(offset) + 16, uint64_t(count) * 8)) {
      return report_.fail("resource directory " + path + " has " + Decimal(count) +
                          " entries running past the resource section");
    }
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = d + 16 + 8 * i;
      Entry entry;
      uint32_t name = Get32(e);
      uint32_t target = Get32(e + 4);
      if (name & kResourceHighBit) {
        entry.name.isId = false;
        if (!readName(name & ~kResourceHighBit, path, &entry.name.text)) return false;
      } else {
        entry.name.id = static_cast<uint16_t>(name);
      }
      entry.isDirectory = (target & kResourceHighBit) != 0;
      entry.target = target & ~kResourceHighBit;
      entries->push_back(entry);
    }
    return true;
  }

  // Name string: length in UTF-16 units (2), then the units.
  bool readName(uint32_t offset, const std::string& path, std::u16string* text) {
    if (!has(offset, 2) || !has(uint64_t(offset) + 2, uint64_t(Get16(at(offset))) * 2)) {
      return report_.fail("resource name in " + path + " at offset " + Hex(offset) +
                          " lies outside the resource section");
    }
    uint16_t length = Get16(at(offset));
    for (uint16_t i = 0; i < length; ++i) text->push_back(Get16(at(offset + 2 + 2 * i)));
    return true;
  }

  // Data entry (16 bytes):
  //   0  4  rva of the data
  //   4  4  size of the data
  //   8  4  code page
  //  12  4  reserved
  bool readLeaf(uint32_t offset, const std::string& path, Leaf* leaf) {
    if (!has(offset, 16)) {
      return report_.fail("resource " + path + ": data entry at offset " + Hex(offset) +
                          " lies outside the resource section");
    }
    const uint8_t* d = at(offset);
    leaf->rva = Get32(d);
    leaf->size = Get32(d + 4);
    leaf->codePage = Get32(d + 8);
    leaf->reserved = Get32(d + 12);
    if (RvaToFile(pe_, leaf->rva, leaf->size, &leaf->fileOffset) < 0) {
      if (leaf->size) {
        return report_.fail("resource " + path + ": its " + Decimal(leaf->size) + " bytes at rva " +
                            Hex(leaf->rva) + " are not inside the file");
      }
      leaf->fileOffset = 0;
    }
    // Bounds what a hostile tree can make us copy: distinct directories
    // are bounded by the file, and so must be the data they point at.
    dataBytes_ += leaf->size;
    if (dataBytes_ > image_.size()) {
      return report_.fail("resource data adds up to more bytes than the file holds");
    }
    return true;
  }

  const ImageBytes image_;
  const PeLayout& pe_;
  const Report& report_;
  uint64_t base_ = 0;   // file offset of the root directory
  uint64_t limit_ = 0;  // bytes from the root to the end of its section's file data
  uint64_t dataBytes_ = 0;
  std::set<uint32_t> seen_;
};

bool HasResources(const PeLayout& pe) {
  return pe.directoryCount > kDirResource && pe.dirRva[kDirResource] != 0;
}

bool ReadTree(const ImageBytes& image, const Report& report, PeLayout* pe,
              ResTree* tree) {
  if (!ReadHeaders(image, report, pe)) return false;
  if (!HasResources(*pe)) return true;
  return TreeReader(image, *pe, report).read(tree);
}

bool IsPackageType(const ResName& name) { return !name.isId && name.text == kPackageType; }

const Leaf* FindPackageLeaf(const ResTree& tree) {
  for (const TypeNode& t : tree.types) {
    if (!IsPackageType(t.name)) continue;
    for (const NameNode& n : t.names) {
      if (n.name.isId && n.name.id == kPackageId && !n.leaves.empty()) return &n.leaves[0];
    }
  }
  return nullptr;
}

// Puts the package leaf in: replaces the leaves of an existing SETUP/101
// with one in the first one's language and code page, else adds a neutral
// one.
void AddPackageLeaf(ResTree* tree, uint32_t size) {
  Leaf package;
  package.size = size;
  package.isPackage = true;
  TypeNode* type = nullptr;
  for (TypeNode& t : tree->types) {
    if (IsPackageType(t.name)) {
      type = &t;
      break;
    }
  }
  if (!type) {
    TypeNode t;
    t.name.isId = false;
    t.name.text = kPackageType;
    tree->types.push_back(t);
    type = &tree->types.back();
  }
  for (NameNode& n : type->names) {
    if (n.name.isId && n.name.id == kPackageId) {
      if (!n.leaves.empty()) {
        package.language = n.leaves[0].language;
        package.codePage = n.leaves[0].codePage;
      }
      n.leaves.assign(1, package);
      return;
    }
  }
  NameNode n;
  n.name.id = kPackageId;
  n.leaves.push_back(package);
  type->names.push_back(n);
}

// "#<id>" as an integer id (when the digits fit 16 bits), anything else as
// a name (UTF-8 to UTF-16).
ResName NameOf(const std::string& text) {
  ResName name;
  bool digits = text.size() > 1 && text.size() <= 6 && text[0] == '#' &&
                text.find_first_not_of("0123456789", 1) == std::string::npos;
  if (digits && std::stoul(text.substr(1)) <= 0xFFFF) {
    name.id = static_cast<uint16_t>(std::stoul(text.substr(1)));
    return name;
  }
  name.isId = false;
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = static_cast<uint8_t>(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length && i + k < text.size(); ++k) {
      cp = (cp << 6) | (static_cast<uint8_t>(text[i + k]) & 0x3F);
    }
    if (cp >= 0x10000) {
      cp -= 0x10000;
      name.text.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      name.text.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      name.text.push_back(static_cast<char16_t>(cp));
    }
    i += length;
  }
  return name;
}

bool SameName(const ResName& a, const ResName& b) {
  return a.isId == b.isId && (a.isId ? a.id == b.id : a.text == b.text);
}

// Applies the edits of InjectPackage...WithEdits to the tree read from the
// image; new leaves point at the edits' bytes, which outlive the build.
bool ApplyEdits(ResTree* tree, const std::vector<PeResourceEdit>& edits, const Report& report) {
  for (const PeResourceEdit& edit : edits) {
    ResName type = NameOf(edit.type), name = NameOf(edit.name);
    if (IsPackageType(type)) return report.fail("the package resource cannot be edited");
    if (edit.bytes.size() > kMax32) return report.fail("an edited resource is too large");
    size_t t = 0;
    while (t < tree->types.size() && !SameName(tree->types[t].name, type)) ++t;
    if (t == tree->types.size()) {
      if (edit.remove) continue;
      TypeNode node;
      node.name = type;
      tree->types.push_back(node);
    }
    std::vector<NameNode>& names = tree->types[t].names;
    size_t n = 0;
    while (n < names.size() && !SameName(names[n].name, name)) ++n;
    if (edit.remove) {
      if (n < names.size()) names.erase(names.begin() + static_cast<std::ptrdiff_t>(n));
      if (names.empty()) tree->types.erase(tree->types.begin() + static_cast<std::ptrdiff_t>(t));
      continue;
    }
    if (n == names.size()) {
      NameNode node;
      node.name = name;
      names.push_back(node);
    }
    Leaf leaf;
    leaf.language.id = edit.language;
    leaf.size = static_cast<uint32_t>(edit.bytes.size());
    leaf.bytes = &edit.bytes;
    names[n].leaves.assign(1, leaf);
  }
  return true;
}

// Sorts every directory the way the loader searches it: named entries by
// their UTF-16 units, then ids in ascending order.
void SortTree(ResTree* tree) {
  auto byName = [](const auto& a, const auto& b) { return a.name < b.name; };
  std::stable_sort(tree->types.begin(), tree->types.end(), byName);
  for (TypeNode& t : tree->types) {
    std::stable_sort(t.names.begin(), t.names.end(), byName);
    for (NameNode& n : t.names) {
      std::stable_sort(n.leaves.begin(), n.leaves.end(),
                       [](const Leaf& a, const Leaf& b) { return a.language < b.language; });
    }
  }
}

// ---------------------------------------------------------------- section builder

// Lays out and writes the resource section for `tree` at `sectionRva`,
// all but the package's bytes, in this order:
//   directory tables (root, then every type's, then every name's),
//   data entries (16 bytes each),
//   name strings (length, then UTF-16 units),
//   each kept resource's bytes, then the package's place (the end of the
//   prefix); every data block starts 8-byte aligned.
class SectionBuilder {
 public:
  SectionBuilder(const ImageBytes& image, const ResTree& tree)
      : image_(image) {
    flatten(tree);
  }

  // Fills *prefix; yields false when the section would run past the 32-bit
  // address space.
  bool build(uint32_t sectionRva, uint64_t packageSize, std::vector<uint8_t>* prefix) {
    uint64_t cursor = 0;
    for (FlatDir& d : dirs_) {
      d.offset = cursor;
      cursor += 16 + 8 * uint64_t(d.entries.size());
    }
    for (FlatLeaf& l : leaves_) {
      l.entryOffset = cursor;
      cursor += 16;
    }
    for (FlatDir& d : dirs_) {
      for (FlatEntry& e : d.entries) {
        if (e.name->isId) continue;
        e.nameOffset = cursor;
        cursor += 2 + 2 * uint64_t(e.name->text.size());
      }
    }
    uint64_t packageAt = 0;
    for (FlatLeaf& l : leaves_) {
      if (l.leaf->isPackage) continue;
      cursor = AlignUp(cursor, kDataAlignment);
      l.dataOffset = cursor;
      cursor += l.leaf->size;
    }
    packageAt = AlignUp(cursor, kDataAlignment);
    if (uint64_t(sectionRva) + packageAt + packageSize > kMax32) return false;
    for (FlatLeaf& l : leaves_) {
      if (l.leaf->isPackage) l.dataOffset = packageAt;
    }

    prefix->assign(packageAt, 0);
    uint8_t* out = prefix->data();
    for (const FlatDir& d : dirs_) writeDirectory(out, d);
    for (const FlatLeaf& l : leaves_) {
      uint8_t* e = out + l.entryOffset;
      Put32(e, sectionRva + static_cast<uint32_t>(l.dataOffset));
      Put32(e + 4, l.leaf->isPackage ? static_cast<uint32_t>(packageSize) : l.leaf->size);
      Put32(e + 8, l.leaf->codePage);
      Put32(e + 12, l.leaf->reserved);
      if (!l.leaf->isPackage && l.leaf->size) {
        const uint8_t* from =
            l.leaf->bytes ? l.leaf->bytes->data() : image_.data() + l.leaf->fileOffset;
        memcpy(out + l.dataOffset, from, l.leaf->size);
      }
    }
    return true;
  }

 private:
  struct FlatEntry {
    const ResName* name;
    uint64_t nameOffset;
    bool toDirectory;
    size_t target;  // index into dirs_ or leaves_
  };
  struct FlatDir {
    const DirInfo* info;
    std::vector<FlatEntry> entries;
    uint64_t offset;
  };
  struct FlatLeaf {
    const Leaf* leaf;
    uint64_t entryOffset;
    uint64_t dataOffset;
  };

  // Root first, then the types' directories, then the names'.
  void flatten(const ResTree& tree) {
    dirs_.push_back({&tree.info, {}, 0});
    for (const TypeNode& t : tree.types) {
      dirs_[0].entries.push_back({&t.name, 0, true, dirs_.size()});
      dirs_.push_back({&t.info, {}, 0});
    }
    size_t typeDir = 1;
    for (const TypeNode& t : tree.types) {
      for (const NameNode& n : t.names) {
        dirs_[typeDir].entries.push_back({&n.name, 0, true, dirs_.size()});
        dirs_.push_back({&n.info, {}, 0});
      }
      ++typeDir;
    }
    size_t nameDir = 1 + tree.types.size();
    for (const TypeNode& t : tree.types) {
      for (const NameNode& n : t.names) {
        for (const Leaf& l : n.leaves) {
          dirs_[nameDir].entries.push_back({&l.language, 0, false, leaves_.size()});
          leaves_.push_back({&l, 0, 0});
        }
        ++nameDir;
      }
    }
  }

  // Directory table and entries, as TreeReader::readDirectory reads them;
  // the tree is sorted, so named entries come first.
  void writeDirectory(uint8_t* out, const FlatDir& d) const {
    uint8_t* p = out + d.offset;
    uint32_t named = 0;
    for (const FlatEntry& e : d.entries) named += e.name->isId ? 0 : 1;
    Put32(p, d.info->characteristics);
    Put32(p + 4, d.info->timeStamp);
    Put16(p + 8, d.info->major);
    Put16(p + 10, d.info->minor);
    Put16(p + 12, named);
    Put16(p + 14, static_cast<uint32_t>(d.entries.size()) - named);
    for (size_t i = 0; i < d.entries.size(); ++i) {
      const FlatEntry& e = d.entries[i];
      uint8_t* entry = p + 16 + 8 * i;
      if (e.name->isId) {
        Put32(entry, e.name->id);
      } else {
        Put32(entry, static_cast<uint32_t>(e.nameOffset) | kResourceHighBit);
        uint8_t* s = out + e.nameOffset;
        Put16(s, static_cast<uint32_t>(e.name->text.size()));
        for (size_t c = 0; c < e.name->text.size(); ++c) Put16(s + 2 + 2 * c, e.name->text[c]);
      }
      if (e.toDirectory) {
        Put32(entry + 4, static_cast<uint32_t>(dirs_[e.target].offset) | kResourceHighBit);
      } else {
        Put32(entry + 4, static_cast<uint32_t>(leaves_[e.target].entryOffset));
      }
    }
  }

  const ImageBytes image_;
  std::vector<FlatDir> dirs_;
  std::vector<FlatLeaf> leaves_;
};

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

// Works out the output for a package of `packageSize` bytes: everything
// but the package's bytes and the checksum.
bool MakePlan(const ImageBytes& image, uint64_t packageSize, const Report& report,
              Plan* plan, const std::vector<PeResourceEdit>& edits = {}) {
  PeLayout pe;
  ResTree tree;
  if (!ReadTree(image, report, &pe, &tree)) return false;
  if (!ApplyEdits(&tree, edits, report)) return false;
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

  const uint32_t sa = pe.sectionAlignment, fa = pe.fileAlignment;
  // The section for a large package starts on a page of the file (where
  // the image's own alignment allows): a loader can then map it, package
  // and all, from the file page by page as it is read. Wine reads a
  // section that starts elsewhere into private memory at load time, whole.
  // A small package is not worth the padding.
  const uint32_t start =
      packageSize >= kPageAlignedPackage ? std::max(fa, std::min(sa, kFilePageSize)) : fa;
  int inPlace = InPlaceSection(image, pe);
  uint64_t rva, rawPointer, kept;  // kept: bytes of the input before the section
  if (inPlace >= 0) {
    rva = pe.sections[inPlace].virtualAddress;
    kept = pe.sections[inPlace].rawPointer;
    rawPointer = AlignUp(kept, start);
  } else {
    if (!HeaderSlotFree(image, pe, report)) return false;
    uint64_t end = pe.sizeOfHeaders;
    for (const Section& s : pe.sections) end = std::max(end, s.virtualAddress + AlignUp(s.span(), sa));
    rva = AlignUp(end, sa);
    kept = pe.sectionsEnd;
    rawPointer = AlignUp(pe.sectionsEnd, start);
  }
  const char* tooBig = "the result would not fit 32-bit sizes and addresses";
  if (rva > kMax32 || rawPointer > kMax32) return report.fail(tooBig);

  AddPackageLeaf(&tree, static_cast<uint32_t>(packageSize));
  SortTree(&tree);
  std::vector<uint8_t> prefix;
  if (!SectionBuilder(image, tree).build(static_cast<uint32_t>(rva), packageSize, &prefix)) {
    return report.fail(tooBig);
  }
  const uint64_t virtualSize = prefix.size() + packageSize;
  const uint64_t rawSize = AlignUp(virtualSize, fa);
  const uint64_t imageEnd = AlignUp(rva + virtualSize, sa);
  const uint64_t newEnd = rawPointer + rawSize;
  const uint64_t overlaySize = image.size() - pe.sectionsEnd;
  if (imageEnd > kMax32 || newEnd + overlaySize > kMax32) return report.fail(tooBig);

  // Everything before the section, then the section's directory and data.
  std::vector<uint8_t>& head = plan->head;
  head.assign(image.begin(), image.begin() + std::min(rawPointer, kept));
  head.resize(rawPointer, 0);
  uint8_t* opt = head.data() + pe.optionalOffset;
  uint64_t initialized = Get32(opt + kOptInitializedData);
  if (inPlace >= 0) {
    const Section& s = pe.sections[inPlace];
    uint8_t* h = head.data() + s.headerOffset;
    Put32(h + 8, static_cast<uint32_t>(virtualSize));
    Put32(h + 16, static_cast<uint32_t>(rawSize));
    Put32(h + 20, static_cast<uint32_t>(rawPointer));
    initialized -= std::min<uint64_t>(initialized, s.rawSize);
  } else {
    for (const Section& s : pe.sections) {
      if (s.named(".rsrc")) memcpy(head.data() + s.headerOffset, ".rsrcold", 8);
    }
    uint64_t slot = pe.sectionTableOffset + uint64_t(pe.sections.size()) * kSectionHeaderSize;
    PutSectionHeader(head.data() + slot, ".rsrc", static_cast<uint32_t>(virtualSize),
                     static_cast<uint32_t>(rva), static_cast<uint32_t>(rawSize),
                     static_cast<uint32_t>(rawPointer), kSectionInitializedData | kSectionRead);
    Put16(head.data() + pe.coffOffset + 2, static_cast<uint32_t>(pe.sections.size() + 1));
  }
  Put32(opt + kOptInitializedData, static_cast<uint32_t>(std::min(initialized + rawSize, kMax32)));
  Put32(opt + kOptSizeOfImage, static_cast<uint32_t>(imageEnd));
  Put32(opt + kOptDirectories + 8 * kDirResource, static_cast<uint32_t>(rva));
  Put32(opt + kOptDirectories + 8 * kDirResource + 4, static_cast<uint32_t>(virtualSize));
  Put32(opt + kOptChecksum, 0);

  // File offsets into the overlay move with it.
  if (pe.symbolTable) {
    Put32(head.data() + pe.coffOffset + 8, Shifted(pe.symbolTable, pe.sectionsEnd, newEnd));
  }
  uint64_t debug = 0;
  uint32_t entries = DebugEntries(pe, &debug);
  if (!Has(head.size(), debug, uint64_t(entries) * kDebugEntrySize)) entries = 0;
  for (uint32_t i = 0; i < entries; ++i) {
    uint8_t* pointer = head.data() + debug + kDebugEntrySize * i + 24;
    if (Get32(pointer)) Put32(pointer, Shifted(Get32(pointer), pe.sectionsEnd, newEnd));
  }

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

bool ListPeResources(const std::vector<uint8_t>& image, std::vector<PeResource>* out,
                     std::string* error) {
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
