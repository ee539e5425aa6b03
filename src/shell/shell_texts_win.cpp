// The installer's texts from its own string table, and the one check of
// the code page its package is made for.
#include "common/system_api.h"
#include "package/code_pages.h"
#include "package/entry_text.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "package/product_texts.h"
#include "shell/app_shell.h"

namespace {

// Each text once loaded, in .bss: nothing of the file.
char loadedTexts[NEP_INSTALLER_TEXT_COUNT][kProductTextSize];

enum { kCodePageTextSize = 8 };

// Shown through the wide functions: the system's own code page cannot
// be the package's, so an ANSI text would lose the characters it lacks.
void ReportWindowsTooOld() {
  wchar_t text[kProductTextSize], caption[kProductTextSize];
  HINSTANCE self = GetModuleHandleA(nullptr);
  LoadStringW(self, NEP_TEXT_WINDOWS_TOO_OLD, text, kProductTextSize);
  LoadStringW(self, NEP_TEXT_ERROR_CAPTION, caption, kProductTextSize);
  MessageBoxW(nullptr, text, caption, MB_OK);
}

}  // namespace

const char* InstallerText(int id) {
  return OwnText(&loadedTexts[0][0], kProductTextSize, NEP_INSTALLER_TEXT_COUNT, id);
}

// A package whose texts are UTF-8 ("CodP" 65001) is read through the ANSI
// functions in UTF-8 only where Windows runs the installer with UTF-8 as
// its ANSI code page, as its manifest asks: Windows 10 version 1903 and
// later. On an older one every name would come out as other characters,
// so nothing is done at all. A package without that entry is never
// checked; one whose entry cannot be read is damaged.
bool CheckPackageCodePage(PackageArchive* archive) {
  int32_t index = archive->findTag(kTagCodePage, 0, -1);
  if (index < 0) return true;
  char text[kCodePageTextSize];
  EntryTextResult read = CopyEntryText(archive, index, text, sizeof text);
  if (read == kEntryTextTooLong) return true;  // no code page that needs the check
  if (read != kEntryTextOk) {
    ReportCorruptSetup();
    return false;
  }
  if (!IsUtf8CodePageText(text) || GetACP() == kUtf8CodePage) return true;
  ReportWindowsTooOld();
  return false;
}
