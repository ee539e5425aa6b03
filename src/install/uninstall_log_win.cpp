// The uninstall log "UnInstall.log" in installDir: lines of a four-byte
// tag, one blank, a text and one line feed, read by the packaged
// uninstaller. Written unbuffered on a low-level descriptor, so every line
// written before a stop is in the file. A line that cannot be written
// whole (a full disk, or no memory for its text) stops the run: the
// uninstaller would leave behind what the lost line names, so the
// installation must not be reported complete.
#include <fcntl.h>
#include <io.h>
#include <stdint.h>
#include <string.h>

#include "install/install_steps.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/log_rules.h"
#include "package/package_archive.h"
#include "shell/setup_state.h"

namespace {

// All `size` bytes, or false: a write that fails or falls short.
bool WriteBytes(const void* bytes, size_t size) {
  const char* rest = static_cast<const char*>(bytes);
  while (size > 0) {
    int written = _write(setupState.logFile, rest, static_cast<unsigned>(size));
    if (written <= 0) return false;
    rest += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

// The lines of one tag of removal entries, each installDir\string.
StepResult WriteRemovalKind(EntryTag tag) {
  PackageArchive* archive = setupState.archive;
  for (int32_t i = archive->findTag(tag, 0, -1); i >= 0; i = archive->findTag(tag, i + 1, -1)) {
    HeldEntry held(i);
    const char* text = nullptr;
    // Written unchanged, whatever it names: a line is only a request, and
    // what the uninstaller may remove is its own rule.
    if (ParseStringEntry(held.payload, held.size, &text) != kEntryOk) return kStepCorrupt;
    if (!WriteJoinedLogLine(tag, setupState.installDir, text)) return kStepCreateFailed;
  }
  return kStepGoOn;
}

// The log as a new, empty file at `path` (what stood there deleted first,
// a link itself and never its target), as a low-level descriptor: read
// and write, binary, not read-only. Shared for reading and writing but not
// for deleting, so that nothing of the run can delete or replace it while
// it is open. -1 when it cannot be made.
int CreateLogFile(const char* path) {
  if (!OpenDestinationTree()) return -1;
  HANDLE file = CreateFileBelowDestination(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
  if (file == INVALID_HANDLE_VALUE) return -1;
  int descriptor = _open_osfhandle(reinterpret_cast<intptr_t>(file), _O_RDWR | _O_BINARY);
  if (descriptor < 0) CloseHandle(file);
  return descriptor;
}

}  // namespace

StepResult CreateUninstallLog(char** path) {
  *path = JoinText(setupState.installDir, "\\", kLogFileName);
  if (!*path) return kStepLogFailed;
  setupState.logFile = CreateLogFile(*path);
  if (setupState.logFile < 0) return kStepLogFailed;
  FreeText(*path);
  *path = nullptr;
  return kStepGoOn;
}

bool WriteLogLine(EntryTag tag, const char* text) {
  if (setupState.logFile < 0 || !text) return false;
  uint8_t tagBytes[4];
  TagBytes(tag, tagBytes);
  return WriteBytes(tagBytes, sizeof tagBytes) && WriteBytes(" ", 1) &&
         WriteBytes(text, strlen(text)) && WriteBytes("\n", 1);
}

bool WriteJoinedLogLine(EntryTag tag, const char* dir, const char* name) {
  char* text = JoinText(dir, "\\", name);
  bool written = text && WriteLogLine(tag, text);
  FreeText(text);
  return written;
}

StepResult WriteRemovalLines() {
  StepResult result = WriteRemovalKind(kTagDelDir);
  return result != kStepGoOn ? result : WriteRemovalKind(kTagDelFile);
}

void CloseUninstallLog() {
  if (setupState.logFile < 0) return;
  _close(setupState.logFile);
  setupState.logFile = -1;
}
