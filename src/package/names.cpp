#include "package/names.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>


LeadByteTest nameLeadBytes = nullptr;

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// A digit that makes COM and LPT a device: 1 to 9, and the superscript
// 1, 2 and 3 of Windows-1252.
bool IsDeviceDigit(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (c >= '1' && c <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

// The level's name before its first dot, trailing blanks dropped, is a
// device: the system opens the device instead of a file of that name.
bool IsDeviceName(const char* level, size_t length) {
  // The last two take a digit after them.
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$",
                                         "COM", "LPT"};
  size_t base = 0;
  while (base < length && level[base] != '.') ++base;
  while (base > 0 && level[base - 1] == ' ') --base;
  for (int i = 0; i < 8; ++i) {
    size_t n = i < 6 ? base : base - 1;
    if ((i < 6 || (base == 4 && IsDeviceDigit(level[3]))) && SameLetters(level, n, kDevices[i])) {
      return true;
    }
  }
  return false;
}

bool IsForbidden(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || strchr("<>\"|?*", c) != nullptr;
}

// One level of `length` bytes (not 0); a link name has ".lnk" after it, so
// it may end in a dot or a blank. `bytewise`: the level is a piece of a
// name that the installer splits at every backslash byte, so a character
// whose second byte is one cannot stand in it.
NameFault LevelFault(const char* level, size_t length, LeadByteTest isLead, bool linkName,
                     bool bytewise) {
  bool onlyDots = true;
  for (size_t i = 0; i < length; ++i) {
    char ch = level[i];
    if (isLead && isLead(static_cast<unsigned char>(ch)) && i + 1 < length) {
      if (bytewise && IsSeparator(level[i + 1])) return kNameSplitCharacter;
      ++i;  // the second byte belongs to this character
      onlyDots = false;
    } else if (ch == ':') {
      return kNameColon;
    } else if (IsForbidden(ch)) {
      return kNameForbidden;
    } else if (ch != '.' && ch != ' ') {
      onlyDots = false;
    }
  }
  if (length == 2 && level[0] == '.' && level[1] == '.') return kNameParentLevel;
  if (onlyDots) return kNameDotsLevel;
  if (!linkName && (level[length - 1] == '.' || level[length - 1] == ' ')) {
    return kNameTrailingDot;
  }
  if (IsDeviceName(level, length)) return kNameDevice;
  return kNameOk;
}

}  // namespace

NameFault CheckLevel(const char* level, size_t length, LeadByteTest isLead) {
  if (length == 0) return kNameEmptyLevel;
  return LevelFault(level, length, isLead, false, false);
}

NameFault CheckName(const char* name, NameKind kind) {
  const bool oneLevel = kind != kRelativeName;
  if (!*name) return kNameEmpty;
  const char* level = name;
  for (const char* c = name;; ++c) {
    char ch = *c;
    if (ch != 0 && nameLeadBytes && nameLeadBytes(static_cast<unsigned char>(ch)) && c[1] != 0) {
      ++c;  // a whole character: its second byte is no separator
      continue;
    }
    if (ch != 0 && !IsSeparator(ch)) continue;
    size_t length = size_t(c - level);
    if (length == 0) {
      if (level != name) return kNameEmptyLevel;
      return oneLevel ? kNameSeparator : kNameAbsolute;  // a separator first
    }
    NameFault fault = LevelFault(level, length, nameLeadBytes, kind == kLinkName, true);
    if (fault != kNameOk) return fault;
    if (ch == 0) return kNameOk;
    if (oneLevel) return kNameSeparator;
    level = c + 1;
  }
}

bool ClimbsOut(const char* name) {
  const char* level = name;
  for (const char* c = name;; ++c) {
    if (*c != 0 && nameLeadBytes && nameLeadBytes(static_cast<unsigned char>(*c)) && c[1] != 0) {
      ++c;  // a whole character: its second byte is no separator
      continue;
    }
    if (*c != 0 && !IsSeparator(*c)) continue;
    if (c - level == 2 && level[0] == '.' && level[1] == '.') return true;
    if (*c == 0) return false;
    level = c + 1;
  }
}

bool SameLetters(const char* text, size_t length, const char* upper) {
  size_t i = 0;
  for (; i < length; ++i) {
    if (!upper[i] || Upper(text[i]) != upper[i]) return false;
  }
  return !upper[i];
}

