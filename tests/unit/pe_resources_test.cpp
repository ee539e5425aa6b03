// The PE resource injector against PE32 images built here, field by field:
// with and without a resource section, the resource section last or
// followed by .reloc, string and integer ids, several languages, an
// overlay, and a table of damaged images with the error each must give.
//
// Results are checked with readers written here, independent of the code
// under test: a resource lookup, a header consistency check and a
// checksum computed in 32-bit steps.
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/pe_resources.h"
#include "test_support.h"

namespace {

// ---------------------------------------------------------------- bytes

uint16_t Get16(const std::vector<uint8_t>& b, uint64_t at) {
  // EXPECT records a failure without leaving the function, so the next line must still return
  // before the bytes are touched. A read past the end gives 0 and the test goes on, with the
  // failure already noted.
  EXPECT_LE(at + 2, b.size());
  if (at + 2 > b.size()) return 0;
  return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

uint32_t Get32(const std::vector<uint8_t>& b, uint64_t at) {
  EXPECT_LE(at + 4, b.size());
  if (at + 4 > b.size()) return 0;
  // Each byte is widened to 32 bits before its shift. Promotion to int alone would shift a byte of
  // 0x80 or more into the sign bit.
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// Stores the low 16 bits of v, low byte first; higher bits are dropped. The writers return void
// because ASSERT needs it, and a failed ASSERT leaves only this function, so the caller carries on
// with the bytes unchanged.
void Set16(std::vector<uint8_t>* b, uint64_t at, uint32_t v) {
  ASSERT_LE(at + 2, b->size());
  (*b)[at] = uint8_t(v);
  (*b)[at + 1] = uint8_t(v >> 8);
}

void Set32(std::vector<uint8_t>* b, uint64_t at, uint32_t v) {
  ASSERT_LE(at + 4, b->size());
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}

void Append16(std::vector<uint8_t>* b, uint32_t v) {
  b->push_back(uint8_t(v));
  b->push_back(uint8_t(v >> 8));
}

void Append32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(uint8_t(v >> (8 * i)));
}

// Rounds v up to a multiple of a, which need not be a power of two. Align(0x300, 0x200) is 0x4FF /
// 0x200 * 0x200 = 0x400; a multiple stays as it is and 0 stays 0. The sum is 32-bit, so v must
// stay well under 4 GiB.
uint32_t Align(uint32_t v, uint32_t a) { return (v + a - 1) / a * a; }

// The checksum in 32-bit steps with end-around carry, folded to 16 bits at
// the end, plus the length: another way to the same sum.
uint32_t ReferenceChecksum(const std::vector<uint8_t>& b, uint64_t field) {
  uint64_t sum = 0;
  for (uint64_t i = 0; i < b.size(); i += 4) {
    uint32_t word = 0;
    // A last word cut short by the end of the data keeps zeros in its missing high bytes. With 5
    // bytes, the second word is just b[4].
    for (uint64_t k = 0; k < 4 && i + k < b.size(); ++k) {
      // The four bytes of the checksum field count as zero. They are skipped by position, not by
      // word, so a field at an odd offset, or one reaching past the end, works too.
      if (i + k >= field && i + k < field + 4) continue;
      word |= uint32_t(b[i + k]) << (8 * k);
    }
    sum += word;
    // The carry out of bit 31 is added back at the bottom, which keeps the sum within 32 bits
    // after each word. Since 65536 leaves 1 when divided by 65535, a 32-bit word adds the same as
    // its two 16-bit halves, so this agrees with a sum taken 16 bits at a time.
    sum = (sum & 0xFFFFFFFF) + (sum >> 32);
  }
  // The first fold leaves at most 0xFFFF + 0xFFFF = 0x1FFFE, and the next brings that to 0xFFFE +
  // 1 = 0xFFFF, so the carries are used up before the length is added. The length is added
  // unfolded, so the result can exceed 16 bits.
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum & 0xFFFF) + uint32_t(b.size());
}

// ---------------------------------------------------------------- building images

struct Id {
  // A number and a string are told apart by the sign alone, so numeric ids must be 0 or more and
  // keep an empty name, or operator== would see two equal ids as different.
  int id;  // -1: named
  std::u16string name;
};
Id I(int id) { return {id, u""}; }
Id S(const std::u16string& name) { return {-1, name}; }
// The order a resource directory must have: named entries before numbered ones, names by their
// UTF-16 units, numbers by value. "AB" < "MYDATA" < #3 < #14. ResourceTree sorts with it and
// Lookup checks the result against it.
bool operator<(const Id& a, const Id& b) {
  if ((a.id < 0) != (b.id < 0)) return a.id < 0;
  return a.id < 0 ? a.name < b.name : a.id < b.id;
}
bool operator==(const Id& a, const Id& b) { return a.id == b.id && a.name == b.name; }

// Gives the same spelling as the type and name of a PeResource, "#101" for a number and the bare
// text for a string, so the listing tests can compare the two directly.
std::string Text(const Id& id) {
  if (id.id >= 0) return "#" + std::to_string(id.id);
  return std::string(id.name.begin(), id.name.end());  // ASCII names only here
}

struct Res {
  Id type;
  Id name;
  uint16_t language;
  std::vector<uint8_t> data;
  uint32_t codePage = 0;
  uint32_t reserved = 0;  // the data entry's last field, kept as it is
};

// What BuildImage is to lay out. The defaults with no resources give a lone .text section; each
// test changes just the fields its case is about.
struct Shape {
  std::vector<Res> resources;
  bool resourceSection = true;  // a .rsrc section, when there are resources
  bool relocAfter = false;      // a .reloc section after .rsrc
  bool bssAfter = false;        // a section without file data after .rsrc
  const char* resourceName = ".rsrc";
  uint32_t resourceLead = 0;    // other bytes before the tree in its section
  // Three section headers end at 0x178 + 3 * 40 = 0x1F0. A fourth would end at 0x218, which fits
  // in 0x400 but not in 0x200.
  uint32_t headerSize = 0x400;  // 0x200 leaves no room for a fourth header
  std::vector<uint8_t> overlay;
  bool symbolsInOverlay = false;  // COFF symbol table pointer at the overlay
  bool debugToOverlay = false;    // a debug entry whose data lies in the overlay
  // The certificate directory entry is made to cover the whole overlay, so the overlay should not
  // be empty when this is set.
  bool certificate = false;       // a certificate table in the overlay
};

// An image with the place of its resource tree, so that tests can damage the tree without parsing
// it. All three positions refer to the tree itself, past any resourceLead bytes, not to the
// section's start.
struct Built {
  std::vector<uint8_t> bytes;
  uint64_t rsrcOffset = 0;  // file offset of the resource root (0: no resources)
  uint32_t rsrcRva = 0;
  uint32_t rsrcSize = 0;
};

const uint32_t kPe = 0x80;
const uint32_t kCoff = kPe + 4;
const uint32_t kOpt = kCoff + 20;
// 224 is the size of the PE32 optional header: 96 bytes of fixed fields and 16 data directories of
// 8 bytes. That puts the section table at 0x98 + 0xE0 = 0x178.
const uint32_t kTable = kOpt + 224;
const uint32_t kSectionAlign = 0x1000;
const uint32_t kFileAlign = 0x200;
const uint32_t kImportRva = 0x1100;  // a stand-in import table inside .text
const uint32_t kDebugRva = 0x1200;   // the debug directory inside .text

// Writes a resource tree depth first: each type's directory followed by
// its names' directories, then the name strings, the data entries and the
// data (4-byte aligned). RVAs count from `rva`.
std::vector<uint8_t> ResourceTree(std::vector<Res> resources, uint32_t rva) {
  // Sorting does two jobs: directories must be written in this order, and the grouping below
  // compares each resource only with the last type and name seen, so equal ones must be
  // neighbours.
  std::stable_sort(resources.begin(), resources.end(), [](const Res& a, const Res& b) {
    if (!(a.type == b.type)) return a.type < b.type;
    if (!(a.name == b.name)) return a.name < b.name;
    return a.language < b.language;
  });
  std::vector<Id> types;
  std::map<size_t, std::vector<Id>> names;  // by type index
  for (const Res& r : resources) {
    if (types.empty() || !(types.back() == r.type)) types.push_back(r.type);
    // The names belong to the type just pushed or already last, hence the index types.size() - 1.
    // An equal name under a different type starts its own list, since each type has its own
    // directory.
    std::vector<Id>& n = names[types.size() - 1];
    if (n.empty() || !(n.back() == r.name)) n.push_back(r.name);
  }
  // Indices into the sorted list, not copies. They come out in ascending language order because
  // the list is sorted that way, which is the order the language directory needs.
  auto leavesOf = [&](const Id& t, const Id& n) {
    std::vector<size_t> out;
    for (size_t i = 0; i < resources.size(); ++i) {
      if (resources[i].type == t && resources[i].name == n) out.push_back(i);
    }
    return out;
  };
  // Offsets.
  uint32_t cursor = 16 + 8 * uint32_t(types.size());
  // The first pass only hands out offsets, since a directory entry points forward to things placed
  // later. A directory takes 16 bytes plus 8 for each entry. For the rich set, 8 types make the
  // root 80 bytes, so AB's directory is at 80 and, with its one name, the directory of AB/Z is at
  // 80 + 24 = 104.
  std::vector<uint32_t> typeDir(types.size());
  std::map<std::pair<size_t, size_t>, uint32_t> nameDir;
  for (size_t t = 0; t < types.size(); ++t) {
    typeDir[t] = cursor;
    cursor += 16 + 8 * uint32_t(names[t].size());
    for (size_t n = 0; n < names[t].size(); ++n) {
      nameDir[{t, n}] = cursor;
      cursor += 16 + 8 * uint32_t(leavesOf(types[t], names[t][n]).size());
    }
  }
  std::map<std::u16string, uint32_t> strings;
  auto place = [&](const Id& id) {
    // Each distinct string is stored once, and a type and a name spelled alike share it. It takes
    // a 16-bit length and its UTF-16 units with no terminator: "AB" needs 2 + 2 * 2 = 6 bytes.
    if (id.id < 0 && !strings.count(id.name)) {
      strings[id.name] = cursor;
      cursor += 2 + 2 * uint32_t(id.name.size());
    }
  };
  for (size_t t = 0; t < types.size(); ++t) {
    place(types[t]);
    for (const Id& n : names[t]) place(n);
  }
  // The strings may end on an odd 16-bit unit, while the data entries hold 32-bit fields.
  cursor = Align(cursor, 4);
  uint32_t entries = cursor;
  cursor += 16 * uint32_t(resources.size());
  std::vector<uint32_t> dataAt(resources.size());
  for (size_t i = 0; i < resources.size(); ++i) {
    dataAt[i] = cursor;
    // An empty resource does not move the cursor, so it has the same offset as the resource after
    // it, or the end of the tree if it is last. Padding after each one keeps the next start 4-byte
    // aligned.
    cursor = Align(cursor + uint32_t(resources[i].data.size()), 4);
  }
  // Bytes.
  std::vector<uint8_t> out(cursor, 0);
  auto directory = [&](uint32_t at, const std::vector<Id>& ids) {
    uint32_t named = 0;
    // The header holds two counts, the named entries and the numbered ones, and a reader tells the
    // groups apart by them, so named ids must come first in the list.
    for (const Id& id : ids) named += id.id < 0;
    Set32(&out, at + 4, 0x12345678);  // a time stamp to keep
    Set16(&out, at + 8, 4);
    Set16(&out, at + 12, named);
    Set16(&out, at + 14, uint32_t(ids.size()) - named);
  };
  auto nameField = [&](const Id& id) {
    // The top bit marks the field as an offset to a string, counted from the start of the tree;
    // without it the field is the id itself. Every string was placed in the first pass, so this
    // lookup inserts nothing.
    return id.id < 0 ? (strings[id.name] | 0x80000000u) : uint32_t(id.id);
  };
  directory(0, types);
  for (size_t t = 0; t < types.size(); ++t) {
    Set32(&out, 16 + 8 * t, nameField(types[t]));
    // In the second field of an entry the top bit means that the target is another directory. The
    // type and name levels set it.
    Set32(&out, 16 + 8 * t + 4, typeDir[t] | 0x80000000u);
    directory(typeDir[t], names[t]);
    for (size_t n = 0; n < names[t].size(); ++n) {
      Set32(&out, typeDir[t] + 16 + 8 * n, nameField(names[t][n]));
      Set32(&out, typeDir[t] + 16 + 8 * n + 4, nameDir[{t, n}] | 0x80000000u);
      std::vector<size_t> leaves = leavesOf(types[t], names[t][n]);
      std::vector<Id> languages;
      // Languages are always numbers, so a language directory has no named entries.
      for (size_t l : leaves) languages.push_back(I(resources[l].language));
      directory(nameDir[{t, n}], languages);
      for (size_t k = 0; k < leaves.size(); ++k) {
        uint32_t e = nameDir[{t, n}] + 16 + 8 * uint32_t(k);
        Set32(&out, e, resources[leaves[k]].language);
        // No top bit here: this entry leads to a data entry, which ends the descent. Data entries
        // are 16 bytes each, in the order of the sorted list.
        Set32(&out, e + 4, entries + 16 * uint32_t(leaves[k]));
      }
    }
  }
  for (const auto& s : strings) {
    Set16(&out, s.second, uint32_t(s.first.size()));
    for (size_t c = 0; c < s.first.size(); ++c) Set16(&out, s.second + 2 + 2 * c, s.first[c]);
  }
  for (size_t i = 0; i < resources.size(); ++i) {
    uint32_t e = entries + 16 * uint32_t(i);
    // The data entry holds an RVA, while every other reference in the tree counts from the root.
    // The tree is therefore valid only at the address it was built for, and moving it means
    // rewriting these fields.
    Set32(&out, e, rva + dataAt[i]);
    Set32(&out, e + 4, uint32_t(resources[i].data.size()));
    Set32(&out, e + 8, resources[i].codePage);
    Set32(&out, e + 12, resources[i].reserved);
    std::copy(resources[i].data.begin(), resources[i].data.end(), out.begin() + dataAt[i]);
  }
  return out;
}

struct SectionPlan {
  const char* name;
  std::vector<uint8_t> data;
  uint32_t characteristics;
};

// A PE32 executable: .text (code, a stand-in import table, a debug
// directory), then .rsrc and .reloc as the shape asks, then the overlay.
Built BuildImage(const Shape& shape) {
  Built built;
  std::vector<SectionPlan> sections;
  std::vector<uint8_t> text(0x300, 0x90);
  text[0] = 0xC3;
  // Distinct bytes, 0xA0 to 0xDF, against the 0x90 around them, so a comparison of the import
  // table's bytes would show them shifted or overwritten.
  for (uint32_t i = 0; i < 0x40; ++i) text[kImportRva - 0x1000 + i] = uint8_t(0xA0 + i);
  sections.push_back({".text", text, 0x60000020});
  bool rsrc = shape.resourceSection && !shape.resources.empty();
  // The tree is built before the section loop assigns addresses, so this must match what that loop
  // will give: .text starts at 0x1000 and its 0x300 bytes round up to one page, which puts the
  // next section at 0x2000.
  uint32_t rsrcRva = 0x2000 + shape.resourceLead;
  if (rsrc) {
    std::vector<uint8_t> data = SampleBytes(shape.resourceLead, 3, false);
    std::vector<uint8_t> tree = ResourceTree(shape.resources, rsrcRva);
    data.insert(data.end(), tree.begin(), tree.end());
    sections.push_back({shape.resourceName, data, 0x40000040});
  }
  // The bytes stand only for a size in memory. The 0x80 flag makes the loop below give this
  // section no raw data and no file pointer.
  if (shape.bssAfter) sections.push_back({".bss", std::vector<uint8_t>(0x180, 0), 0xC0000080});
  if (shape.relocAfter) {
    std::vector<uint8_t> reloc;
    Append32(&reloc, 0x1000);
    // The block's length counts its own 8-byte header and two 16-bit entries, the second being
    // padding: 8 + 4 = 12.
    Append32(&reloc, 12);
    Append16(&reloc, 0x3004);
    Append16(&reloc, 0);
    sections.push_back({".reloc", reloc, 0x42000040});
  }

  std::vector<uint8_t>& b = built.bytes;
  // The zeros matter beyond the fields set below: section names shorter than 8 bytes rely on them
  // for padding, and a new section header can only be added where the bytes after the table are
  // zero.
  b.assign(shape.headerSize, 0);
  b[0] = 'M';
  b[1] = 'Z';
  Set32(&b, 0x3C, kPe);
  memcpy(&b[kPe], "PE\0\0", 4);
  Set16(&b, kCoff, 0x14C);
  Set16(&b, kCoff + 2, uint32_t(sections.size()));
  // Any value but zero would do: the strip test checks that this field starts nonzero and is
  // cleared.
  Set32(&b, kCoff + 4, 0x5F000000);
  Set16(&b, kCoff + 16, 224);
  Set16(&b, kCoff + 18, 0x0102);
  Set16(&b, kOpt, 0x10B);
  Set32(&b, kOpt + 16, 0x1000);  // entry point
  Set32(&b, kOpt + 28, 0x400000);
  Set32(&b, kOpt + 32, kSectionAlign);
  Set32(&b, kOpt + 36, kFileAlign);
  Set16(&b, kOpt + 40, 4);
  Set16(&b, kOpt + 48, 4);
  Set32(&b, kOpt + 60, shape.headerSize);
  Set16(&b, kOpt + 68, 3);
  Set32(&b, kOpt + 72, 0x200000);
  Set32(&b, kOpt + 76, 0x1000);
  Set32(&b, kOpt + 80, 0x100000);
  Set32(&b, kOpt + 84, 0x1000);
  Set32(&b, kOpt + 92, 16);
  Set32(&b, kOpt + 96 + 8 * 1, kImportRva);
  Set32(&b, kOpt + 96 + 8 * 1 + 4, 0x40);

  uint32_t rva = 0x1000, initialized = 0;
  for (size_t i = 0; i < sections.size(); ++i) {
    const SectionPlan& s = sections[i];
    uint32_t h = kTable + 40 * uint32_t(i);
    bool bss = s.characteristics & 0x80;
    // Sizes in the file are rounded up to 0x200 and sizes in memory stay exact, so .text has 0x300
    // bytes in memory and 0x400 in the file. A .bss section has neither bytes nor a pointer in the
    // file.
    uint32_t raw = bss ? 0 : Align(uint32_t(s.data.size()), kFileAlign);
    // Section data is appended at the current end, which is aligned already, because the header
    // size and each raw size are multiples of 0x200.
    uint32_t pointer = bss ? 0 : uint32_t(b.size());
    // Copied without a terminator into the 8-byte name field, so a name may have at most 8
    // characters.
    memcpy(&b[h], s.name, strlen(s.name));
    Set32(&b, h + 8, uint32_t(s.data.size()));
    Set32(&b, h + 12, rva);
    Set32(&b, h + 16, raw);
    Set32(&b, h + 20, pointer);
    Set32(&b, h + 36, s.characteristics);
    if (!bss) {
      b.insert(b.end(), s.data.begin(), s.data.end());
      b.resize(pointer + raw, 0);
    }
    if (s.characteristics & 0x40) initialized += raw;
    // When there are resources, their section is always the second one, after .text. The directory
    // entry points at the tree, past the lead bytes, and its size leaves them out.
    if (i == 1 && rsrc) {
      built.rsrcOffset = pointer + shape.resourceLead;
      built.rsrcRva = rva + shape.resourceLead;
      built.rsrcSize = uint32_t(s.data.size()) - shape.resourceLead;
      Set32(&b, kOpt + 96 + 8 * 2, built.rsrcRva);
      Set32(&b, kOpt + 96 + 8 * 2 + 4, built.rsrcSize);
    }
    if (!strcmp(s.name, ".reloc")) {
      Set32(&b, kOpt + 96 + 8 * 5, rva);
      Set32(&b, kOpt + 96 + 8 * 5 + 4, uint32_t(s.data.size()));
    }
    // Addresses advance by the size in memory, so .bss takes a page even though it adds nothing to
    // the file.
    rva += Align(uint32_t(s.data.size()), kSectionAlign);
  }
  Set32(&b, kOpt + 4, 0x200);
  Set32(&b, kOpt + 8, initialized);
  Set32(&b, kOpt + 56, rva);

  // The overlay starts right where the last section's padded data ends. The pointers below are
  // file offsets into it, so they have to change when the injector moves it.
  uint32_t overlay = uint32_t(b.size());
  b.insert(b.end(), shape.overlay.begin(), shape.overlay.end());
  if (shape.symbolsInOverlay) {
    Set32(&b, kCoff + 8, overlay);
    Set32(&b, kCoff + 12, 1);
  }
  if (shape.debugToOverlay) {
    // The debug directory lies in .text, and its place in the file is found from that section's
    // raw pointer: 0x400 + 0x200 = 0x600 with the default headers.
    uint32_t d = Get32(b, kTable + 20) + (kDebugRva - 0x1000);  // inside .text
    Set32(&b, d + 12, 2);       // type: CodeView
    Set32(&b, d + 16, 8);       // size
    Set32(&b, d + 20, 0);       // not mapped
    // Eight bytes into the overlay rather than at its start, so the offset has to be shifted by
    // the move and not simply set to the new start.
    Set32(&b, d + 24, overlay + 8);
    Set32(&b, kOpt + 96 + 8 * 6, kDebugRva);
    Set32(&b, kOpt + 96 + 8 * 6 + 4, 28);
  }
  if (shape.certificate) {
    // Unlike the other directory entries, this one holds a file offset, not an RVA.
    Set32(&b, kOpt + 96 + 8 * 4, overlay);
    Set32(&b, kOpt + 96 + 8 * 4 + 4, uint32_t(shape.overlay.size()));
  }
  // This must stay the last write, since any byte changed afterwards would make the stored sum
  // stale.
  Set32(&b, kOpt + 64, ReferenceChecksum(b, kOpt + 64));
  return built;
}

// A mix meant to reach each branch of the tree code: string and numeric ids at both levels, three
// languages under one name, an empty resource, odd sizes, and one nonzero reserved field. The
// order here is deliberately not the sorted one, so list positions must not be taken from it.
std::vector<Res> RichResources() {
  return {
      {I(3), I(1), 0x409, SampleBytes(744, 1, false)},                        // an icon
      {I(3), I(2), 0x409, SampleBytes(2216, 2, false)},                       // another
      {I(14), S(u"MAINICON"), 0x409, SampleBytes(34, 3, false)},              // their group
      {I(5), I(101), 0x409, SampleBytes(300, 4, false)},                      // a dialog
      {I(6), I(1), 0x409, SampleBytes(61, 5, false), 1252},                   // strings, odd size
      {I(6), I(1), 0x407, SampleBytes(65, 6, false), 1252},                   // in German too
      {I(6), I(1), 0, SampleBytes(3, 7, false), 0, 0xFEEDF00D},               // and neutral
      {I(16), I(1), 0x409, SampleBytes(900, 8, false)},                       // version
      {I(24), I(1), 0x409, SampleBytes(381, 9, false)},                       // manifest
      {S(u"MYDATA"), S(u"ABOUT"), 0x409, SampleBytes(17, 10, false)},         // string ids
      {S(u"MYDATA"), S(u"ABOUTX"), 0x409, SampleBytes(0, 11, false)},         // empty
      {S(u"MYDATA"), I(7), 0x809, SampleBytes(4000, 12, false)},
      {S(u"AB"), S(u"Z"), 0, SampleBytes(1, 13, false)},
  };
}

Shape With(const std::vector<Res>& resources) {
  Shape shape;
  shape.resources = resources;
  return shape;
}

Shape Rich() { return With(RichResources()); }

// ---------------------------------------------------------------- independent readers

struct Header {
  uint64_t coff, opt, table;
  uint16_t sections;
  uint32_t sizeOfImage, sizeOfHeaders, initialized, checksum, symbols;
  uint32_t dirRva[16], dirSize[16];
};

Header ReadHeader(const std::vector<uint8_t>& b) {
  Header h{};
  uint32_t pe = Get32(b, 0x3C);
  h.coff = pe + 4;
  h.opt = h.coff + 20;
  // The table is found through the stored optional header size, not the kTable constant, so these
  // readers also hold for the injector's output.
  h.table = h.opt + Get16(b, h.coff + 16);
  h.sections = Get16(b, h.coff + 2);
  h.symbols = Get32(b, h.coff + 8);
  h.initialized = Get32(b, h.opt + 8);
  h.sizeOfImage = Get32(b, h.opt + 56);
  h.sizeOfHeaders = Get32(b, h.opt + 60);
  h.checksum = Get32(b, h.opt + 64);
  // Sixteen directories are read whatever the count field says, which suits the images built here.
  // A header cut short gives zeros and a recorded failure from Get32.
  for (int i = 0; i < 16; ++i) {
    h.dirRva[i] = Get32(b, h.opt + 96 + 8 * i);
    h.dirSize[i] = Get32(b, h.opt + 96 + 8 * i + 4);
  }
  return h;
}

struct Sec {
  std::string name;
  uint32_t vsize, rva, raw, pointer, characteristics;
};

std::vector<Sec> ReadSections(const std::vector<uint8_t>& b) {
  Header h = ReadHeader(b);
  std::vector<Sec> out;
  for (uint16_t i = 0; i < h.sections; ++i) {
    uint64_t at = h.table + 40 * i;
    Sec s;
    // A name of exactly 8 characters has no terminator, as with ".rsrcold", so the length is
    // capped at the field's size.
    s.name.assign(reinterpret_cast<const char*>(&b[at]), strnlen(reinterpret_cast<const char*>(&b[at]), 8));
    s.vsize = Get32(b, at + 8);
    s.rva = Get32(b, at + 12);
    s.raw = Get32(b, at + 16);
    s.pointer = Get32(b, at + 20);
    s.characteristics = Get32(b, at + 36);
    out.push_back(s);
  }
  return out;
}

// The bytes at [rva, rva + n) as the loader would map them from the file.
std::vector<uint8_t> AtRva(const std::vector<uint8_t>& b, uint32_t rva, uint32_t n) {
  for (const Sec& s : ReadSections(b)) {
    // Bytes past the raw size would be zero fill and bytes past the virtual size only padding, so
    // the smaller of the two is the limit. The sum is taken in 64 bits so that a large n cannot
    // wrap, and an empty range may lie exactly at the end.
    if (rva >= s.rva && rva - s.rva + uint64_t(n) <= std::min(s.vsize, s.raw)) {
      uint64_t at = s.pointer + (rva - s.rva);
      if (at + n > b.size()) break;
      return std::vector<uint8_t>(b.begin() + at, b.begin() + at + n);
    }
  }
  // A miss is recorded as a failure and gives an empty vector, so callers compare the size before
  // reading from what they got.
  ADD_FAILURE() << "rva " << rva << " (+" << n << ") is not in any section's file data";
  return {};
}

// The id or name of a directory entry.
Id EntryId(const std::vector<uint8_t>& b, uint32_t root, uint32_t entryName) {
  if (!(entryName & 0x80000000u)) return I(int(entryName));
  std::vector<uint8_t> s = AtRva(b, root + (entryName & 0x7FFFFFFF), 2);
  // AtRva has already recorded the failure. The placeholder lets the walk go on and give a
  // readable message.
  if (s.size() != 2) return S(u"?");
  uint16_t length = uint16_t(s[0] | s[1] << 8);
  std::vector<uint8_t> text = AtRva(b, root + (entryName & 0x7FFFFFFF) + 2, 2u * length);
  std::u16string name;
  for (size_t i = 0; i + 1 < text.size(); i += 2) name.push_back(char16_t(text[i] | text[i + 1] << 8));
  return S(name);
}

// Walks the tree from the resource data directory, checking that every
// directory is sorted, and returns the bytes of type/name/language. The
// language -1 takes the first.
bool Lookup(const std::vector<uint8_t>& b, const Id& type, const Id& name, int language,
            std::vector<uint8_t>* data, uint32_t* codePage = nullptr, uint32_t* reserved = nullptr) {
  // Offsets in the tree count from this root at every level, not from the directory that holds
  // them.
  uint32_t root = ReadHeader(b).dirRva[2];
  uint32_t dir = root;
  // With language -1 the third id has an empty name and matches no numbered language; the test in
  // the loop takes the first entry instead.
  Id want[3] = {type, name, I(language)};
  for (int level = 0; level < 3; ++level) {
    std::vector<uint8_t> d = AtRva(b, dir, 16);
    if (d.size() != 16) return false;
    uint32_t count = Get16(d, 12) + Get16(d, 14);
    std::vector<uint8_t> entries = AtRva(b, dir + 16, 8 * count);
    uint32_t next = 0;
    bool found = false;
    Id previous = I(0);
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t entryName = Get32(entries, 8 * i), target = Get32(entries, 8 * i + 4);
      bool isNamed = (entryName & 0x80000000u) != 0;
      EXPECT_EQ(isNamed, i < Get16(d, 12)) << "named entries come first";
      Id id = EntryId(b, root, entryName);
      if (i) {
        // Strictly ascending, so a duplicate entry fails as well as one out of order.
        EXPECT_TRUE(previous < id) << "entries are sorted: " << Text(previous) << ", " << Text(id);
      }
      previous = id;
      // The search does not stop at a match: the remaining entries are still visited, so that the
      // order of the whole directory is checked.
      if (!found && ((id == want[level]) || (level == 2 && language < 0))) {
        found = true;
        next = target;
      }
    }
    if (!found) return false;
    // The first two levels must lead to a directory and the third to a data entry, which the top
    // bit tells apart.
    EXPECT_EQ((next & 0x80000000u) != 0, level < 2);
    dir = root + (next & 0x7FFFFFFF);
  }
  std::vector<uint8_t> entry = AtRva(b, dir, 16);
  if (entry.size() != 16) return false;
  EXPECT_EQ(Get32(entry, 0) % 4, 0u) << "resource data is 4-byte aligned";
  *data = AtRva(b, Get32(entry, 0), Get32(entry, 4));
  if (codePage) *codePage = Get32(entry, 8);
  if (reserved) *reserved = Get32(entry, 12);
  // If the data could not be read, AtRva gave nothing and the size differs from the stored one, so
  // the lookup fails. An empty resource passes with a size of 0.
  return data->size() == Get32(entry, 4);
}

