// Package texts in every code page a package may name, as nep-pack reads
// them back (inspect, extract) and writes them: the bytes of a hostile
// package to UTF-8, case folding, the backslash-trail rule, and the way
// back. Input: one byte choosing the code page, then the text's bytes.
#include <string>

#include "fuzz_support.h"
#include "pack/ansi_text.h"
#include "package/code_pages.h"
#include "package/text_room.h"

namespace {

const int kCodePages[] = {874,  932,  936,  949,  950,  1250, 1251, 1252,
                          1253, 1254, 1255, 1256, 1257, 1258, 65001};

// Well-formed UTF-8 of code points up to U+10FFFF, no surrogates, no
// overlong forms.
bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    uint8_t b = uint8_t(s[i]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    uint32_t cp = n == 1 ? b : b & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      if ((uint8_t(s[i + k]) & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3F);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < least[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += n;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  int codePage = kCodePages[data[0] % (sizeof kCodePages / sizeof kCodePages[0])];
  std::string bytes(reinterpret_cast<const char*>(data + 1), size - 1);

  std::string utf8 = AnsiToUtf8(bytes, codePage);
  FUZZ_CHECK(ValidUtf8(utf8));
  FUZZ_CHECK(ValidUtf8(FoldAnsiCase(bytes, codePage)));
  // Every byte a text holds is counted, none read past its end.
  FUZZ_CHECK(EstimatedTextWidth(utf8.c_str()) >= (utf8.c_str()[0] != 0 ? 1 : 0));

  // A backslash found inside a character is a trail byte after a lead byte.
  int32_t at = FindTrailBackslash(codePage, bytes.data(), uint32_t(bytes.size()));
  FUZZ_CHECK(at == -1 || (at >= 1 && bytes[size_t(at)] == '\\' &&
                          IsLeadByte(codePage, uint8_t(bytes[size_t(at) - 1]))));
  FUZZ_CHECK(IsDoubleByteCodePage(codePage) || at == -1);

  // What converts into the code page comes back as it was (a character
  // with two byte forms takes one of them, which reads back the same).
  std::string ansi, bad;
  if (Utf8ToAnsi(utf8, &ansi, &bad, codePage)) {
    FUZZ_CHECK(AnsiToUtf8(ansi, codePage) == utf8);
  } else {
    FUZZ_CHECK(!bad.empty());
  }
  // Arbitrary input bytes taken as UTF-8: refused, or converted and back.
  // 1255 and 1258 store a character without a byte of its own as its
  // letter and combining marks (U+01FD as E6 EC, æ and U+0301): that reads
  // back decomposed, and converts into the same bytes again.
  if (Utf8ToAnsi(bytes, &ansi, &bad, codePage)) {
    std::string back = AnsiToUtf8(ansi, codePage);
    if (codePage == 1255 || codePage == 1258) {
      std::string again;
      FUZZ_CHECK(Utf8ToAnsi(back, &again, &bad, codePage) && again == ansi);
    } else {
      FUZZ_CHECK(back == bytes);
    }
  }
  return 0;
}
