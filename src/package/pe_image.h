// A PE32 image as the resource injector reads it: its constants, its
// bytes, headers and sections, and the small helpers the injector's parts
// share (pe_resource_tree, pe_section, pe_resources). Portable C++, no
// Windows headers; internal to src/package (its users include
// pe_resources.h).
#ifndef NEP_PACKAGE_PE_IMAGE_H
#define NEP_PACKAGE_PE_IMAGE_H

#include <stdint.h>
#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "package/le_bytes.h"

namespace nep_pe {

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

// Offset inside the COFF header (see ReadHeaders).
const uint32_t kCoffTimeDateStamp = 4;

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

// True when [pos, pos + n) lies inside `size` bytes; no wrap-around.
inline bool Has(uint64_t size, uint64_t pos, uint64_t n) { return pos <= size && n <= size - pos; }

inline uint64_t AlignUp(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) / alignment * alignment;
}

inline bool IsPowerOfTwo(uint32_t v) { return v && !(v & (v - 1)); }

std::string Hex(uint64_t v);      // "0x1f"
std::string Decimal(uint64_t v);  // "31"
// UTF-16 to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8(const std::u16string& text);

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
    // The words are summed wide and folded once: one's complement addition
    // gives the same result in any grouping (0 only when every word is 0),
    // and a wide loop sums a 133 MB installer several times as fast.
    uint64_t wide = 0;
    for (; i + 1 < n; i += 2) wide += uint32_t(p[i]) | (uint32_t(p[i + 1]) << 8);
    while (wide >> 16) wide = (wide & 0xFFFF) + (wide >> 16);
    fold(uint32_t(wide));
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
//                      4  4  link time (TimeDateStamp)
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
// Reads them into `pe`; false (and the reason in `report`) for an image
// that is not one the injector can work on.
bool ReadHeaders(const ImageBytes& image, const Report& report, PeLayout* pe);

// True when `image` starts as a PE32 image for i386 does: "MZ", the PE
// signature, the machine and the optional header's magic, inside the file.
bool IsPe32Image(const ImageBytes& image);

// Sets the image's link time to 0 and removes its certificate table (an
// Authenticode signature), which must end the file: the bytes it covers
// are cut and its directory entry cleared. `*removed` tells whether there
// was one. False (and the reason in `report`) when the headers cannot be
// read (ReadHeaders) or the table does not end the file.
bool StripCertificateTable(std::vector<uint8_t>* image, const Report& report, bool* removed);

// Maps `n` bytes at `rva` to a file offset: they must lie in one section's
// file-backed part. Yields the section's index, or -1.
int RvaToFile(const PeLayout& pe, uint32_t rva, uint64_t n, uint64_t* offset);

}  // namespace nep_pe

#endif