// Header and section table consistency of an injection's result.
void ExpectConsistent(const std::vector<uint8_t>& b) {
  Header h = ReadHeader(b);
  std::vector<Sec> sections = ReadSections(b);
  ASSERT_FALSE(sections.empty());
  // The first section follows the headers at the next page: headers of 0x400 bytes put it at
  // 0x1000.
  uint32_t rva = Align(h.sizeOfHeaders, kSectionAlign);
  uint32_t pointer = h.sizeOfHeaders;
  uint64_t initialized = 0;
  for (const Sec& s : sections) {
    EXPECT_EQ(s.rva, rva) << s.name << " follows the previous section in memory";
    rva = s.rva + Align(s.vsize, kSectionAlign);
    // A section without file data still counts in memory, so its address is checked above, but its
    // raw pointer means nothing and must not move the file position.
    if (!s.raw) continue;  // no file data (.bss)
    EXPECT_EQ(s.raw % kFileAlign, 0u) << s.name;
    EXPECT_EQ(s.pointer % kFileAlign, 0u) << s.name;
    // At least, not equal: a gap is allowed in the file, as when a large resource section is moved
    // up to a 4 KiB boundary. In memory no gap is allowed.
    EXPECT_GE(s.pointer, pointer) << s.name << " follows the previous section in the file";
    EXPECT_LE(uint64_t(s.pointer) + s.raw, b.size()) << s.name;
    EXPECT_LE(s.vsize, s.raw) << s.name;
    pointer = s.pointer + s.raw;
    if (s.characteristics & 0x40) initialized += s.raw;
  }
  EXPECT_EQ(h.sizeOfImage, rva) << "SizeOfImage is the aligned end of the last section";
  EXPECT_EQ(h.initialized, initialized) << "SizeOfInitializedData";
  const Sec& last = sections.back();
  EXPECT_EQ(last.name, ".rsrc");
  // Equal to the section's address, so the tree must begin the section with nothing before it.
  EXPECT_EQ(h.dirRva[2], last.rva) << "the resource directory is the last section";
  EXPECT_EQ(h.dirSize[2], last.vsize);
  EXPECT_EQ(h.checksum, ReferenceChecksum(b, h.opt + 64));
}

