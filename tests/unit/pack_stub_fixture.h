// Fixtures shared by the nep-pack tests: the smallest PE32 stub that the
// package injector accepts, and nep-pack run in process with its output
// captured.
#ifndef NEP_TESTS_UNIT_PACK_STUB_FIXTURE_H
#define NEP_TESTS_UNIT_PACK_STUB_FIXTURE_H

#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "pack/cli.h"

inline void Put32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = uint8_t(v >> (8 * i));
}
inline void Put16(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  (*b)[at] = uint8_t(v);
  (*b)[at + 1] = uint8_t(v >> 8);
}
inline uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
         uint32_t(b[at + 3]) << 24;
}

// The smallest PE32 stub the injector accepts: headers, one code section,
// a link time, and optionally a certificate table at its end.
//   0x00  "MZ", e_lfanew 0x40 at 0x3C
//   0x40  "PE\0\0", COFF header (20 bytes), optional header (224 bytes)
//   0x138 one section header ".text"; the rest of the headers is free
//   0x200 the section's 512 bytes
inline std::vector<uint8_t> FakeStub(bool signed_) {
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
  Put32(&b, opt + 72, 0x100000);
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
  if (signed_) {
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

struct PackRun {
  int code = -1;
  std::string out, err;
};

inline std::string SlurpAndClose(FILE* f) {
  std::string text;
  rewind(f);
  char block[4096];
  size_t got;
  while ((got = fread(block, 1, sizeof(block), f)) > 0) text.append(block, got);
  fclose(f);
  return text;
}

// Runs nep-pack with `args`, stdout and stderr captured.
inline PackRun Pack(const std::vector<std::string>& args) {
  PackEnvironment env;
  env.out = tmpfile();
  env.err = tmpfile();
  PackRun run;
  run.code = RunPackCommand(args, env);
  run.out = SlurpAndClose(env.out);
  run.err = SlurpAndClose(env.err);
  return run;
}

#endif
