// File extraction: every "Copy" entry becomes one file below installDir,
// reassembled chunk by chunk. At most one output file is open and one
// chunk buffer exists, reused from chunk to chunk (raw chunks are written
// straight from the package), so memory follows the largest chunk, never
// the largest file.
#include <string.h>

#include "common/bounded_text.h"
#include "install/install_steps.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/entry_text.h"
#include "package/log_rules.h"
#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"

namespace {

// The directory of the last file created (its full path with a trailing
// backslash): every level of it exists, so the next file in the same
// folder, or below a level of it, needs no check of those levels.
char knownDir[kSetupPathSize];

// All `size` bytes, or false: a write that fails or falls short (a full
// disk) leaves a truncated file, which the run must not pass over.
bool WriteAll(HANDLE file, const uint8_t* bytes, uint32_t size) {
  while (size > 0) {
    DWORD written = 0;
    if (!WriteFile(file, bytes, size, &written, nullptr) || written == 0) return false;
    bytes += written;
    size -= written;
  }
  return true;
}

enum FileOutcome { kFileWritten, kFileCorrupt, kFileWriteFailed };

// The chunks of `entry`, in record order, into `file`, each with one
// write; `buffer` is the run's chunk buffer.
FileOutcome WriteChunks(ProgressView* view, const FileEntry& entry, HANDLE file,
                        uint8_t** buffer, uint32_t* capacity) {
  PackageArchive* archive = setupState.archive;
  for (uint32_t i = 0; i < entry.chunkCount; ++i) {
    ChunkRecord chunk = FileEntryChunk(entry, i);
    const uint8_t* bytes = archive->viewChunk(chunk.dataOffset, chunk.unpackedSize,
                                              chunk.packedSize, buffer, capacity);
    if (!bytes) return kFileCorrupt;
    if (!WriteAll(file, bytes, chunk.unpackedSize)) return kFileWriteFailed;
    view->byteCount += chunk.unpackedSize;
    SetProgressPos(*view, view->byteCount);
  }
  return kFileWritten;
}

// One "Copy" entry: item line, "DelF" line, the file and its chunks.
StepResult InstallFile(ProgressView* view, int32_t index, uint8_t** buffer, uint32_t* capacity) {
  PackageArchive* archive = setupState.archive;
  const uint8_t* payload = archive->fetch(index);
  if (!payload) return StopCorrupt(view->dialog);
  FileEntry entry;
  // A file under the log's own name would be written over the open log:
  // no packer makes such a package, so it is a damaged one.
  if (ParseFileEntry(payload, EntryPayloadSize(archive, index), &entry) != kEntryOk ||
      IsLogFileName(entry.fileName)) {
    archive->release(index);
    return StopCorrupt(view->dialog);
  }
  SetItemText(*view, entry.fileName);
  if (!WriteJoinedLogLine(kTagDelFile, setupState.installDir, entry.fileName)) {
    archive->release(index);
    return StopCreateFailed(view->dialog);
  }
  HANDLE file = CreateOutputFile(entry.fileName);
  if (file == INVALID_HANDLE_VALUE) {
    archive->release(index);
    return StopCreateFailed(view->dialog);
  }
  FileOutcome outcome = WriteChunks(view, entry, file, buffer, capacity);
  CloseHandle(file);
  archive->release(index);
  if (outcome == kFileCorrupt) return StopCorrupt(view->dialog);
  if (outcome == kFileWriteFailed) return StopCreateFailed(view->dialog);
  return kStepGoOn;
}

// The first `length` bytes of `path` name knownDir or a level above it.
bool IsKnownLevel(const char* path, size_t length) {
  return strncmp(path, knownDir, length) == 0 && knownDir[length] == '\\';
}

// A new, empty file: one call when nothing is in its place, else the old
// file deleted first.
HANDLE CreateNewFile(const char* path) {
  HANDLE file = CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file != INVALID_HANDLE_VALUE) return file;
  DWORD error = GetLastError();
  if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return file;
  DeleteFileA(path);
  return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

// The message names the destination, not the file.
StepResult StopCreateFailed(HWND dialog) {
  static const char kCreateFailed[] = "Error create file\n in ";
  char* message = JoinText(kCreateFailed, "", setupState.installDir);
  StepResult result = StopRun(dialog, message ? message : kCreateFailed, setupState.appName);
  FreeText(message);
  return result;
}

HANDLE CreateOutputFile(const char* name) {
  char path[kSetupPathSize];
  if (!CopyText(path, sizeof path, setupState.installDir) || !AppendText(path, sizeof path, "\\")) {
    return INVALID_HANDLE_VALUE;
  }
  const char* rest = name;
  bool made = false;  // a level was just made: the levels below it cannot exist yet
  for (const char* separator = strchr(rest, '\\'); separator; separator = strchr(rest, '\\')) {
    size_t used = strlen(path);
    size_t level = static_cast<size_t>(separator - rest);
    if (used + level + 1 >= sizeof path) return INVALID_HANDLE_VALUE;  // the level and its backslash
    memcpy(path + used, rest, level);
    path[used + level] = 0;
    if (made || (!IsKnownLevel(path, used + level) &&
                 GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES)) {
      if (!CreateDirectoryA(path, nullptr)) return INVALID_HANDLE_VALUE;
      made = true;
    }
    path[used + level] = '\\';
    path[used + level + 1] = 0;
    rest = separator + 1;
  }
  CopyText(knownDir, sizeof knownDir, path);
  if (!AppendText(path, sizeof path, rest)) return INVALID_HANDLE_VALUE;
  return CreateNewFile(path);
}

StepResult RunFileStep(ProgressView* view) {
  SetProgressRange(*view, setupState.totalBytes);
  knownDir[0] = 0;
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  PackageArchive* archive = setupState.archive;
  StepResult result = kStepGoOn;
  for (int32_t i = archive->findTag(kTagCopy, 0, -1); i >= 0 && result == kStepGoOn;
       i = archive->findTag(kTagCopy, i + 1, -1)) {
    result = InstallFile(view, i, &buffer, &capacity);
  }
  PackageFree(buffer);
  return result;
}
