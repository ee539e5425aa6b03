/*
 * Defines the registry name tables and the lookups that turn a root name or type string into its
 * enum value.
 */
#include "package/registry_names.h"

#include <string.h>

#include "package/names.h"

// The order must match RootName, since the index found is used as that enum. Four bytes just hold
// "HLM" and its terminator.
const char kRootNames[kRootNameCount][4] = {"HLM", "HCR", "HCC", "HCU", "HU"};
const char kValueKeywords[kValueKeywordCount][12] = {"SRCDIR", "DESTDIR", "DATEINSTALL"};
const char kStringValueType[] = "REG_SZ";
const char kQuotedStringValueType[] = "REG_SZ_QUOTED";

namespace {

bool SameAsciiLetters(const char* rootName, const char* tableName) {
  return SameLetters(rootName, strlen(rootName), tableName);
}

}  // namespace

int FindRootName(const char* rootName) { return FindRootName(rootName, SameAsciiLetters); }

int FindRootName(const char* rootName, SameRootName same) {
  for (int i = 0; i < kRootNameCount; ++i) {
    if (same(rootName, kRootNames[i])) return i;
  }
  return -1;
}

// An unknown type is not an error; it yields kValueNotWritten.
ValueType ValueTypeOf(const char* typeString) {
  size_t length = strlen(typeString);
  if (SameLetters(typeString, length, kStringValueType)) return kValueString;
  if (SameLetters(typeString, length, kQuotedStringValueType)) return kValueQuotedString;
  return kValueNotWritten;
}
