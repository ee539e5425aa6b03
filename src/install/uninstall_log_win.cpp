// The uninstall log "UnInstall.log" in installDir: lines of a four-byte
// tag, one blank, a text and one line feed, read by the packaged
// uninstaller. Written unbuffered on a low-level descriptor, so every line
// written before a stop is in the file. A line that cannot be written
// whole (a full disk, or no memory for its text) stops the run: the
// uninstaller would leave behind what the lost line names, so the
// installation must not be reported complete.
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>

#include "install/install_steps.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/entry_text.h"
#include "package/log_rules.h"
#include "package/names.h"
#include "package/package_archive.h"
#include "shell/setup_state.h"

namespace {

const char kNotCreated[] = "\n do'not create!";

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
StepResult WriteRemovalKind(HWND dialog, EntryTag tag) {
  PackageArchive* archive = setupState.archive;
  for (int32_t i = archive->findTag(tag, 0, -1); i >= 0; i = archive->findTag(tag, i + 1, -1)) {
    const uint8_t* payload = archive->fetch(i);
    if (!payload) return StopCorrupt(dialog);
    const char* text = nullptr;
    // A removal path that climbs out of installDir would have the
    // uninstaller remove what this installation never made.
    if (ParseStringEntry(payload, EntryPayloadSize(archive, i), &text) != kEntryOk ||
        CheckRelativeName(text) != kNameOk) {
      archive->release(i);
      return StopCorrupt(dialog);
    }
    bool written = WriteJoinedLogLine(tag, setupState.installDir, text);
    archive->release(i);
    if (!written) return StopCreateFailed(dialog);
  }
  return kStepGoOn;
}

}  // namespace

StepResult CreateUninstallLog(HWND dialog) {
  char* path = JoinText(setupState.installDir, "\\", kLogFileName);
  if (!path) return StopRun(dialog, kNotCreated, setupState.appName);
  DeleteFileA(path);
  setupState.logFile =
      _open(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
  if (setupState.logFile >= 0) {
    FreeText(path);
    return kStepGoOn;
  }
  char* message = JoinText(path, "", kNotCreated);
  FreeText(path);
  StepResult result = StopRun(dialog, message ? message : kNotCreated, setupState.appName);
  FreeText(message);
  return result;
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

StepResult WriteRemovalLines(HWND dialog) {
  if (WriteRemovalKind(dialog, kTagDelDir) == kStepStopped) return kStepStopped;
  return WriteRemovalKind(dialog, kTagDelFile);
}

void CloseUninstallLog() {
  if (setupState.logFile < 0) return;
  _close(setupState.logFile);
  setupState.logFile = -1;
}
