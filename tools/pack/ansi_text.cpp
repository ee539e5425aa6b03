#include "pack/ansi_text.h"

#include <stdint.h>

namespace {

// Code points of bytes 0x80..0x9F; 0 where the code page defines none.
const uint16_t kHighControls[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

int AnsiByteFor(uint32_t cp) {
  if (cp >= 0x20 && cp < 0x7F) return int(cp);
  if (cp == '\t') return '\t';
  if (cp >= 0xA0 && cp <= 0xFF) return int(cp);
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] && kHighControls[i] == cp) return 0x80 + i;
  }
  return -1;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool Utf8ToAnsi(const std::string& text, std::string* ansi, std::string* bad) {
  ansi->clear();
  size_t i = 0;
  while (i < text.size()) {
    uint8_t lead = uint8_t(text[i]);
    size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3
                  : (lead >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) {
      *bad = "a malformed UTF-8 byte";
      return false;
    }
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (uint8_t(text[i + k]) & 0x3F);
    int byte = AnsiByteFor(cp);
    if (byte < 0) {
      *bad = cp < 0x20 || cp == 0x7F ? "a control character" : "\"" + text.substr(i, length) + "\"";
      return false;
    }
    ansi->push_back(char(byte));
    i += length;
  }
  return true;
}

std::string AnsiToUtf8(const std::string& ansi) {
  std::string out;
  for (char c : ansi) {
    uint8_t b = uint8_t(c);
    uint32_t cp = b;
    if (b >= 0x80 && b < 0xA0) cp = kHighControls[b - 0x80] ? kHighControls[b - 0x80] : 0xFFFD;
    AppendUtf8(cp, &out);
  }
  return out;
}

std::string FoldAnsiCase(const std::string& ansi) {
  std::string out = ansi;
  for (char& c : out) {
    uint8_t b = uint8_t(c);
    if (b >= 'a' && b <= 'z') c = char(b - 32);
    else if (b >= 0xE0 && b <= 0xFE && b != 0xF7) c = char(b - 32);
    else if (b == 0x9A || b == 0x9C || b == 0x9E) c = char(b - 16);
    else if (b == 0xFF) c = char(0x9F);
  }
  return out;
}
