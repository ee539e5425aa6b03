// Value entries ("valr"): the parser on the bare payload, then the keyword
// expansion of the data with the longest texts the installer holds.
#include <string.h>
#include <strings.h>

#include <string>

#include "fuzz_support.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/registry_names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  ValueEntry entry;
  if (ParseValueEntry(data, uint32_t(size), &entry) != kEntryOk) return 0;
  size_t name = TouchText(entry.valueName);
  size_t type = TouchText(entry.typeString);
  TouchText(entry.dataString);
  FUZZ_CHECK(name + 1 <= data[0] && type + 1 <= data[1]);

  bool written = IsStringValueType(entry.typeString);
  FUZZ_CHECK(written == (strcasecmp(entry.typeString, "REG_SZ") == 0));  // any letter case
  char sourceDir[260];
  memset(sourceDir, 'S', 258);
  sourceDir[258] = 0;
  char installDir[260];
  memset(installDir, 'D', 259);
  installDir[259] = 0;
  char date[kDateTextSize];
  InstallDate when = {31, 12, 2026, 23, 59, 59};
  FUZZ_CHECK(FormatInstallDate(when, date, sizeof date));
  char* value = ExpandValueData(entry.dataString, sourceDir, installDir, date);
  FUZZ_CHECK(value);
  TouchText(value);
  // The rule itself, written out again: one leading keyword replaced,
  // the rest whole.
  std::string dataText = entry.dataString, expected = dataText;
  const char* const keywords[] = {"SRCDIR", "DESTDIR", "DATEINSTALL"};
  const char* const texts[] = {sourceDir, installDir, date};
  for (int k = 0; k < 3; ++k) {
    if (dataText.compare(0, strlen(keywords[k]), keywords[k]) == 0) {
      expected = texts[k] + dataText.substr(strlen(keywords[k]));
      break;
    }
  }
  FUZZ_CHECK(expected == value);
  FreeText(value);
  return 0;
}
