#include "package/code_pages.h"

namespace {

struct LeadRange {
  int codePage;
  uint8_t first, last;
};

// Lead bytes of the double-byte code pages, as Windows defines them.
const LeadRange kLeadRanges[] = {
    {932, 0x81, 0x9F}, {932, 0xE0, 0xFC},  // Shift JIS
    {936, 0x81, 0xFE},                     // GBK
    {949, 0x81, 0xFE},                     // Unified Hangul Code
    {950, 0x81, 0xFE},                     // Big5
};

}  // namespace

bool IsPackageCodePage(int codePage) {
  return codePage == 874 || codePage == 932 || codePage == 936 || codePage == 949 ||
         codePage == 950 || (codePage >= 1250 && codePage <= 1258);
}

bool IsDoubleByteCodePage(int codePage) {
  return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950;
}

bool IsLeadByte(int codePage, uint8_t byte) {
  for (const LeadRange& r : kLeadRanges) {
    if (r.codePage == codePage && byte >= r.first && byte <= r.last) return true;
  }
  return false;
}

int32_t FindTrailBackslash(int codePage, const char* text, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    if (!IsLeadByte(codePage, static_cast<uint8_t>(text[i]))) continue;
    if (i + 1 < length && text[i + 1] == '\\') return static_cast<int32_t>(i + 1);
    ++i;  // the trail byte is part of this character
  }
  return -1;
}
