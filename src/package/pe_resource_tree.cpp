#include "package/pe_resource_tree.h"

#include <algorithm>
#include <set>

namespace nep_pe {

namespace {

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

}  // namespace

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

}  // namespace nep_pe
