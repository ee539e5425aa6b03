// The smallest PE32 image that the package injector takes, written field
// by field, for tests that need a stub without building one. Portable.
#ifndef NEP_TESTS_SUPPORT_PE_IMAGE_H
#define NEP_TESTS_SUPPORT_PE_IMAGE_H

#include <stdint.h>

#include <vector>

namespace nep_test {

// Headers, one code section, a link time and, when `withCertificate`, a
// certificate table at the end of the file:
//   0x00  "MZ", e_lfanew 0x40 at 0x3C
//   0x40  "PE\0\0", COFF header (20 bytes), optional header (224 bytes)
//   0x138 one section header ".text"; the rest of the headers is free
//   0x200 the section's 512 bytes (a "ret" first)
//   0x400 with a certificate: one WIN_CERTIFICATE of 24 bytes
std::vector<uint8_t> MinimalPeImage(bool withCertificate);

}  // namespace nep_test

#endif
