#include "support/pe_image.h"

#include <string.h>

#include "package/le_vector.h"

namespace nep_test {

namespace {


}  // namespace

std::vector<uint8_t> MinimalPeImage(bool withCertificate) {
  std::vector<uint8_t> b(0x400, 0);
  b[0] = 'M', b[1] = 'Z';
  Put32(&b, 0x3C, 0x40);
  memcpy(&b[0x40], "PE\0\0", 4);
  size_t coff = 0x44, opt = coff + 20;
  Put16(&b, coff, 0x14C);          // i386
  Put16(&b, coff + 2, 1);          // one section
  Put32(&b, coff + 4, 0x5F5E1000); // a link time
  Put16(&b, coff + 16, 224);
  Put16(&b, coff + 18, 0x0102);    // executable, 32-bit
  Put16(&b, opt, 0x10B);
  Put32(&b, opt + 16, 0x1000);     // entry point
  Put32(&b, opt + 28, 0x400000);   // image base
  Put32(&b, opt + 32, 0x1000);     // section alignment
  Put32(&b, opt + 36, 0x200);      // file alignment
  Put16(&b, opt + 40, 4);          // OS version
  Put16(&b, opt + 48, 4);          // subsystem version
  Put32(&b, opt + 56, 0x2000);     // size of image
  Put32(&b, opt + 60, 0x200);      // size of headers
  Put16(&b, opt + 68, 2);          // GUI
  Put32(&b, opt + 72, 0x100000);   // stack and heap, reserved and committed
  Put32(&b, opt + 76, 0x1000);
  Put32(&b, opt + 80, 0x100000);
  Put32(&b, opt + 84, 0x1000);
  Put32(&b, opt + 92, 16);         // data directories
  size_t sec = opt + 224;
  memcpy(&b[sec], ".text", 5);
  Put32(&b, sec + 8, 0x200);
  Put32(&b, sec + 12, 0x1000);
  Put32(&b, sec + 16, 0x200);
  Put32(&b, sec + 20, 0x200);
  Put32(&b, sec + 36, 0x60000020);
  b[0x200] = 0xC3;  // ret
  if (withCertificate) {
    size_t at = b.size();
    b.resize(at + 24, 0);
    Put32(&b, at, 24);       // WIN_CERTIFICATE: length, revision 2.0, PKCS#7
    Put16(&b, at + 4, 0x200);
    Put16(&b, at + 6, 2);
    Put32(&b, opt + 96 + 8 * 4, uint32_t(at));
    Put32(&b, opt + 96 + 8 * 4 + 4, 24);
  }
  return b;
}

}  // namespace nep_test
