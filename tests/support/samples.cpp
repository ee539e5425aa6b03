/*
 * Builds test input: bitmaps, pseudo-random bytes, names and packages. A package goes through
 * PackageWriter to a file on disk, is read back into bytes_ and opened from there; a step that
 * fails sets error and leaves archive null. The bitmaps and bytes depend only on their arguments,
 * so a test gets the same data on each run.
 */
#include "support/samples.h"

#include <string.h>

#include "package/le_vector.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "support/files.h"

namespace nep_test {

namespace {


}  // namespace

std::vector<uint8_t> MakeDib(int width, int height, int depth, uint32_t clrUsed,
                             uint32_t tableEntries) {
  // Rows are padded to a multiple of 4 bytes: 9 pixels of 4 bits are 36 bits, (36 + 31) / 32 = 2
  // units of 32 bits, so 8 bytes.
  size_t stride = ((static_cast<size_t>(width) * depth + 31) / 32) * 4;
  size_t rows = height < 0 ? -height : height;
  // The bytes start as zero, which the unset header fields, the row padding and the |= of packed
  // pixels rely on.
  std::vector<uint8_t> dib(40 + 4 * tableEntries + stride * rows);
  Put32(&dib, 0, 40);
  Put32(&dib, 4, static_cast<uint32_t>(width));
  Put32(&dib, 8, static_cast<uint32_t>(height));
  dib[12] = 1;
  dib[14] = static_cast<uint8_t>(depth);
  // Kept apart from tableEntries, so that the header can state another count than the table holds.
  Put32(&dib, 32, clrUsed);
  for (uint32_t i = 0; i < tableEntries; ++i) {
    uint8_t* quad = &dib[40 + 4 * i];
    quad[0] = static_cast<uint8_t>(7 * i);   // blue
    quad[1] = static_cast<uint8_t>(255 - i); // green
    quad[2] = static_cast<uint8_t>(i);       // red
  }
  uint8_t* bits = dib.data() + 40 + 4 * tableEntries;
  for (size_t y = 0; y < rows; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t value = static_cast<uint32_t>(x + 3 * y);
      size_t bit = static_cast<size_t>(x) * depth;
      uint8_t* row = bits + y * stride;
      if (depth >= 8) {
        for (int b = 0; b < depth / 8; ++b) row[bit / 8 + b] = static_cast<uint8_t>(value >> (8 * b));
      } else {
        uint32_t mask = (1u << depth) - 1;
        // The leftmost pixel takes the highest bits: at depth 4, x = 0 shifts by 4 and x = 1 by 0.
        int shift = 8 - depth - static_cast<int>(bit % 8);
        row[bit / 8] |= static_cast<uint8_t>((value & mask) << shift);
      }
    }
  }
  return dib;
}

MemoryPackage::MemoryPackage(const std::string& path,
                             const std::function<bool(PackageWriter&)>& fill) {
  PackageWriter writer;
  if (!writer.create(path, "test") || !fill(writer) || !writer.finish()) {
    error = "package: " + writer.error();
    return;
  }
  if (!ReadFileBytes(path, &bytes_)) {
    error = "cannot read " + path;
    return;
  }
  archive = PackageArchive::openMemory(bytes_.data(), static_cast<uint32_t>(bytes_.size()));
  if (!archive) error = "package does not open";
}

MemoryPackage::~MemoryPackage() { PackageArchive::Destroy(archive); }

// Needs the archive still held, so it must come before release(). XOR with a nonzero value changes
// each byte it touches, and a second call would restore them.
void MemoryPackage::damageEntry(int index) {
  const DirectoryRecord& record = archive->records[index];
  size_t start = archive->dataBase + record.dataOffset;
  for (size_t i = 0; i < record.packedSize && start + i < bytes_.size(); ++i) {
    bytes_[start + i] ^= 0x5A;
  }
}

PackageArchive* MemoryPackage::release() {
  PackageArchive* out = archive;
  // Null here keeps the destructor from destroying an archive that now has another owner.
  archive = nullptr;
  return out;
}

const std::vector<std::string>& AwkwardNames() {
  static const std::vector<std::string> names = {
      " leading blank.txt",
      "inner  blanks .txt",
      "a..b.txt",
      ".profile",
      "...and more.txt",
      "caf\xE9 men\xFC \xC6\xD8\xC5.txt",
      "COM0",
      "COM10.txt",
      "LPT0.log",
      "COM\xB4.txt",  // an acute accent, no superscript
      "\xB9\xB2\xB3.txt",
      "console.txt",
      "conin.txt",
      "auxiliary.txt",
      "nul-ish.txt",
      "PRN2.txt",
      "semi;colon,comma.txt",
      "brackets[1]{2}(3).txt",
      "percent%20hash#amp&.txt",
      "equals=plus+tilde~1.txt",
      "quote'backtick`caret^.txt",
      "dollar$at@exclaim!.txt",
      "no extension",
      "deep\\deeper\\deepest\\file.txt",
      "dotted.folder.name\\.hidden",
      "com1x\\lpt1x\\con_file",
      std::string(120, 'n') + ".txt",
  };
  return names;
}

std::vector<uint8_t> SampleBytes(size_t size, uint32_t seed, bool compressible) {
  static const char* const kWords[] = {"install ", "package ", "chunk ", "nep ",
                                       "directory\n", "file ", "zlib ", "record "};
  std::vector<uint8_t> out;
  out.reserve(size);
  // The + 1 starts seed 0 at 1; a zero state would stay zero through the shifts and XORs.
  uint32_t state = seed * 2654435761u + 1;
  while (out.size() < size) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    if (compressible) {
      // The last word is cut where size is reached.
      for (const char* c = kWords[state % 8]; *c && out.size() < size; ++c) out.push_back(uint8_t(*c));
    } else {
      out.push_back(uint8_t(state >> 11));
    }
  }
  return out;
}

std::string SampleText(size_t size, uint32_t seed, bool compressible) {
  std::vector<uint8_t> bytes = SampleBytes(size, seed, compressible);
  return std::string(bytes.begin(), bytes.end());
}

}  // namespace nep_test
