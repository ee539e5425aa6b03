#include "package/names.h"

#include <stddef.h>
#include <string.h>

namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// The `length` characters at `level` equal `name`, letter case aside.
bool SameName(const char* level, size_t length, const char* name) {
  if (strlen(name) != length) return false;
  for (size_t i = 0; i < length; ++i) {
    if (Upper(level[i]) != name[i]) return false;
  }
  return true;
}

// A digit that makes COM and LPT a device: 1 to 9, and the superscript
// 1, 2 and 3 of Windows-1252.
bool IsDeviceDigit(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return (c >= '1' && c <= '9') || u == 0xB9 || u == 0xB2 || u == 0xB3;
}

// The level's name before its first dot, trailing blanks dropped, is a
// device: the system opens the device instead of a file of that name.
bool IsDeviceName(const char* level, size_t length) {
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  const char* dot = static_cast<const char*>(memchr(level, '.', length));
  size_t base = dot ? size_t(dot - level) : length;
  while (base > 0 && level[base - 1] == ' ') --base;
  for (const char* device : kDevices) {
    if (SameName(level, base, device)) return true;
  }
  return base == 4 && (SameName(level, 3, "COM") || SameName(level, 3, "LPT")) &&
         IsDeviceDigit(level[3]);
}

bool IsForbidden(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return u < 0x20 || strchr("<>\"|?*", c) != nullptr;
}

// One level of `length` characters (not 0); `saved` adds ".lnk" after it.
NameFault CheckLevel(const char* level, size_t length, bool linkName) {
  bool onlyDots = true;
  for (size_t i = 0; i < length; ++i) {
    if (level[i] == ':') return kNameColon;
    if (IsForbidden(level[i])) return kNameForbidden;
    if (level[i] != '.' && level[i] != ' ') onlyDots = false;
  }
  if (length == 2 && level[0] == '.' && level[1] == '.') return kNameParentLevel;
  if (onlyDots) return kNameDotsLevel;
  if (!linkName && (level[length - 1] == '.' || level[length - 1] == ' ')) {
    return kNameTrailingDot;
  }
  if (IsDeviceName(level, length)) return kNameDevice;
  return kNameOk;
}

NameFault CheckLevels(const char* name, bool oneLevel, bool linkName) {
  if (!name || !*name) return kNameEmpty;
  if (IsSeparator(*name)) return oneLevel ? kNameSeparator : kNameAbsolute;
  const char* level = name;
  for (const char* c = name;; ++c) {
    if (*c != 0 && !IsSeparator(*c)) continue;
    if (c == level) return kNameEmptyLevel;
    NameFault fault = CheckLevel(level, size_t(c - level), linkName);
    if (fault != kNameOk) return fault;
    if (*c == 0) return kNameOk;
    if (oneLevel) return kNameSeparator;
    level = c + 1;
  }
}

}  // namespace

NameFault CheckRelativeName(const char* name) { return CheckLevels(name, false, false); }

NameFault CheckPlainName(const char* name) { return CheckLevels(name, true, false); }

NameFault CheckLinkName(const char* name) { return CheckLevels(name, true, true); }
