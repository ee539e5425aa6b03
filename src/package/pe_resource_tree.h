// The resource tree of a PE32 image (type, name, language): read from the
// image, edited, and given the package's leaf; internal to src/package.
#ifndef NEP_PACKAGE_PE_RESOURCE_TREE_H
#define NEP_PACKAGE_PE_RESOURCE_TREE_H

#include <string>
#include <vector>

#include "package/pe_image.h"
#include "package/pe_resources.h"

namespace nep_pe {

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

// True when the image has a resource data directory that points anywhere.
bool HasResources(const PeLayout& pe);

// The headers, then the tree at the resource data directory (none: an
// empty tree). Offsets inside the tree count from its root and must stay
// in the file-backed part of the root's section; leaf data may lie in any
// section. Each directory may be reached once (no loops, no sharing).
bool ReadTree(const ImageBytes& image, const Report& report, PeLayout* pe, ResTree* tree);

// Type "SETUP", the package's.
bool IsPackageType(const ResName& name);

// The first leaf of SETUP/101, or none.
const Leaf* FindPackageLeaf(const ResTree& tree);

// Puts the package leaf in: replaces the leaves of an existing SETUP/101
// with one in the first one's language and code page, else adds a neutral
// one.
void AddPackageLeaf(ResTree* tree, uint32_t size);

// Applies the edits of InjectPackage...WithEdits to the tree read from the
// image; new leaves point at the edits' bytes, which outlive the build.
bool ApplyEdits(ResTree* tree, const std::vector<PeResourceEdit>& edits, const Report& report);

// Sorts every directory the way the loader searches it: named entries by
// their UTF-16 units, then ids in ascending order.
void SortTree(ResTree* tree);

}  // namespace nep_pe

#endif
