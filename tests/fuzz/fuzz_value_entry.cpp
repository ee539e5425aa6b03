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
  // Two sets of replacement texts of equal lengths that differ in every
  // byte (the longest directories the installer holds): what the
  // expansion takes from them shows as the only difference between the
  // two results. The exact rule is held by the unit tests' examples.
  char sourceDir[2][260], installDir[2][260], date[2][kDateTextSize];
  for (int k = 0; k < 2; ++k) {
    memset(sourceDir[k], k ? 's' : 'S', 258);
    sourceDir[k][258] = 0;
    memset(installDir[k], k ? 'd' : 'D', 259);
    installDir[k][259] = 0;
    InstallDate when = {k ? 1 : 31, k ? 2 : 12, 2026, k ? 3 : 23, k ? 4 : 59, k ? 5 : 58};
    FUZZ_CHECK(FormatInstallDate(when, date[k], sizeof date[k]));
  }
  char* first = ExpandValueData(entry.dataString, sourceDir[0], installDir[0], date[0]);
  char* second = ExpandValueData(entry.dataString, sourceDir[1], installDir[1], date[1]);
  FUZZ_CHECK(first && second);
  std::string text = entry.dataString, one = first, two = second;
  FUZZ_CHECK(TouchText(first) == one.size() && TouchText(second) == two.size());
  FUZZ_CHECK(one.size() == two.size());
  if (one == two) {
    // Nothing was replaced: the data whole, not cut.
    FUZZ_CHECK(one == text);
  } else {
    // One replacement, at the start: the results differ from their first
    // byte to the last byte of the replaced text (the two sets differ in
    // their last bytes too); what follows is the data after a keyword, and
    // the keyword and its text are a row of the keyword table.
    size_t differ = 0;
    while (one[differ] == two[differ]) ++differ;
    FUZZ_CHECK(differ == 0);
    size_t replaced = one.size();
    while (one[replaced - 1] == two[replaced - 1]) --replaced;
    std::string rest = one.substr(replaced), shown = one.substr(0, replaced);
    FUZZ_CHECK(rest.size() <= text.size());
    FUZZ_CHECK(text.compare(text.size() - rest.size(), rest.size(), rest) == 0);
    std::string keyword = text.substr(0, text.size() - rest.size());
    FUZZ_CHECK((keyword == "SRCDIR" && shown == sourceDir[0]) ||
               (keyword == "DESTDIR" && shown == installDir[0]) ||
               (keyword == "DATEINSTALL" && shown == date[0]));
  }
  FreeText(first);
  FreeText(second);
  return 0;
}
