#include "package/code_pages.h"

#include <string.h>

bool IsPackageCodePage(int codePage) {
  return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
         codePage == 950 || (codePage >= 1250 && codePage <= 1258) || codePage == kUtf8CodePage;
}

bool IsUtf8CodePageText(const char* text) { return strcmp(text, "65001") == 0; }

bool IsDoubleByteCodePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

namespace {

// Lead bytes of the double-byte code pages, as Windows defines them: 81 to
// 9F and E0 to FC in Shift JIS (932), 81 to FE in GBK (936), Unified
// Hangul Code (949) and Big5 (950).
bool ShiftJisLead(unsigned char byte) {
  return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC);
}

bool WideLead(unsigned char byte) { return byte >= 0x81 && byte <= 0xFE; }

}  // namespace

LeadByteTest LeadByteTestOf(int codePage) {
  if (codePage == 932) return ShiftJisLead;
  if (codePage == 936 || codePage == 949 || codePage == 950) return WideLead;
  return nullptr;
}

bool IsLeadByte(int codePage, uint8_t byte) {
  LeadByteTest test = LeadByteTestOf(codePage);
  return test && test(byte);
}

int32_t FindTrailBackslash(int codePage, const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (!IsLeadByte(codePage, static_cast<uint8_t>(text[i]))) continue;
    if (i + 1 < length && text[i + 1] == '\\') return static_cast<int32_t>(i + 1);
    ++i;  // the trail byte is part of this character
  }
  return -1;
}
