// Prints what the manifest reader knows as one JSON document, for
// schema_check.py: every key of kManifestKeys with its table and type,
// the registry root names, the code pages and the highest deflate level.
#include <stdio.h>

#include "pack/languages.h"
#include "pack/manifest.h"
#include "package/code_pages.h"
#include "package/package_writer.h"
#include "package/product_texts.h"
#include "package/registry_names.h"

namespace {

const char* TypeName(ManifestType type) {
  switch (type) {
    case ManifestType::kString: return "string";
    case ManifestType::kInteger: return "integer";
    case ManifestType::kBoolean: return "boolean";
    case ManifestType::kStringList: return "string list";
    case ManifestType::kStringOrList: return "string or list";
    case ManifestType::kTable: return "table";
    case ManifestType::kTableList: return "table list";
    case ManifestType::kIntegerOrString: return "integer or string";
  }
  return "?";
}

}  // namespace

int main() {
  printf("{\"keys\": [");
  for (size_t i = 0; i < kManifestKeyCount; ++i) {
    const ManifestKey& k = kManifestKeys[i];
    printf("%s\n  {\"table\": \"%s\", \"key\": \"%s\", \"type\": \"%s\"}", i ? "," : "", k.table,
           k.key, TypeName(k.type));
  }
  // [texts]: a string for each text of the programs.
  for (size_t i = 0; i < kProductTextCount; ++i) {
    printf(",\n  {\"table\": \"texts\", \"key\": \"%s\", \"type\": \"string\"}",
           kProductTexts[i].key);
  }
  printf("],\n \"roots\": [");
  for (int i = 0; i < kRootNameCount; ++i) printf("%s\"%s\"", i ? ", " : "", kRootNames[i]);
  printf("],\n \"codepages\": [");
  const char* sep = "";
  for (int page = 0; page <= 65535; ++page) {
    if (!IsPackageCodePage(page)) continue;
    printf("%s%d", sep, page);
    sep = ", ";
  }
  printf("],\n \"languages\": [\"%s\"", NEP_ENGLISH_TAG);
  for (size_t i = 0; i < kBuiltinLanguageCount; ++i) printf(", \"%s\"", kBuiltinLanguages[i].tag);
  printf("],\n \"maxLevel\": %d}\n", kMaxPackLevel);
  return 0;
}
