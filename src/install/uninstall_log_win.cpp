// The uninstall log "UnInstall.log" in installDir: lines of a four-byte
// tag, one blank, a text and one line feed, read by the packaged
// uninstaller. Written unbuffered on a low-level descriptor, so every line
// written before a stop is in the file.
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>

#include "install/install_steps.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/entry_text.h"
#include "package/package_archive.h"
#include "shell/setup_state.h"

namespace {

const char kLogName[] = "UnInstall.log";
const char kNotCreated[] = "\n do'not create!";

void WriteBytes(const void* bytes, size_t size) {
  if (size > 0) _write(setupState.logFile, bytes, static_cast<unsigned>(size));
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
        !StaysInside(text)) {
      archive->release(i);
      return StopCorrupt(dialog);
    }
    WriteJoinedLogLine(tag, setupState.installDir, text);
    archive->release(i);
  }
  return kStepGoOn;
}

}  // namespace

StepResult CreateUninstallLog(HWND dialog) {
  char* path = JoinText(setupState.installDir, "\\", kLogName);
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

void WriteLogLine(EntryTag tag, const char* text) {
  if (setupState.logFile < 0) return;
  uint8_t tagBytes[4];
  TagBytes(tag, tagBytes);
  WriteBytes(tagBytes, sizeof tagBytes);
  WriteBytes(" ", 1);
  WriteBytes(text, strlen(text));
  WriteBytes("\n", 1);
}

void WriteJoinedLogLine(EntryTag tag, const char* dir, const char* name) {
  char* text = JoinText(dir, "\\", name);
  if (text) WriteLogLine(tag, text);
  FreeText(text);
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
