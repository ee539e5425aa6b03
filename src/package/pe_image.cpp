/*
 * Parses the headers of a 32-bit x86 PE image held in memory into a PeLayout, which later steps
 * use to strip a signature or to turn an RVA into a file offset. Parsing runs in a fixed order,
 * COFF header, optional header, section table, because each step takes offsets and sizes that the
 * one before it has read and checked against the image size. The first check that does not hold
 * ends the parse through the Report. The text helpers at the top build printable strings, such as
 * the numbers in those messages.
 */
#include "package/pe_image.h"

#include <stdio.h>

namespace nep_pe {

// The longest result is "0x" with 16 digits and the NUL, 19 bytes; Decimal needs at most 21, so
// neither is cut at 24.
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

// Unpaired surrogates become U+FFFD instead of failing, so any input gives well-formed UTF-8.
std::string Utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] < 0xE000) {
      // Each surrogate carries ten bits: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600,
      // written below as F0 9F 98 80. The extra ++i skips the low half, which would otherwise come
      // out again as U+FFFD.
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

namespace {

// The DOS header, the PE signature and the COFF header: the section count
// and the optional header's size.
bool ReadCoffHeader(const ImageBytes& image, const Report& report, PeLayout* pe,
                    uint16_t* sectionCount, uint16_t* optionalSize) {
  const uint64_t size = image.size();
  const uint8_t* b = image.data();
  // The length test comes first, so an image shorter than 64 bytes is refused before any byte is
  // read; it also covers the four bytes at offset 60.
  if (!Has(size, 0, 64) || b[0] != 'M' || b[1] != 'Z') {
    return report.fail("not an executable (no MZ header)");
  }
  uint32_t peOffset = Get32(b + 60);
  // 24 bytes are the 4-byte signature and the 20-byte COFF header, so the COFF fields below need
  // no further range check.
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
  *sectionCount = Get16(coff + 2);
  pe->symbolTable = Get32(coff + 8);
  *optionalSize = Get16(coff + 16);
  pe->optionalOffset = pe->coffOffset + 20;
  return true;
}

// The PE32 optional header of `optionalSize` bytes and its data
// directories.
// The start of the optional header: its size and its PE32 magic.
bool ReadOptionalMagic(const ImageBytes& image, const Report& report, uint16_t optionalSize,
                       const PeLayout& pe) {
  // Puts the fixed fields inside the declared size, and keeps the subtraction in
  // ReadOptionalHeader's directory count check from going below zero.
  if (optionalSize < kOptDirectories) {
    return report.fail("optional header too small for PE32 (" + Decimal(optionalSize) + " bytes)");
  }
  if (!Has(image.size(), pe.optionalOffset, optionalSize)) {
    return report.fail("optional header runs past the end of the file");
  }
  uint16_t magic = Get16(image.data() + pe.optionalOffset);
  if (magic != kMagicPe32) {
    return report.fail("not a PE32 executable (optional header magic " + Hex(magic) + ")");
  }
  return true;
}

// Relies on ReadOptionalMagic for the range check of the whole optional header; the reads here are
// unchecked otherwise.
bool ReadOptionalHeader(const ImageBytes& image, const Report& report, uint16_t optionalSize,
                        PeLayout* pe) {
  if (!ReadOptionalMagic(image, report, optionalSize, *pe)) return false;
  const uint8_t* opt = image.data() + pe->optionalOffset;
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
  // Dividing the room instead of multiplying the count avoids overflow on a huge count. With the
  // PE32 directory offset of 96, a 224-byte header has room for (224 - 96) / 8 = 16 entries.
  if (directories > (optionalSize - kOptDirectories) / 8) {
    return report.fail("optional header too small for its " + Decimal(directories) +
                       " data directories");
  }
  // Entries beyond kMaxDirectories are ignored, not refused. Code that reads dirRva or dirSize
  // must compare its index with directoryCount first, as StripCertificateTable does.
  pe->directoryCount = std::min(directories, kMaxDirectories);
  for (uint32_t i = 0; i < pe->directoryCount; ++i) {
    pe->dirRva[i] = Get32(opt + kOptDirectories + 8 * i);
    pe->dirSize[i] = Get32(opt + kOptDirectories + 8 * i + 4);
  }
  return true;
}

// The section table after the optional header, and where the sections'
// file data ends.
bool ReadSectionTable(const ImageBytes& image, const Report& report, uint16_t sectionCount,
                      uint16_t optionalSize, PeLayout* pe) {
  const uint64_t size = image.size();
  const uint8_t* b = image.data();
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
  // Starting from the headers gives an image whose sections have no file data an end as well.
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
    // The raw pointer of a section with no raw bytes is stored unchecked, so it must not be used
    // as an offset.
    if (s.rawSize && !Has(size, s.rawPointer, s.rawSize)) {
      return report.fail("section " + s.name() + " data runs past the end of the file");
    }
    // Data inside the headers would be written over the section table
    // when the image is laid out anew.
    if (s.rawSize && s.rawPointer < pe->sizeOfHeaders) {
      return report.fail("section " + s.name() + " data lies inside the headers (" +
                         Hex(pe->sizeOfHeaders) + " bytes)");
    }
    // The sum is taken in 64 bits, and a section may end exactly at 4 GiB: address 0xFFFFF000 with
    // an aligned span of 0x1000 passes, one more page fails. Neither the order of sections nor
    // overlap between them is checked here.
    if (uint64_t(s.virtualAddress) + AlignUp(s.span(), pe->sectionAlignment) > kMax32 + 1) {
      return report.fail("section " + s.name() + " runs past the 32-bit address space");
    }
    if (s.rawSize) pe->sectionsEnd = std::max(pe->sectionsEnd, s.rawEnd());
    pe->sections.push_back(s);
  }
  return true;
}

}  // namespace