std::vector<uint8_t> Inject(const std::vector<uint8_t>& image, const std::vector<uint8_t>& package) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_TRUE(InjectPackageBytes(image, package.data(), package.size(), &out, &error)) << error;
  return out;
}

std::vector<uint8_t> PackageOf(const std::vector<uint8_t>& b) {
  std::vector<uint8_t> data;
  // Any language will do, since replacing a package keeps the language the old one had.
  EXPECT_TRUE(Lookup(b, S(u"SETUP"), I(101), -1, &data)) << "SETUP/101 is found";
  return data;
}

// Checks the code page and the reserved field along with the bytes, as a rebuilt tree has to copy
// these too.
void ExpectKeeps(const std::vector<uint8_t>& out, const std::vector<Res>& resources) {
  for (const Res& r : resources) {
    std::vector<uint8_t> data;
    uint32_t codePage = 0, reserved = 0;
    EXPECT_TRUE(Lookup(out, r.type, r.name, r.language, &data, &codePage, &reserved))
        << Text(r.type) << "/" << Text(r.name) << "/" << r.language;
    EXPECT_EQ(data, r.data) << Text(r.type) << "/" << Text(r.name) << "/" << r.language;
    EXPECT_EQ(codePage, r.codePage);
    EXPECT_EQ(reserved, r.reserved);
  }
}

