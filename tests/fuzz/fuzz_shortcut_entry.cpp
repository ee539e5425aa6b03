// Shortcut entries ("Grup", "Desk"): the parser on the bare payload, then
// the link and target paths joined below 259-character folders into the
// steps' 260-byte buffers, refused rather than cut.
#include <string.h>

#include "fuzz_support.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/names.h"

namespace {

void JoinBelow(const char* name) {
  char folder[260];
  memset(folder, 'F', 200);
  folder[200] = 0;
  char target[260];
  bool fits = JoinPathBounded(target, sizeof target, folder, name);
  FUZZ_CHECK(fits == (200 + 1 + strlen(name) + 1 <= sizeof target));
  if (fits) {
    FUZZ_CHECK(strcmp(target + 201, name) == 0);
  } else {
    FUZZ_CHECK(target[0] == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  ShortcutEntry entry;
  if (ParseShortcutEntry(data, uint32_t(size), &entry) != kEntryOk) return 0;
  size_t link = TouchText(entry.linkName);
  TouchText(entry.targetName);
  FUZZ_CHECK(link + 1 <= data[0]);  // the text may end before its counted terminator
  if (CheckLinkName(entry.linkName) == kNameOk) {
    FUZZ_CHECK(!strchr(entry.linkName, '\\') && !strchr(entry.linkName, '/'));
    FUZZ_CHECK(strcmp(entry.linkName, "..") != 0);
  }
  JoinBelow(entry.linkName);
  JoinBelow(entry.targetName);
  char* line = JoinText(entry.linkName, "\\", entry.targetName);
  FUZZ_CHECK(line);
  TouchText(line);
  FreeText(line);
  return 0;
}
