#include "pack/ansi_text.h"

#include <errno.h>
#include <iconv.h>
#include <locale.h>
#include <stdint.h>
#include <wctype.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <utility>

namespace {

// One iconv conversion, closed with its owner.
class Converter {
 public:
  Converter(const std::string& to, const std::string& from)
      : cd_(iconv_open(to.c_str(), from.c_str())) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of `in` (and flushes what the conversion holds back, as
  // CP1255 and CP1258 do with a letter that a mark may follow). false at
  // the first input it cannot take; `*used` tells how many bytes it took.
  bool run(const std::string& in, std::string* out, size_t* used) {
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);  // the initial state
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    bool ok = true;
    while (left > 0) {
      char buffer[256];
      char* dst = buffer;
      size_t room = sizeof buffer;
      size_t result = iconv(cd_, &src, &left, &dst, &room);
      out->append(buffer, size_t(dst - buffer));
      if (result == size_t(-1) && errno != E2BIG) {
        ok = false;
        break;
      }
    }
    char buffer[64];
    char* dst = buffer;
    size_t room = sizeof buffer;
    iconv(cd_, nullptr, nullptr, &dst, &room);
    out->append(buffer, size_t(dst - buffer));
    *used = in.size() - left;
    return ok;
  }

 private:
  iconv_t cd_;
};

std::string IconvName(int codePage) { return "CP" + std::to_string(codePage); }

// The conversions of each code page, opened once and kept for the run
// (opening one costs more than converting a name). Not for threads:
// nep-pack converts its texts on one thread.
Converter& ConverterFor(int codePage, bool intoCodePage) {
  static std::map<std::pair<int, bool>, std::unique_ptr<Converter>> open;
  std::unique_ptr<Converter>& slot = open[{codePage, intoCodePage}];
  if (!slot) {
    slot.reset(intoCodePage ? new Converter(IconvName(codePage), "UTF-8")
                            : new Converter("UTF-8", IconvName(codePage)));
  }
  return *slot;
}

// The length of the UTF-8 sequence that starts with `lead`, or 0.
size_t SequenceLength(uint8_t lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
}

void AppendUtf8(uint32_t cp, std::string* out) {
  if (cp < 0x80) {
    out->push_back(char(cp));
  } else if (cp < 0x800) {
    out->push_back(char(0xC0 | (cp >> 6)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out->push_back(char(0xE0 | (cp >> 12)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  } else {
    out->push_back(char(0xF0 | (cp >> 18)));
    out->push_back(char(0x80 | ((cp >> 12) & 0x3F)));
    out->push_back(char(0x80 | ((cp >> 6) & 0x3F)));
    out->push_back(char(0x80 | (cp & 0x3F)));
  }
}

// The code points of UTF-8 text that the converter made (valid by then).
std::u32string CodePoints(const std::string& utf8) {
  std::u32string out;
  for (size_t i = 0; i < utf8.size();) {
    uint8_t lead = uint8_t(utf8[i]);
    size_t length = SequenceLength(lead);
    if (length == 0 || i + length > utf8.size()) {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    uint32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) cp = (cp << 6) | (uint8_t(utf8[i + k]) & 0x3F);
    out.push_back(cp);
    i += length;
  }
  return out;
}

// The length of the well-formed UTF-8 character at `text` (of `left`
// bytes): no overlong form, no surrogate, nothing above U+10FFFF; 0 when
// it is none.
size_t WellFormedLength(const uint8_t* text, size_t left) {
  size_t length = SequenceLength(text[0]);
  if (length == 0 || length > left) return 0;
  uint32_t cp = length == 1 ? text[0] : text[0] & (0x7F >> length);
  for (size_t k = 1; k < length; ++k) {
    if ((text[k] & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (text[k] & 0x3F);
  }
  static const uint32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return length;
}

// UTF-8 as the package's code page: the text itself, once it is known to
// be well formed and free of control characters.
bool CheckUtf8Text(const std::string& text, std::string* ansi, std::string* bad) {
  const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
  for (size_t i = 0; i < text.size();) {
    size_t length = WellFormedLength(bytes + i, text.size() - i);
    if (length == 0) {
      *bad = "a malformed UTF-8 byte";
      return false;
    }
    if ((bytes[i] < 0x20 && bytes[i] != '\t') || bytes[i] == 0x7F) {
      *bad = "a control character";
      return false;
    }
    i += length;
  }
  *ansi = text;
  return true;
}

// Package bytes read as UTF-8: each malformed byte becomes U+FFFD.
std::string ReadUtf8Text(const std::string& bytes) {
  std::string out;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(bytes.data());
  for (size_t i = 0; i < bytes.size();) {
    size_t length = WellFormedLength(p + i, bytes.size() - i);
    if (length == 0) {
      AppendUtf8(0xFFFD, &out);
      ++i;
    } else {
      out.append(bytes, i, length);
      i += length;
    }
  }
  return out;
}

}  // namespace

bool Utf8ToAnsi(const std::string& text, std::string* ansi, std::string* bad, int codePage) {
  ansi->clear();
  if (codePage == kUtf8CodePage) return CheckUtf8Text(text, ansi, bad);
  if (!IsPackageCodePage(codePage) || !ConverterFor(codePage, true).ok()) {
    *bad = "text for a code page nep-pack cannot convert to";
    return false;
  }
  // Character by character, so that the one it cannot take is named.
  for (size_t i = 0; i < text.size();) {
    uint8_t lead = uint8_t(text[i]);
    size_t length = SequenceLength(lead);
    if (length == 0 || i + length > text.size()) {
      *bad = "a malformed UTF-8 byte";
      return false;
    }
    std::string character = text.substr(i, length);
    if ((lead < 0x20 && lead != '\t') || lead == 0x7F) {
      *bad = "a control character";
      return false;
    }
    std::string converted;
    size_t used = 0;
    if (!ConverterFor(codePage, true).run(character, &converted, &used) || converted.empty()) {
      bool malformed = CodePoints(character).size() != 1 || CodePoints(character)[0] == 0xFFFD;
      *bad = malformed ? "a malformed UTF-8 byte" : "\"" + character + "\"";
      return false;
    }
    *ansi += converted;
    i += length;
  }
  return true;
}

namespace {

// The UTF-8 of each byte of a single-byte code page (U+FFFD where it
// defines none), made once.
const std::array<std::string, 256>& ByteTable(int codePage) {
  static std::map<int, std::array<std::string, 256>> tables;
  auto found = tables.find(codePage);
  if (found != tables.end()) return found->second;
  std::array<std::string, 256>& table = tables[codePage];
  Converter& from = ConverterFor(codePage, false);
  for (int b = 0; b < 256; ++b) {
    size_t used = 0;
    if (!from.ok() || !from.run(std::string(1, char(b)), &table[b], &used) || table[b].empty()) {
      table[b].clear();
      AppendUtf8(0xFFFD, &table[b]);
    }
  }
  return table;
}

}  // namespace

std::string AnsiToUtf8(const std::string& ansi, int codePage) {
  if (!IsPackageCodePage(codePage)) codePage = kDefaultCodePage;
  if (codePage == kUtf8CodePage) return ReadUtf8Text(ansi);
  std::string out;
  if (!IsDoubleByteCodePage(codePage)) {
    const std::array<std::string, 256>& table = ByteTable(codePage);
    for (char c : ansi) out += table[uint8_t(c)];
    return out;
  }
  Converter& from = ConverterFor(codePage, false);
  size_t i = 0;
  while (i < ansi.size()) {
    // A double-byte character is taken whole, anything else byte by byte,
    // so that a byte the code page leaves undefined costs one U+FFFD.
    size_t length = IsLeadByte(codePage, uint8_t(ansi[i])) && i + 1 < ansi.size() ? 2 : 1;
    std::string converted;
    size_t used = 0;
    if (from.ok() && from.run(ansi.substr(i, length), &converted, &used) && !converted.empty()) {
      out += converted;
      i += length;
    } else {
      AppendUtf8(0xFFFD, &out);
      i += 1;  // a lead byte without a fitting trail byte: the next byte is read anew
    }
  }
  return out;
}

std::string FoldAnsiCase(const std::string& ansi, int codePage) {
  static locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  std::string key;
  for (char32_t cp : CodePoints(AnsiToUtf8(ansi, codePage))) {
    uint32_t upper = cp;
    if (cp >= 'a' && cp <= 'z') {
      upper = cp - 32;
    } else if (cp >= 0x80 && utf8) {
      upper = uint32_t(towupper_l(wint_t(cp), utf8));
    }
    AppendUtf8(upper, &key);
  }
  return key;
}

std::string CodePageName(int codePage) {
  static const struct {
    int codePage;
    const char* name;
  } kNames[] = {
      {874, "Windows-874 (Thai)"},
      {932, "Windows-932 (Japanese, Shift JIS)"},
      {936, "Windows-936 (Simplified Chinese, GBK)"},
      {949, "Windows-949 (Korean)"},
      {950, "Windows-950 (Traditional Chinese, Big5)"},
      {1250, "Windows-1250 (Central European)"},
      {1251, "Windows-1251 (Cyrillic)"},
      {1252, "Windows-1252 (Western)"},
      {1253, "Windows-1253 (Greek)"},
      {1254, "Windows-1254 (Turkish)"},
      {1255, "Windows-1255 (Hebrew)"},
      {1256, "Windows-1256 (Arabic)"},
      {1257, "Windows-1257 (Baltic)"},
      {1258, "Windows-1258 (Vietnamese)"},
      {kUtf8CodePage, "UTF-8"},
  };
  for (const auto& n : kNames) {
    if (n.codePage == codePage) return n.name;
  }
  return "code page " + std::to_string(codePage);
}
