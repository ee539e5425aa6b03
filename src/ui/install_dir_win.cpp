// Directory probing and creation for PrepareInstallDir.
#include <windows.h>
#include <string.h>

#include "common/ansi_names.h"
#include "common/bounded_text.h"
#include "package/product_texts.h"
#include "shell/app_shell.h"
#include "ui/install_dir.h"

namespace {

bool EnsureDirectoryLevel(const char* level) {
  if (GetFileAttributesA(level) != INVALID_FILE_ATTRIBUTES) return true;
  return CreateDirectoryA(level, nullptr) != 0;
}

void ReportLevelFailure(const char* level) {
  // A level has at most 259 characters; the buffer holds it and the
  // longest text in full, so the message never cuts the path.
  char text[kPathSize + kProductTextSize];
  CopyText(text, sizeof text, level);
  AppendText(text, sizeof text, InstallerText(NEP_TEXT_LEVEL_NOT_CREATED));
  MessageBoxA(nullptr, text, InstallerText(NEP_TEXT_DIRECTORY_CAPTION), MB_OK);
}

}  // namespace

bool PrepareInstallDir(char* path) {
  static const LevelActions kFileSystem = {EnsureDirectoryLevel, ReportLevelFailure,
                                           SystemLeadByte};
  return PrepareLevels(path, kFileSystem);
}
