#include "package/registry_names.h"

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
  static const char* const kNames[kRootNameCount] = {"HLM", "HCR", "HCC", "HCU", "HU"};
  for (int i = 0; i < kRootNameCount; ++i) {
    if (EqualIgnoringCase(rootName, kNames[i])) return i;
  }
  return -1;
}

bool IsStringValueType(const char* typeString) { return EqualIgnoringCase(typeString, "REG_SZ"); }
