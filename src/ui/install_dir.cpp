#include "ui/install_dir.h"

#include <string.h>

#include "common/bounded_text.h"

bool ApplyDestinationRule(char* installDir, const char* setupDir) {
  if (strchr(installDir, ':')) return true;
  char joined[kPathSize];
  if (!CopyText(joined, sizeof joined, setupDir)) return false;
  if (installDir[0]) {
    if (!AppendText(joined, sizeof joined, installDir)) return false;
  } else {
    size_t length = strlen(joined);
    if (length > 0) joined[length - 1] = 0;
  }
  memcpy(installDir, joined, strlen(joined) + 1);
  return true;
}

namespace {

bool EndsLevel(char c) { return c == '\\' || c == '/' || c == 0; }

}  // namespace

bool PrepareLevels(char* path, const LevelActions& actions) {
  char tidied[kPathSize];
  size_t out = 0;
  // The tidied text is never longer than the input, so it always fits.
  for (size_t i = 0; i < kPathSize; ++i) {
    char c = path[i];
    if (actions.isLead && actions.isLead(static_cast<unsigned char>(c)) && i + 1 < kPathSize &&
        path[i + 1] != 0) {
      tidied[out++] = c;  // the second byte belongs to this character
      tidied[out++] = path[++i];
      continue;
    }
    if (EndsLevel(c)) {
      while (out > 0 && tidied[out - 1] == ' ') --out;
      if (i > 2) {
        tidied[out] = 0;
        if (!actions.ensure(tidied)) {
          actions.report(tidied);
          return false;
        }
      }
    }
    tidied[out++] = c;
    if (c == 0) {
      memcpy(path, tidied, out);
      return true;
    }
  }
  // No terminator within kPathSize bytes: not a path this installer made.
  return false;
}
