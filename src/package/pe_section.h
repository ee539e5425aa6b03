// The resource section that the injector writes; internal to src/package.
#ifndef NEP_PACKAGE_PE_SECTION_H
#define NEP_PACKAGE_PE_SECTION_H

#include <stdint.h>

#include <vector>

#include "package/pe_image.h"
#include "package/pe_resource_tree.h"

namespace nep_pe {

// Lays out and writes the resource section for `tree` at `sectionRva`,
// all but the package's bytes, in this order:
//   directory tables (root, then every type's, then every name's),
//   data entries (16 bytes each),
//   name strings (length, then UTF-16 units),
//   each kept resource's bytes, then the package's place (the end of the
//   prefix); every data block starts 8-byte aligned.
// `prefix` receives the section up to the package's place; false when the
// section would not fit 32-bit sizes and addresses.
bool BuildResourceSection(const ImageBytes& image, const ResTree& tree, uint32_t sectionRva,
                          uint64_t packageSize, std::vector<uint8_t>* prefix);

}  // namespace nep_pe

#endif