std::vector<PeResource> List(const std::vector<uint8_t>& b) {
  std::vector<PeResource> list;
  std::string error;
  EXPECT_TRUE(ListPeResources(b, &list, &error)) << error;
  return list;
}

// For images that must be refused: returns the message, and checks that the output was left empty.
std::string Error(const std::vector<uint8_t>& image) {
  std::vector<uint8_t> out;
  std::string error;
  EXPECT_FALSE(InjectPackageBytes(image, "x", 1, &out, &error));
  EXPECT_TRUE(out.empty());
  return error;
}

// A path in the running test's own folder (this process's, fresh at the
// test's first path), so that runs of the same test at once do not meet.
std::string TempPath(const std::string& name) {
  static std::string test, dir;
  const char* current = ::testing::UnitTest::GetInstance()->current_test_info()->name();
  // The folder is remembered between calls, so all paths of one test share it. Only a change of
  // test name makes a new one.
  if (test != current) {
    test = current;
    dir = TempDir(std::string("pe-") + current);
  }
  return dir + "/" + name;
}

bool Exists(const std::string& path) {
  FILE* f = fopen(path.c_str(), "rb");
  if (f) fclose(f);
  return f != nullptr;
}

// ---------------------------------------------------------------- listing

TEST(PeResources, ListsEveryLeafWithItsBytes) {
  std::vector<Res> resources = RichResources();
  Built built = BuildImage(With(resources));
  std::vector<PeResource> list = List(built.bytes);
  ASSERT_EQ(list.size(), resources.size());
  // Named types first (AB, MYDATA), then ids; names likewise.
  EXPECT_EQ(list[0].type, "AB");
  EXPECT_EQ(list[0].name, "Z");
  EXPECT_EQ(list[1].type, "MYDATA");
  EXPECT_EQ(list[1].name, "ABOUT");
  EXPECT_EQ(list[2].name, "ABOUTX");
  EXPECT_EQ(list[3].name, "#7");
  EXPECT_EQ(list[3].language, 0x809);
  EXPECT_EQ(list[4].type, "#3");
  for (const Res& r : resources) {
    // Matched by type, name and language, because the listing is in tree order and the fixture is
    // not.
    auto it = std::find_if(list.begin(), list.end(), [&](const PeResource& p) {
      return p.type == Text(r.type) && p.name == Text(r.name) && p.language == r.language;
    });
    ASSERT_NE(it, list.end()) << Text(r.type) << "/" << Text(r.name);
    EXPECT_EQ(it->size, r.data.size());
    // ASSERT rather than EXPECT: the iterators below would run past the image if this did not
    // hold.
    ASSERT_LE(it->fileOffset + it->size, built.bytes.size());
    EXPECT_EQ(std::vector<uint8_t>(built.bytes.begin() + it->fileOffset,
                                   built.bytes.begin() + it->fileOffset + it->size),
              r.data);
    EXPECT_EQ(AtRva(built.bytes, it->dataRva, it->size), r.data);
  }
}

TEST(PeResources, ImageWithoutResourcesListsNothing) {
  // The list starts with three entries, so the test also shows that a listing clears what the
  // caller passed in.
  std::vector<PeResource> list(3);
  std::string error;
  EXPECT_TRUE(ListPeResources(BuildImage({}).bytes, &list, &error)) << error;
  EXPECT_TRUE(list.empty());
  uint64_t offset = 0;
  uint32_t size = 0;
  EXPECT_FALSE(FindPackageResource(BuildImage({}).bytes, &offset, &size, &error));
  EXPECT_EQ(error, "image: no SETUP/101 resource");
}

TEST(PeResources, NonAsciiNamesListInUtf8) {
  // Covers UTF-8 lengths of two, three and four bytes. The last character is a surrogate pair in
  // UTF-16, which has to be joined into one code point, not encoded as two.
  Built built = BuildImage(With({{S(u"T\u00e9"), S(u"\u20ac\U0001F600"), 0, {1, 2}}}));
  std::vector<PeResource> list = List(built.bytes);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].type, "T\xc3\xa9");
  EXPECT_EQ(list[0].name, "\xe2\x82\xac\xf0\x9f\x98\x80");
}

// ---------------------------------------------------------------- injecting

TEST(PeInject, ResourceSectionLastIsRebuiltInPlace) {
  std::vector<Res> resources = RichResources();
  Built built = BuildImage(With(resources));
  // Well under 1 MiB, so the section keeps its place in the file as well as in memory.
  std::vector<uint8_t> package = SampleBytes(100000, 20, false);
  std::vector<uint8_t> out = Inject(built.bytes, package);
  ExpectConsistent(out);
  std::vector<Sec> before = ReadSections(built.bytes), after = ReadSections(out);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.back().rva, built.rsrcRva);
  EXPECT_EQ(after.back().pointer, built.rsrcOffset);
  EXPECT_EQ(PackageOf(out), package);
  ExpectKeeps(out, resources);
  // One more than before: SETUP/101 is added and nothing is lost or doubled.
  EXPECT_EQ(List(out).size(), resources.size() + 1);
  // Everything before the resource section is as it was but the headers.
  Header h = ReadHeader(out);
  EXPECT_TRUE(std::equal(built.bytes.begin() + h.sizeOfHeaders, built.bytes.begin() + built.rsrcOffset,
                         out.begin() + h.sizeOfHeaders));
  Header old = ReadHeader(built.bytes);
  // SizeOfInitializedData must change by just the growth of the section's raw size, not count the
  // section twice.
  EXPECT_EQ(h.initialized, old.initialized - before.back().raw + after.back().raw);
}

