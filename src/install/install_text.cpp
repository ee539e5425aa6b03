/*
 * Builds date, directory and value texts for the install steps. The date and the source directory
 * go into the caller's buffer and come out whole or empty, while an expanded value is a new string
 * from JoinText. The date grows through two append helpers that share one running length and keep
 * the text terminated, and the first refusal ends the chain.
 */
#include "install/install_text.h"

#include <stdlib.h>
#include <string.h>

#include "package/registry_names.h"

size_t LogLineSize(const char* text) { return 4 + 1 + strlen(text) + 1; }

namespace {

// Appends `value` right-aligned in `width` characters, padded with blanks;
// a wider number takes the room it needs, as printf does. Returns false
// when it does not fit.
bool AppendNumber(char* target, size_t capacity, size_t* used, int value, int width) {
  char digits[16];
  int n = 0;
  bool negative = value < 0;
  // Negating as unsigned keeps the lowest int defined, where -value would overflow.
  unsigned magnitude = negative ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
  do {
    digits[n++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (negative) digits[n++] = '-';
  int pad = width > n ? width - n : 0;
  // Tested before anything is written. With 20 bytes, two-digit seconds start at 17, and 17 + 0 +
  // 2 + 1 = 20 just fits.
  if (*used + pad + n + 1 > capacity) return false;
  for (int i = 0; i < pad; ++i) target[(*used)++] = ' ';
  while (n > 0) target[(*used)++] = digits[--n];
  target[*used] = 0;
  return true;
}

bool AppendChar(char* target, size_t capacity, size_t* used, char c) {
  if (*used + 2 > capacity) return false;
  target[(*used)++] = c;
  target[*used] = 0;
  return true;
}

}  // namespace

bool FormatInstallDate(const InstallDate& date, char* target, size_t capacity) {
  if (capacity == 0) return false;
  size_t used = 0;
  target[0] = '\0';
  bool ok = AppendNumber(target, capacity, &used, date.day, 2) &&
            AppendChar(target, capacity, &used, '.') &&
            AppendNumber(target, capacity, &used, date.month, 2) &&
            AppendChar(target, capacity, &used, '.') &&
            AppendNumber(target, capacity, &used, date.year, 4) &&
            AppendChar(target, capacity, &used, ' ') &&
            AppendNumber(target, capacity, &used, date.hour, 2) &&
            AppendChar(target, capacity, &used, ':') &&
            AppendNumber(target, capacity, &used, date.minute, 2) &&
            AppendChar(target, capacity, &used, ':') &&
            AppendNumber(target, capacity, &used, date.second, 2);
  // Fields appended before the refusal are still in the buffer, so they are wiped.
  if (!ok) target[0] = 0;
  return ok;
}

char* ExpandValueData(const char* data, const char* sourceDir, const char* installDir,
                      const char* dateText) {
  // Must stand in the order of kValueKeywords, since one index serves both.
  const char* replacements[kValueKeywordCount] = {sourceDir, installDir, dateText};
  for (int i = 0; i < kValueKeywordCount; ++i) {
    size_t length = strlen(kValueKeywords[i]);
    if (strncmp(data, kValueKeywords[i], length) == 0) {
      // "DESTDIR\a.exe" with installDir "C:\App" gives "C:\App\a.exe"; a later keyword stays as it
      // is.
      return JoinText(replacements[i], "", data + length);
    }
  }
  return JoinText(data, "", "");
}

bool SourceDirText(const char* setupDir, char* target, size_t capacity) {
  if (capacity == 0) return false;
  size_t keep = strlen(setupDir);
  if (keep > 0) --keep;  // the trailing backslash
  if (keep + 1 > capacity) {
    target[0] = 0;
    return false;
  }
  memcpy(target, setupDir, keep);
  target[keep] = 0;
  return true;
}

// 0xFFFFFFFF shifted by 1 is 0x7FFFFFFF, so one bit is enough for any total.
int ProgressShift(uint32_t upper) { return upper > 0x7FFFFFFFu ? 1 : 0; }
