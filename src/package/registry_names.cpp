#include "package/registry_names.h"

#include <string.h>

const char* const kRootNames[kRootNameCount] = {"HLM", "HCR", "HCC", "HCU", "HU"};
const char* const kValueKeywords[kValueKeywordCount] = {"SRCDIR", "DESTDIR", "DATEINSTALL"};

namespace {

bool EqualIgnoringCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 'a' + 'A') : *a;
    char y = *b >= 'a' && *b <= 'z' ? static_cast<char>(*b - 'a' + 'A') : *b;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

}  // namespace

int FindRootName(const char* rootName) {
  for (int i = 0; i < kRootNameCount; ++i) {
    if (EqualIgnoringCase(rootName, kRootNames[i])) return i;
  }
  return -1;
}

bool IsStringValueType(const char* typeString) { return EqualIgnoringCase(typeString, "REG_SZ"); }

int LeadingValueKeyword(const char* data) {
  for (int i = 0; i < kValueKeywordCount; ++i) {
    if (strncmp(data, kValueKeywords[i], strlen(kValueKeywords[i])) == 0) return i;
  }
  return -1;
}