// A package of 1 MiB or more: the section rebuilt in place starts on a
// 4 KiB boundary of the file (a loader maps it from there), with zeros
// between the sections before it and its start.
TEST(PeInject, LargePackageInPlaceStartsOnAFilePage) {
  std::vector<Res> resources = RichResources();
  Built built = BuildImage(With(resources));
  // With 0x400 bytes of headers and 0x400 of .text the section starts at 0x800, so the move to
  // 0x1000 is visible. If the fixture's layout came to start it on a page, the test would prove
  // nothing.
  ASSERT_NE(built.rsrcOffset % 4096, 0u) << "the fixture's section must start off a page";
  // Exactly 1 MiB, the smallest size for which the page boundary applies.
  std::vector<uint8_t> package = SampleBytes(1024 * 1024, 22, false);
  std::vector<uint8_t> out = Inject(built.bytes, package);
  ExpectConsistent(out);
  std::vector<Sec> before = ReadSections(built.bytes), after = ReadSections(out);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(after.back().rva, built.rsrcRva);
  EXPECT_EQ(after.back().pointer % 4096, 0u);
  EXPECT_GT(after.back().pointer, built.rsrcOffset);
  EXPECT_TRUE(std::all_of(out.begin() + built.rsrcOffset, out.begin() + after.back().pointer,
                          [](uint8_t b) { return b == 0; }));
  EXPECT_EQ(PackageOf(out), package);
  ExpectKeeps(out, resources);
  Header h = ReadHeader(out);
  EXPECT_TRUE(std::equal(built.bytes.begin() + h.sizeOfHeaders, built.bytes.begin() + built.rsrcOffset,
                         out.begin() + h.sizeOfHeaders));
}

TEST(PeInject, ResourceSectionBeforeRelocGetsANewLastSection) {
  std::vector<Res> resources = RichResources();
  Shape shape = With(resources);
  shape.relocAfter = true;
  Built built = BuildImage(shape);
  std::vector<uint8_t> package = SampleBytes(5000, 21, false);
  std::vector<uint8_t> out = Inject(built.bytes, package);
  ExpectConsistent(out);
  std::vector<Sec> before = ReadSections(built.bytes), after = ReadSections(out);
  // The section cannot grow without running into .reloc, so a fourth one is added and the first
  // three keep their addresses, file offsets and sizes.
  ASSERT_EQ(after.size(), before.size() + 1);
  EXPECT_EQ(after[1].name, ".rsrcold") << "the old section is retired, not left as a second .rsrc";
  for (size_t i = 0; i < before.size(); ++i) {
    EXPECT_EQ(after[i].rva, before[i].rva);
    EXPECT_EQ(after[i].pointer, before[i].pointer);
    EXPECT_EQ(after[i].vsize, before[i].vsize);
  }
  // Every byte of the old image but its headers is still where it was.
  uint32_t headers = ReadHeader(out).sizeOfHeaders;
  // Compared up to the end of the old image, which has no overlay here, so the retired resource
  // section is covered as well.
  EXPECT_TRUE(std::equal(built.bytes.begin() + headers, built.bytes.end(), out.begin() + headers));
  EXPECT_EQ(PackageOf(out), package);
  ExpectKeeps(out, resources);
  Header h = ReadHeader(out), old = ReadHeader(built.bytes);
  EXPECT_EQ(h.dirRva[5], old.dirRva[5]);
  EXPECT_EQ(h.dirSize[5], old.dirSize[5]);
  EXPECT_EQ(AtRva(out, h.dirRva[5], h.dirSize[5]), AtRva(built.bytes, old.dirRva[5], old.dirSize[5]));
}

// Not rebuilt in place: a section after .rsrc in memory only, resources
// inside a section of another name, or not at its start. Every old section
// stays as it was; the resources move to a new last section.
TEST(PeInject, ResourcesThatCannotGrowInPlaceMove) {
  // Three separate reasons to move. In the first, .bss takes no file bytes, so the file alone
  // would suggest that .rsrc can grow, but the address space after it is taken.
  Shape bss = Rich();
  bss.bssAfter = true;
  Shape merged = Rich();
  merged.resourceName = ".rdata";
  Shape lead = Rich();
  // 0x44 is a multiple of 4, so the tree and its data stay aligned after the lead bytes.
  lead.resourceLead = 0x44;
  for (const Shape& shape : {bss, merged, lead}) {
    Built built = BuildImage(shape);
    std::vector<uint8_t> package = SampleBytes(2500, 24, false);
    std::vector<uint8_t> out = Inject(built.bytes, package);
    ExpectConsistent(out);
    std::vector<Sec> before = ReadSections(built.bytes), after = ReadSections(out);
    ASSERT_EQ(after.size(), before.size() + 1) << shape.resourceName;
    // Only a section actually named .rsrc is renamed. Turning one side into std::string makes this
    // compare text and not pointers.
    EXPECT_EQ(after[1].name, shape.resourceName == std::string(".rsrc") ? ".rsrcold" : ".rdata");
    for (size_t i = 0; i < before.size(); ++i) {
      EXPECT_EQ(after[i].rva, before[i].rva);
      EXPECT_EQ(after[i].vsize, before[i].vsize);
      EXPECT_EQ(after[i].raw, before[i].raw);
    }
    uint32_t headers = ReadHeader(out).sizeOfHeaders;
    EXPECT_TRUE(std::equal(built.bytes.begin() + headers, built.bytes.end(), out.begin() + headers));
    EXPECT_EQ(PackageOf(out), package);
    ExpectKeeps(out, RichResources());
  }
}

TEST(PeInject, ImageWithoutResourceSectionGetsOne) {
  for (bool reloc : {false, true}) {
    Shape shape;
    shape.relocAfter = reloc;
    Built built = BuildImage(shape);
    std::vector<uint8_t> package = SampleBytes(777, 22, false);
    std::vector<uint8_t> out = Inject(built.bytes, package);
    ExpectConsistent(out);
    EXPECT_EQ(ReadSections(out).size(), ReadSections(built.bytes).size() + 1);
    EXPECT_EQ(PackageOf(out), package);
    std::vector<PeResource> list = List(out);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].type, "SETUP");
    EXPECT_EQ(list[0].name, "#101");
    // With no earlier package to take a language from, the new one is language neutral.
    EXPECT_EQ(list[0].language, 0);
    EXPECT_EQ(list[0].size, package.size());
  }
}

TEST(PeInject, OtherDataDirectoriesStayAndPointAtTheSameBytes) {
  for (bool reloc : {false, true}) {
    Shape shape = Rich();
    shape.relocAfter = reloc;
    Built built = BuildImage(shape);
    std::vector<uint8_t> out = Inject(built.bytes, SampleBytes(3000, 23, false));
    Header h = ReadHeader(out), old = ReadHeader(built.bytes);
    for (int d = 0; d < 16; ++d) {
      // The resource directory is the one entry that is meant to change.
      if (d == 2) continue;
      EXPECT_EQ(h.dirRva[d], old.dirRva[d]) << d;
      EXPECT_EQ(h.dirSize[d], old.dirSize[d]) << d;
      if (old.dirRva[d]) {
        EXPECT_EQ(AtRva(out, h.dirRva[d], h.dirSize[d]), AtRva(built.bytes, old.dirRva[d], old.dirSize[d]));
      }
    }
    EXPECT_EQ(Get32(out, h.opt + 16), Get32(built.bytes, old.opt + 16)) << "entry point";
  }
}

TEST(PeInject, ReplacingKeepsOnePackageInItsLanguage) {
  std::vector<Res> resources = RichResources();
  // Two packages in different languages and a neighbour with another id. The German one is pushed
  // second but sorts first, since 0x407 < 0x409, so it gives the language and code page that are
  // kept.
  resources.push_back({S(u"SETUP"), I(101), 0x409, SampleBytes(999, 30, false), 1252});
  resources.push_back({S(u"SETUP"), I(101), 0x407, SampleBytes(99, 31, false), 850});
  resources.push_back({S(u"SETUP"), I(102), 0, SampleBytes(50, 32, false)});
  Built built = BuildImage(With(resources));
  std::vector<uint8_t> package = SampleBytes(4321, 33, false);
  std::vector<uint8_t> out = Inject(built.bytes, package);
  ExpectConsistent(out);
  int packages = 0;
  for (const PeResource& r : List(out)) {
    if (r.type == "SETUP" && r.name == "#101") {
      ++packages;
      EXPECT_EQ(r.language, 0x407) << "the first language (lowest id) is kept";
      EXPECT_EQ(r.size, package.size());
    }
  }
  EXPECT_EQ(packages, 1);
  std::vector<uint8_t> data;
  uint32_t codePage = 0;
  ASSERT_TRUE(Lookup(out, S(u"SETUP"), I(101), 0x407, &data, &codePage));
  EXPECT_EQ(data, package);
  EXPECT_EQ(codePage, 850u) << "and its code page";
  // Takes off the three entries added above. The two old packages are gone by design, and
  // SETUP/102 is checked by itself below.
  resources.pop_back();
  resources.pop_back();
  resources.pop_back();
  ExpectKeeps(out, resources);
  ASSERT_TRUE(Lookup(out, S(u"SETUP"), I(102), 0, &data));
  EXPECT_EQ(data, SampleBytes(50, 32, false));
}