// Expects a fresh PeLayout, since sections are appended to the list already there. On failure the
// layout stays partly filled.
bool ReadHeaders(const ImageBytes& image, const Report& report, PeLayout* pe) {
  uint16_t sectionCount = 0, optionalSize = 0;
  return ReadCoffHeader(image, report, pe, &sectionCount, &optionalSize) &&
         ReadOptionalHeader(image, report, optionalSize, pe) &&
         ReadSectionTable(image, report, sectionCount, optionalSize, pe);
}

// Looks no further than the optional header's magic, so an image accepted here can still fail
// ReadHeaders on its alignments, directories or sections.
bool IsPe32Image(const ImageBytes& image) {
  const Report quiet = {"", nullptr};
  PeLayout pe;
  uint16_t sectionCount = 0, optionalSize = 0;
  return ReadCoffHeader(image, quiet, &pe, &sectionCount, &optionalSize) &&
         ReadOptionalMagic(image, quiet, optionalSize, pe);
}

// Edits the image in place. `removed` tells only of the signature: the time stamp is cleared even
// when there is none.
bool StripCertificateTable(std::vector<uint8_t>* image, const Report& report, bool* removed) {
  *removed = false;
  PeLayout pe;
  if (!ReadHeaders(*image, report, &pe)) return false;
  // Done before the signature is looked at, so the stamp is already zero if the call then fails on
  // the signature's position.
  Put32(image->data() + pe.coffOffset + kCoffTimeDateStamp, 0);
  if (pe.directoryCount <= kDirCertificates) return true;
  // The table's "rva" is a file offset: the signature lies at the end of
  // the file, outside every section.
  uint32_t offset = pe.dirRva[kDirCertificates], size = pe.dirSize[kDirCertificates];
  if (offset == 0 && size == 0) return true;
  if (uint64_t(offset) + size != image->size()) {
    return report.fail("its signature is not at the end of the file; give an unsigned stub");
  }
  image->resize(offset);
  uint8_t* entry = image->data() + pe.optionalOffset + kOptDirectories + 8 * kDirCertificates;
  Put32(entry, 0);
  Put32(entry + 4, 0);
  *removed = true;
  return true;
}

// Gives the index of the first section in table order whose span holds `rva`, or -1, leaving
// `offset` untouched. An RVA in the headers belongs to no section and gives -1 too.
int RvaToFile(const PeLayout& pe, uint32_t rva, uint64_t n, uint64_t* offset) {
  for (size_t i = 0; i < pe.sections.size(); ++i) {
    const Section& s = pe.sections[i];
    if (rva < s.virtualAddress) continue;
    uint64_t within = rva - s.virtualAddress;
    if (within >= s.span()) continue;
    // A section without bytes in the file holds no data that is read, not
    // even an empty piece: its raw pointer was never checked.
    if (s.rawSize == 0 || !Has(s.fileBacked(), within, n)) return -1;
    *offset = s.rawPointer + within;
    return static_cast<int>(i);
  }
  return -1;
}

}  // namespace nep_pe
