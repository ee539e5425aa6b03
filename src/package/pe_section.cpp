/*
 * Turns a resource tree into the bytes of a PE resource section, up to the point where the package
 * begins. The constructor flattens the tree into a list of directories and a list of leaves that
 * refer to each other by index. The build step first gives every piece its offset and only then
 * writes, because directory entries point forward to tables, strings and data entries placed
 * later. The package's own bytes are not written here: its size alone goes into its data entry,
 * and its data belongs directly after the returned prefix.
 */
#include "package/pe_section.h"

namespace nep_pe {

namespace {

// The flat lists keep pointers into the tree, so the tree must outlive the builder and stay
// unmodified.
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
      // A 16-byte header plus 8 bytes per entry: a root with 3 entries takes 40 bytes, so the next
      // directory starts at 40.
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
        // A 16-bit length, then the 16-bit units without a terminator: "SETUP" takes 12 bytes.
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
    // Summed in 64 bits and checked before *prefix is touched; the 32-bit casts below rely on it.
    if (uint64_t(sectionRva) + packageAt + packageSize > kMax32) return false;
    for (FlatLeaf& l : leaves_) {
      if (l.leaf->isPackage) l.dataOffset = packageAt;
    }

    // The zero fill also supplies the padding between aligned pieces.
    prefix->assign(packageAt, 0);
    uint8_t* out = prefix->data();
    for (const FlatDir& d : dirs_) writeDirectory(out, d);
    for (const FlatLeaf& l : leaves_) {
      uint8_t* e = out + l.entryOffset;
      // Data entries hold image addresses, unlike the section-relative offsets in directories:
      // section 0x5000 and offset 0x98 give 0x5098.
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
      // The size before the push is the index the type's directory is about to get.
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
    // With 2 types holding 3 names in all, the root is 0, the types 1 and 2, and the names 3 to 5,
    // so this starts at 3.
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
        // The high bit tells a string offset from an integer id; in the second field it tells a
        // subdirectory from a data entry.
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

}  // namespace

bool BuildResourceSection(const ImageBytes& image, const ResTree& tree, uint32_t sectionRva,
                          uint64_t packageSize, std::vector<uint8_t>* prefix) {
  return SectionBuilder(image, tree).build(sectionRva, packageSize, prefix);
}

}  // namespace nep_pe