TEST(PeInject, InjectingAgainReplacesInPlaceAndIsStable) {
  Shape shape = Rich();
  // With .reloc after it, the first injection adds a new last section; the second then finds the
  // resources last and rebuilds them in place. Both paths have to give the same bytes.
  shape.relocAfter = true;
  shape.overlay = SampleBytes(333, 40, false);
  shape.symbolsInOverlay = true;
  Built built = BuildImage(shape);
  std::vector<uint8_t> first = Inject(built.bytes, SampleBytes(10000, 41, false));
  std::vector<uint8_t> second = Inject(first, SampleBytes(10000, 41, false));
  EXPECT_EQ(second, first) << "the same package into its own result changes nothing";
  std::vector<uint8_t> smaller = Inject(first, SampleBytes(10, 42, false));
  ExpectConsistent(smaller);
  // The section added by the first injection is used again, so repeated injections do not pile up
  // sections.
  EXPECT_EQ(ReadSections(smaller).size(), ReadSections(first).size());
  EXPECT_LT(smaller.size(), first.size());
  EXPECT_EQ(PackageOf(smaller), SampleBytes(10, 42, false));
  ExpectKeeps(smaller, RichResources());
  // The overlay is compared from the end of the file, because its offset changes with the size of
  // the package.
  EXPECT_TRUE(std::equal(shape.overlay.begin(), shape.overlay.end(), smaller.end() - shape.overlay.size()));
  EXPECT_EQ(List(smaller).size(), RichResources().size() + 1);
}

TEST(PeInject, OverlayIsKeptAfterTheNewSectionWithItsPointers) {
  for (bool reloc : {false, true}) {
    Shape shape = Rich();
    shape.relocAfter = reloc;
    shape.overlay = SampleBytes(1001, 50, false);  // odd: the checksum's last word is padded
    shape.symbolsInOverlay = true;
    shape.debugToOverlay = true;
    Built built = BuildImage(shape);
    std::vector<uint8_t> package = SampleBytes(20001, 51, false);
    std::vector<uint8_t> out = Inject(built.bytes, package);
    ExpectConsistent(out);
    const Sec last = ReadSections(out).back();
    // The overlay must start right after the last section's padded data, so the file's total size
    // is fixed by the two.
    uint64_t overlay = uint64_t(last.pointer) + last.raw;
    ASSERT_EQ(out.size(), overlay + shape.overlay.size());
    EXPECT_TRUE(std::equal(shape.overlay.begin(), shape.overlay.end(), out.begin() + overlay));
    Header h = ReadHeader(out);
    EXPECT_EQ(h.symbols, overlay) << "the COFF symbol table moved with the overlay";
    // The debug directory itself stays in .text; only the file pointer it holds, at byte 24, is
    // changed.
    std::vector<uint8_t> debug = AtRva(out, h.dirRva[6], 28);
    EXPECT_EQ(Get32(debug, 24), overlay + 8) << "the debug data moved with the overlay";
    EXPECT_EQ(PackageOf(out), package);
  }
}

TEST(PeInject, EmptyAndOddSizedPackages) {
  Built built = BuildImage(Rich());
  for (size_t size : {0, 1, 7, 513}) {
    std::vector<uint8_t> package = SampleBytes(size, 60 + uint32_t(size), false);
    std::vector<uint8_t> out;
    std::string error;
    // An empty package may come with a null pointer, and still gives a resource, of size 0.
    ASSERT_TRUE(InjectPackageBytes(built.bytes, size ? package.data() : nullptr, size, &out, &error))
        << error;
    ExpectConsistent(out);
    EXPECT_EQ(PackageOf(out), package);
    uint64_t offset = 0;
    // Starts at a value that is none of the sizes tried, so a size left unset would be noticed,
    // above all in the empty case.
    uint32_t found = 99;
    ASSERT_TRUE(FindPackageResource(out, &offset, &found, &error)) << error;
    EXPECT_EQ(found, size);
    // The package starts a multiple of 8 bytes into its section. As sections start at multiples of
    // 0x200 in the file, it is 8-byte aligned there too.
    EXPECT_EQ(offset % 8, ReadSections(out).back().pointer % 8);
  }
}

TEST(PeInject, FindPackageResourceGivesTheFileBytes) {
  Built built = BuildImage(Rich());
  std::vector<uint8_t> package = SampleBytes(12345, 70, false);
  std::vector<uint8_t> out = Inject(built.bytes, package);
  uint64_t offset = 0;
  uint32_t size = 0;
  std::string error;
  ASSERT_TRUE(FindPackageResource(out, &offset, &size, &error)) << error;
  ASSERT_EQ(size, package.size());
  ASSERT_LE(offset + size, out.size());
  EXPECT_TRUE(std::equal(package.begin(), package.end(), out.begin() + offset));
  // Compared with the exact size in memory, not the padded raw size, so no tree data or padding
  // may follow the package inside the section.
  EXPECT_EQ(offset + size, ReadSections(out).back().pointer + ReadSections(out).back().vsize)
      << "the package is the last thing in the section";
}

TEST(PeInject, ChecksumMatchesAReference) {
  // The sizes cover no data, each remainder of a division by 4, and longer runs. The fields
  // include an odd offset and one at the very end, where nothing is left out of the sum.
  for (size_t size : {0, 1, 2, 3, 67, 68, 1000, 4097}) {
    std::vector<uint8_t> b = SampleBytes(size, uint32_t(size), false);
    for (uint64_t field : {uint64_t(0), uint64_t(1), uint64_t(size / 2), uint64_t(size)}) {
      EXPECT_EQ(PeChecksum(b, field), ReferenceChecksum(b, field)) << size << " " << field;
    }
  }
}

// ---------------------------------------------------------------- refusals

TEST(PeInject, SignedExecutableIsRefused) {
  Shape shape = Rich();
  shape.overlay = SampleBytes(64, 80, false);
  shape.certificate = true;
  EXPECT_EQ(Error(BuildImage(shape).bytes),
            "image: has a certificate table (an Authenticode signature) that injecting would "
            "break; inject into the unsigned executable and sign the result");
}

// A stub is made ready by clearing its link time and cutting its
// signature (the certificate table that ends the file), its directory
// entry cleared; an image without one keeps every other byte.
TEST(PeStrip, SignatureAtTheEndIsCutAndLinkTimeCleared) {
  Shape plain = Rich();
  plain.overlay = SampleBytes(64, 81, false);
  Shape signed_ = plain;
  signed_.certificate = true;
  for (const Shape& shape : {plain, signed_}) {
    std::vector<uint8_t> image = BuildImage(shape).bytes;
    const std::vector<uint8_t> original = image;
    ASSERT_TRUE(IsPe32Executable(image));
    ASSERT_NE(Get32(image, kCoff + 4), 0u);
    // Starts as the opposite of the expected answer, so a call that never sets it fails in both
    // cases.
    bool removed = !shape.certificate;
    std::string error;
    ASSERT_TRUE(StripSignature(&image, "stub.exe", &removed, &error)) << error;
    EXPECT_EQ(removed, shape.certificate);
    EXPECT_EQ(Get32(image, kCoff + 4), 0u);
    // The certificate table is the whole overlay, so cutting it leaves the image ending with its
    // last section.
    size_t kept = original.size() - (shape.certificate ? shape.overlay.size() : 0);
    ASSERT_EQ(image.size(), kept);
    std::vector<uint8_t> expected(original.begin(), original.begin() + kept);
    // Three fields are the only allowed differences. The stored checksum is expected to stay as it
    // was, so stripping does not compute it again; injecting does.
    Set32(&expected, kCoff + 4, 0);
    Set32(&expected, kOpt + 96 + 8 * 4, 0);
    Set32(&expected, kOpt + 96 + 8 * 4 + 4, 0);
    EXPECT_TRUE(image == expected);
  }
}

TEST(PeStrip, SignatureElsewhereAndOtherImagesAreRefused) {
  Shape shape = Rich();
  shape.overlay = SampleBytes(64, 82, false);
  shape.certificate = true;
  std::vector<uint8_t> image = BuildImage(shape).bytes;
  // The certificate entry no longer reaches the end of the file. Cutting from the signature on
  // would lose this byte, so the call must refuse.
  image.push_back(0);  // a byte after the signature
  bool removed = true;
  std::string error;
  EXPECT_FALSE(StripSignature(&image, "stub.exe", &removed, &error));
  EXPECT_FALSE(removed);
  EXPECT_EQ(error, "stub.exe: its signature is not at the end of the file; give an unsigned stub");

  std::vector<uint8_t> wide = BuildImage(Rich()).bytes;
  Set16(&wide, kOpt, 0x20B);  // the PE32+ magic of 64-bit images
  EXPECT_FALSE(IsPe32Executable(wide));
  std::vector<uint8_t> arm = BuildImage(Rich()).bytes;
  Set16(&arm, kCoff, 0x1C0);
  EXPECT_FALSE(IsPe32Executable(arm));
  std::vector<uint8_t> cut = BuildImage(Rich()).bytes;
  // Leaves one byte of the two-byte magic, so the check must look at the length before reading the
  // field.
  cut.resize(kOpt + 1);
  EXPECT_FALSE(IsPe32Executable(cut));
  EXPECT_FALSE(StripSignature(&cut, "stub.exe", &removed, &error));
  EXPECT_EQ(error.rfind("stub.exe: ", 0), 0u) << error;
}

