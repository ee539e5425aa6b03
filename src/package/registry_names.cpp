#include "package/registry_names.h"

#include <string.h>

#include "package/names.h"

const char* const kRootNames[kRootNameCount] = {"HLM", "HCR", "HCC", "HCU", "HU"};
const char* const kValueKeywords[kValueKeywordCount] = {"SRCDIR", "DESTDIR", "DATEINSTALL"};

int FindRootName(const char* rootName) {
  size_t length = strlen(rootName);
  int i = kRootNameCount;
  while (--i >= 0 && !SameLetters(rootName, length, kRootNames[i])) {
  }
  return i;
}

// (The comparison stops at the type's terminator, which "REG_SZ" never
// matches, so a shorter type is never read past its end.)
bool IsStringValueType(const char* typeString) {
  return SameLetters(typeString, 6, "REG_SZ") && typeString[6] == 0;
}

int LeadingValueKeyword(const char* data) {
  for (int i = 0; i < kValueKeywordCount; ++i) {
    const char* keyword = kValueKeywords[i];
    size_t n = 0;
    while (keyword[n] && data[n] == keyword[n]) ++n;
    if (!keyword[n]) return i;
  }
  return -1;
}
