#include "package/registry_names.h"

#include <string.h>

#include "package/names.h"

const char* const kRootNames[kRootNameCount] = {"HLM", "HCR", "HCC", "HCU", "HU"};
const char* const kValueKeywords[kValueKeywordCount] = {"SRCDIR", "DESTDIR", "DATEINSTALL"};

int FindRootName(const char* rootName) {
  size_t length = strlen(rootName);
  for (int i = 0; i < kRootNameCount; ++i) {
    if (SameLetters(rootName, length, kRootNames[i])) return i;
  }
  return -1;
}

bool IsStringValueType(const char* typeString) {
  return SameLetters(typeString, strlen(typeString), "REG_SZ");
}