TEST(PeInject, NoRoomForASectionHeaderIsRefused) {
  Shape shape = Rich();
  shape.relocAfter = true;
  shape.headerSize = 0x200;
  // Three headers end at 0x178 + 120 = 0x1F0, and only 16 bytes are left before the first
  // section's data at 0x200.
  Built built = BuildImage(shape);
  EXPECT_EQ(Error(built.bytes),
            "image: no room for another section header (the section table ends at 0x1f0, the "
            "first section's data or the headers' end at 0x200, and 40 zero bytes are needed)");
  // The same image with .rsrc last needs no new header.
  shape.relocAfter = false;
  EXPECT_FALSE(Inject(BuildImage(shape).bytes, {1, 2, 3}).empty());
  // Bytes in use after the table are not overwritten either.
  shape.relocAfter = true;
  shape.headerSize = 0x400;
  built = BuildImage(shape);
  // One nonzero byte inside the 40 where the fourth header would go. There is space enough, but
  // the bytes are in use.
  built.bytes[kTable + 3 * 40 + 5] = 1;
  EXPECT_NE(Error(built.bytes).find("no room for another section header"), std::string::npos);
}

TEST(PeInject, PackagesThatDoNotFit32BitsAreRefused) {
  Built built = BuildImage(Rich());
  uint8_t byte = 0;
  // Only one byte really stands behind the pointer, so a copy made before the size check would
  // read far outside it. 0xFFFFFFF0 fits a 32-bit size by itself but not together with the rest of
  // the image.
  std::vector<uint8_t> out;
  std::string error;
  // The sizes are checked before any package byte is read.
  EXPECT_FALSE(InjectPackageBytes(built.bytes, &byte, 0xFFFFFFF0u, &out, &error));
  EXPECT_EQ(error, "image: the result would not fit 32-bit sizes and addresses");
  // The larger size cannot be written in a 32-bit size_t, where the conversion would turn it into
  // 0.
  if (sizeof(size_t) > 4) {
    EXPECT_FALSE(InjectPackageBytes(built.bytes, &byte, size_t(0x100000000ull), &out, &error));
    EXPECT_EQ(error,
              "image: the package (4294967296 bytes) is larger than a resource can hold (4 GiB - 1 "
              "bytes)");
  }
  EXPECT_TRUE(out.empty());
}

// ---------------------------------------------------------------- damaged images

struct Damage {
  const char* what;
  // Changes a freshly built rich image in place. The checksum is not brought up to date
  // afterwards, so the expected errors must come from the structure.
  std::function<void(Built*)> damage;
  const char* error;  // what the error must contain
};

// File offset of the directory of the root's entry number index. Index 0 is AB, the first named
// type, whose tree has one name, Z, and one language, which keeps the steps below it simple.
uint64_t TypeDirectory(const Built& b, int index) {
  return b.rsrcOffset + (Get32(b.bytes, b.rsrcOffset + 16 + 8 * index + 4) & 0x7FFFFFFF);
}

TEST(PeDamaged, EachDamageGivesItsError) {
  // In these images kTable + 40 is the header of .rsrc, the second section. Some cases pass one
  // limit to reach the next: 400 headers end at 376 + 16000 = 16376, past the file, while 30 end
  // at 1576, inside the file but past the 0x400 bytes of headers. An entry count of 0xFFFF
  // numbered ids plus the 2 named types gives the 65537 in the message.
  const Damage damages[] = {
      {"empty", [](Built* b) { b->bytes.clear(); }, "image: not an executable (no MZ header)"},
      {"no MZ", [](Built* b) { b->bytes[0] = 'X'; }, "image: not an executable (no MZ header)"},
      {"cut in the DOS header", [](Built* b) { b->bytes.resize(40); },
       "image: not an executable (no MZ header)"},
      {"e_lfanew past the end", [](Built* b) { Set32(&b->bytes, 0x3C, 0x7FFFFFF0); },
       "image: PE header offset 0x7ffffff0 is past the end of the file"},
      {"e_lfanew wraps", [](Built* b) { Set32(&b->bytes, 0x3C, 0xFFFFFFFC); },
       "image: PE header offset 0xfffffffc is past the end of the file"},
      {"cut in the COFF header", [](Built* b) { b->bytes.resize(kPe + 10); },
       "image: PE header offset 0x80 is past the end of the file"},
      {"no PE signature", [](Built* b) { b->bytes[kPe + 1] = 'X'; },
       "image: no PE signature at offset 0x80"},
      {"x64", [](Built* b) { Set16(&b->bytes, kCoff, 0x8664); },
       "image: not a PE32 executable (machine 0x8664)"},
      {"PE32+", [](Built* b) { Set16(&b->bytes, kOpt, 0x20B); },
       "image: not a PE32 executable (optional header magic 0x20b)"},
      {"cut in the optional header", [](Built* b) { b->bytes.resize(kOpt + 100); },
       "image: optional header runs past the end of the file"},
      {"optional header too small", [](Built* b) { Set16(&b->bytes, kCoff + 16, 90); },
       "image: optional header too small for PE32 (90 bytes)"},
      {"too many data directories", [](Built* b) { Set32(&b->bytes, kOpt + 92, 17); },
       "image: optional header too small for its 17 data directories"},
      {"file alignment not a power of two", [](Built* b) { Set32(&b->bytes, kOpt + 36, 0x300); },
       "image: bad alignment (section 0x1000, file 0x300)"},
      {"section table past the end", [](Built* b) { Set16(&b->bytes, kCoff + 2, 400); },
       "image: section table runs past the end of the file"},
      {"section table past the headers", [](Built* b) { Set16(&b->bytes, kCoff + 2, 30); },
       "image: section table runs past the end of the headers (0x400)"},
      {"headers past the end", [](Built* b) { Set32(&b->bytes, kOpt + 60, 0x100000); },
       "image: headers (0x100000 bytes) run past the end of the file"},
      {"section data past the end", [](Built* b) { Set32(&b->bytes, kTable + 40 + 16, 0xFFFFFE00); },
       "image: section .rsrc data runs past the end of the file"},
      {"section data inside the headers", [](Built* b) { Set32(&b->bytes, kTable + 40 + 20, 0x100); },
       "image: section .rsrc data lies inside the headers (0x400 bytes)"},
      {"section beyond 4 GiB", [](Built* b) { Set32(&b->bytes, kTable + 40 + 12, 0xFFFFF000); },
       "image: section .rsrc runs past the 32-bit address space"},
      {"resource directory outside", [](Built* b) { Set32(&b->bytes, kOpt + 96 + 16, 0x900000); },
       "image: resource directory at rva 0x900000 is not inside the file"},
      {"resource root loops to itself",
       [](Built* b) { Set32(&b->bytes, b->rsrcOffset + 16 + 4, 0x80000000u); },
       "is reached twice (a loop or a shared directory)"},
      {"two types share a directory",
       [](Built* b) {
         // The second root entry, at 16 + 8, gets the target of the first, so MYDATA leads to AB's
         // directory.
         Set32(&b->bytes, b->rsrcOffset + 24 + 4, Get32(b->bytes, b->rsrcOffset + 16 + 4));
       },
       "is reached twice (a loop or a shared directory)"},
      {"type directory offset out of range",
       [](Built* b) { Set32(&b->bytes, b->rsrcOffset + 16 + 4, 0xFFFFFFF0u); },
       "at offset 0x7ffffff0 lies outside the resource section"},
      {"entry count past the section",
       [](Built* b) { Set16(&b->bytes, b->rsrcOffset + 14, 0xFFFF); },
       "image: resource directory resource root has 65537 entries running past the resource section"},
      {"name string out of range",
       [](Built* b) { Set32(&b->bytes, b->rsrcOffset + 16, 0x8000FFF0u); },
       "image: resource name in resource root at offset 0xfff0 lies outside the resource section"},
      {"name string length out of range",
       [](Built* b) {
         uint32_t name = Get32(b->bytes, b->rsrcOffset + 16) & 0x7FFFFFFF;
         // The string starts inside the section, but a length of 65535 units needs 131070 bytes,
         // so the end has to be checked as well as the start.
         Set16(&b->bytes, b->rsrcOffset + name, 0xFFFF);
       },
       "lies outside the resource section"},
      {"type entry points at data",
       [](Built* b) { b->bytes[b->rsrcOffset + 16 + 7] &= 0x7F; },
       "image: resource AB is data, not a directory"},
      {"name entry points at data",
       [](Built* b) { b->bytes[TypeDirectory(*b, 0) + 16 + 7] &= 0x7F; },
       "image: resource AB/Z is data, not a directory"},
      {"language entry points at a directory",
       [](Built* b) {
         uint64_t names = TypeDirectory(*b, 0);
         uint64_t langs = b->rsrcOffset + (Get32(b->bytes, names + 16 + 4) & 0x7FFFFFFF);
         // Byte 7 of an entry is the high byte of its target, so this sets the bit that marks a
         // directory.
         b->bytes[langs + 16 + 7] |= 0x80;
       },
       "image: resource AB/Z/#0 nests deeper than three levels"},
      {"data entry out of range",
       [](Built* b) {
         uint64_t names = TypeDirectory(*b, 0);
         uint64_t langs = b->rsrcOffset + (Get32(b->bytes, names + 16 + 4) & 0x7FFFFFFF);
         Set32(&b->bytes, langs + 16 + 4, 0x7FFFFFFF);
       },
       "image: resource AB/Z/#0: data entry at offset 0x7fffffff lies outside the resource section"},
      {"data outside the file",
       [](Built* b) {
         uint64_t names = TypeDirectory(*b, 0);
         uint64_t langs = b->rsrcOffset + (Get32(b->bytes, names + 16 + 4) & 0x7FFFFFFF);
         // The target of a language entry has no top bit, so it is the data entry's offset without
         // masking.
         uint64_t entry = b->rsrcOffset + Get32(b->bytes, langs + 16 + 4);
         Set32(&b->bytes, entry, 0x7FFF0000);
       },
       "image: resource AB/Z/#0: its 1 bytes at rva 0x7fff0000 are not inside the file"},
      {"data size past its section",
       [](Built* b) {
         uint64_t names = TypeDirectory(*b, 0);
         uint64_t langs = b->rsrcOffset + (Get32(b->bytes, names + 16 + 4) & 0x7FFFFFFF);
         uint64_t entry = b->rsrcOffset + Get32(b->bytes, langs + 16 + 4);
         // The data still starts inside the section, and only its length goes too far. The address
         // in the message depends on the layout, so the expected text stops before it.
         Set32(&b->bytes, entry + 4, 0x10000);
       },
       "image: resource AB/Z/#0: its 65536 bytes at rva"},
  };
  for (const Damage& d : damages) {
    Built built = BuildImage(Rich());
    d.damage(&built);
    std::vector<PeResource> list;
    std::string listError, injectError, findError;
    std::vector<uint8_t> out;
    uint64_t offset;
    uint32_t size;
    EXPECT_FALSE(ListPeResources(built.bytes, &list, &listError)) << d.what;
    EXPECT_FALSE(InjectPackageBytes(built.bytes, "x", 1, &out, &injectError)) << d.what;
    EXPECT_FALSE(FindPackageResource(built.bytes, &offset, &size, &findError)) << d.what;
    EXPECT_NE(injectError.find(d.error), std::string::npos)
        << d.what << ": got \"" << injectError << "\", want \"" << d.error << "\"";
    // Listing, injecting and finding must give one message. For finding, that means the damage is
    // reported before the missing SETUP/101 is.
    EXPECT_EQ(listError, injectError) << d.what;
    EXPECT_EQ(findError, injectError) << d.what;
    EXPECT_TRUE(out.empty()) << d.what;
  }
}

