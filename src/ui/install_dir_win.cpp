// Directory probing and creation for PrepareInstallDir.
#include <windows.h>
#include <string.h>

#include "common/bounded_text.h"
#include "package/log_rules.h"
#include "ui/install_dir.h"

namespace {

bool EnsureDirectoryLevel(const char* level) {
  if (GetFileAttributesA(level) != INVALID_FILE_ATTRIBUTES) return true;
  return CreateDirectoryA(level, nullptr) != 0;
}

void ReportLevelFailure(const char* level) {
  // A level has at most 259 characters; the buffer holds it and the
  // suffix in full, so the message never cuts the path.
  static const char kSuffix[] = " - Error Create";
  char text[kPathSize + sizeof kSuffix];
  CopyText(text, sizeof text, level);
  AppendText(text, sizeof text, kSuffix);
  MessageBoxA(nullptr, text, "Directory", MB_OK);
}

bool ProbeNothing(const char*) { return true; }
void ReportNothing(const char*) {}

bool AnsiLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

}  // namespace

// A destination that the uninstaller would not take for its own (a level
// ending in a dot, "." or "..", a colon after the drive, no drive at all)
// is refused as a level that cannot be created, its first such level
// reported, before any level is made: the installation could not be
// removed again.
bool PrepareInstallDir(char* path) {
  char tidied[kPathSize];
  memcpy(tidied, path, kPathSize);
  static const LevelActions kDryRun = {ProbeNothing, ReportNothing};
  if (!PrepareLevels(tidied, kDryRun)) return false;
  // The first level (as the walk counts them) that the rule refuses.
  size_t length = strlen(tidied);
  for (size_t i = 3; i <= length; ++i) {
    if (tidied[i] != '\\' && tidied[i] != '/' && tidied[i] != 0) continue;
    char saved = tidied[i];
    tidied[i] = 0;
    bool plain = IsPlainDestination(tidied, AnsiLeadByte);
    if (!plain) {
      ReportLevelFailure(tidied);
      return false;
    }
    tidied[i] = saved;
  }
  static const LevelActions kFileSystem = {EnsureDirectoryLevel, ReportLevelFailure};
  return PrepareLevels(path, kFileSystem);
}
