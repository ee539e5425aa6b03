/*
 * Asks Windows for the free bytes at a directory, climbing to its parents until one answers.
 */
#include "ui/free_space.h"

#include <windows.h>
#include <string.h>

#include "common/bounded_text.h"
#include "ui/install_dir.h"
#include "ui/space_figures.h"

namespace {

bool FreeSpaceAt(const char* directory, uint64_t* freeBytes) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExA(directory, &available, nullptr, nullptr)) return false;
  *freeBytes = available.QuadPart;
  return true;
}

}  // namespace

bool QueryFreeSpace(const char* directory, uint64_t* freeBytes) {
  char probe[kPathSize];
  CopyText(probe, sizeof probe, directory);
  if (probe[0]) {
    do {
      if (FreeSpaceAt(probe, freeBytes)) return true;
    } while (CutToParentDirectory(probe));
  }
  // With a colon, as in "x:\a", the current directory may be on another disk, so its figure is not
  // used.
  if (strchr(directory, ':')) return false;
  return FreeSpaceAt(nullptr, freeBytes);
}