// An empty resource at an address of a section without bytes in the file
// (whose raw pointer then means nothing) is listed as lying in the image.
TEST(PeResources, EmptyDataInASectionWithoutFileBytesLiesInTheImage) {
  Built built = BuildImage(Rich());
  std::vector<uint8_t>& b = built.bytes;
  // Changes only the section header; the file's bytes stay where they are, so the other sections
  // are not disturbed.
  Set32(&b, kTable + 16, 0);           // .text: no bytes in the file,
  Set32(&b, kTable + 20, 0x7FFFF000);  // and a raw pointer past the end
  uint64_t names = TypeDirectory(built, 0);
  uint64_t langs = built.rsrcOffset + (Get32(b, names + 16 + 4) & 0x7FFFFFFF);
  uint64_t entry = built.rsrcOffset + Get32(b, langs + 16 + 4);
  Set32(&b, entry, 0x1000);  // the start of .text
  Set32(&b, entry + 4, 0);
  std::vector<PeResource> list;
  std::string error;
  ASSERT_TRUE(ListPeResources(b, &list, &error)) << error;
  bool seen = false;
  for (const PeResource& r : list) {
    // Holds for the empty resource too: its offset must not be worked out from the raw pointer,
    // which would put it at 0x7FFFF000.
    EXPECT_LE(r.fileOffset + r.size, b.size()) << r.type << "/" << r.name;
    if (r.type == "AB" && r.name == "Z") {
      seen = true;
      EXPECT_EQ(r.size, 0u);
    }
  }
  EXPECT_TRUE(seen);
}

// Every prefix of an image, and every single-byte change in its headers and
// resource tree: never a read outside the input (the sanitizer build
// watches), and every success is a consistent image holding the package.
TEST(PeDamaged, TruncationsAndByteFlipsAreHandled) {
  // The rich tree with small data, so that most bytes are structure.
  Shape shape = Rich();
  // Nine bytes at most. The empty and the one-byte resource keep their sizes, and the odd length
  // leaves padding in the tree.
  for (Res& r : shape.resources) r.data.resize(std::min<size_t>(r.data.size(), 9));
  shape.relocAfter = true;
  shape.overlay = SampleBytes(5, 90, false);
  Built built = BuildImage(shape);
  std::vector<uint8_t> package = SampleBytes(40, 91, false);
  auto attempt = [&](const std::vector<uint8_t>& image) {
    std::vector<PeResource> list;
    std::vector<uint8_t> out;
    std::string error;
    // The result is not checked, as either outcome is allowed for a changed image. The call is
    // made for the reads it does.
    ListPeResources(image, &list, &error);
    if (InjectPackageBytes(image, package.data(), package.size(), &out, &error)) {
      uint64_t offset = 0;
      uint32_t size = 0;
      EXPECT_TRUE(FindPackageResource(out, &offset, &size, &error)) << error;
      EXPECT_EQ(size, package.size());
      // A wrong size or offset is reported without the comparison running past the output.
      if (size == package.size() && offset + size <= out.size()) {
        EXPECT_TRUE(std::equal(package.begin(), package.end(), out.begin() + offset));
      }
    } else {
      // A refusal must begin with the name given to images in memory and say something after it.
      EXPECT_EQ(error.compare(0, 7, "image: "), 0) << error;
      EXPECT_GT(error.size(), 7u);
    }
  };
  size_t successes = 0;
  for (size_t n = 0; n < built.bytes.size(); ++n) {
    std::vector<uint8_t> cut(built.bytes.begin(), built.bytes.begin() + n);
    std::vector<uint8_t> out;
    std::string error;
    successes += InjectPackageBytes(cut, "x", 1, &out, &error);
    attempt(cut);
  }
  // Only the overlay can be cut off and leave a valid image.
  EXPECT_EQ(successes, shape.overlay.size());
  std::vector<size_t> positions;
  // Up to 0x178 + 160 = 0x218: the three headers in use and the empty fourth place, where the
  // injector would put its new header.
  for (size_t i = 0; i < kTable + 4 * 40; ++i) positions.push_back(i);
  for (size_t i = 0; i < built.rsrcSize; ++i) positions.push_back(built.rsrcOffset + i);
  for (size_t at : positions) {
    // The third value flips the top bit, which in the high byte of a tree entry turns a directory
    // into data or an id into a string offset. Where a value equals the byte already there, the
    // image is simply the valid one.
    for (uint8_t value : {uint8_t(0x00), uint8_t(0xFF), uint8_t(built.bytes[at] ^ 0x80)}) {
      std::vector<uint8_t> changed = built.bytes;
      changed[at] = value;
      attempt(changed);
    }
  }
}

// ---------------------------------------------------------------- files

TEST(PeInjectFile, GivesTheSameBytesAsTheMemoryForm) {
  Shape shape = Rich();
  shape.relocAfter = true;
  shape.overlay = SampleBytes(77, 100, false);
  shape.symbolsInOverlay = true;
  Built built = BuildImage(shape);
  // Several copy blocks, and an odd size, for the streamed checksum.
  std::vector<uint8_t> package = SampleBytes((3 << 20) + 12345, 101, false);
  std::string exe = TempPath("stub.exe"), pkg = TempPath("package.bin"), out = TempPath("out.exe");
  ASSERT_TRUE(WriteFileBytes(exe, built.bytes));
  ASSERT_TRUE(WriteFileBytes(pkg, package));
  remove(out.c_str());
  std::string error;
  ASSERT_TRUE(InjectPackageFile(exe, pkg, out, &error)) << error;
  std::vector<uint8_t> written = FileBytes(out);
  EXPECT_TRUE(written == Inject(built.bytes, package)) << "file and memory forms differ";
  // The output is written under a .tmp name first, and that file must be gone after a success.
  EXPECT_FALSE(Exists(out + ".tmp"));
  ExpectConsistent(written);
  // Again over the result itself, replacing it.
  ASSERT_TRUE(WriteFileBytes(pkg, std::vector<uint8_t>{1, 2, 3}));
  // Input and output are the same path, so the executable must not be overwritten while it is
  // still being read.
  ASSERT_TRUE(InjectPackageFile(out, pkg, out, &error)) << error;
  // The expected bytes come from the copy read earlier, since the file itself has been replaced by
  // now.
  EXPECT_TRUE(FileBytes(out) == Inject(written, {1, 2, 3}));
  remove(exe.c_str());
  remove(pkg.c_str());
  remove(out.c_str());
}

TEST(PeInjectFile, FailuresNameTheFileAndLeaveNoOutput) {
  std::string exe = TempPath("stub.exe"), pkg = TempPath("package.bin"), out = TempPath("out.exe");
  std::vector<uint8_t> bad = BuildImage(Rich()).bytes;
  Set16(&bad, kCoff, 0x8664);
  ASSERT_TRUE(WriteFileBytes(exe, bad));
  ASSERT_TRUE(WriteFileBytes(pkg, std::vector<uint8_t>{1, 2, 3}));
  remove(out.c_str());
  std::string error;
  EXPECT_FALSE(InjectPackageFile(exe, pkg, out, &error));
  // The file form names the path where the memory form says "image", with the same text after it.
  EXPECT_EQ(error, exe + ": not a PE32 executable (machine 0x8664)");
  EXPECT_FALSE(Exists(out));
  EXPECT_FALSE(Exists(out + ".tmp"));

  ASSERT_TRUE(WriteFileBytes(exe, BuildImage(Rich()).bytes));
  std::string missing = TempPath("missing.bin");
  EXPECT_FALSE(InjectPackageFile(exe, missing, out, &error));
  // Only the start is compared, as the text in the brackets depends on the system.
  EXPECT_EQ(error.find(missing + ": cannot open ("), 0u) << error;
  EXPECT_FALSE(InjectPackageFile(missing, pkg, out, &error));
  EXPECT_EQ(error.find(missing + ": cannot open ("), 0u) << error;
  // The folders in this path do not exist, and the call is not expected to create them. The
  // message names the .tmp file because that is the one it tries to create.
  std::string noDir = TempPath("no/such/dir/out.exe");
  EXPECT_FALSE(InjectPackageFile(exe, pkg, noDir, &error));
  EXPECT_EQ(error.find(noDir + ".tmp: cannot create ("), 0u) << error;
  EXPECT_FALSE(Exists(out));
  remove(exe.c_str());
  remove(pkg.c_str());
}

}  // namespace
