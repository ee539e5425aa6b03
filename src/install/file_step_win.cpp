// File extraction: every "Copy" entry becomes one file below installDir,
// reassembled chunk by chunk. At most one output file is open and one
// chunk buffer exists, reused from chunk to chunk (raw chunks are written
// straight from the package), so memory follows the largest chunk, never
// the largest file.
#include <string.h>

#include "common/ansi_names.h"
#include "common/bounded_text.h"
#include "install/install_steps.h"
#include "package/entries.h"
#include "package/log_rules.h"
#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "shell/setup_state.h"

namespace {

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

// The chunks of `entry`, in record order, into `file`, each with one
// write; `buffer` is the run's chunk buffer.
StepResult WriteChunks(ProgressView* view, const FileEntry& entry, HANDLE file,
                       uint8_t** buffer, uint32_t* capacity) {
  PackageArchive* archive = setupState.archive;
  for (uint32_t i = 0; i < entry.chunkCount; ++i) {
    ChunkRecord chunk = FileEntryChunk(entry, i);
    const uint8_t* bytes = archive->viewChunk(chunk.dataOffset, chunk.unpackedSize,
                                              chunk.packedSize, buffer, capacity);
    if (!bytes) return kStepCorrupt;
    if (!WriteAll(file, bytes, chunk.unpackedSize)) return kStepCreateFailed;
    view->byteCount += chunk.unpackedSize;
    SetProgressPos(*view, view->byteCount);
  }
  return kStepGoOn;
}

// One "Copy" entry: item line, "DelF" line, the file and its chunks.
StepResult InstallFile(ProgressView* view, int32_t index, uint8_t** buffer, uint32_t* capacity) {
  HeldEntry held(index);
  FileEntry entry;
  // A file under the log's own name would be written over the open log:
  // no packer makes such a package, so it is a damaged one.
  if (ParseFileEntry(held.payload, held.size, &entry) != kEntryOk ||
      IsLogFileName(entry.fileName)) {
    return kStepCorrupt;
  }
  SetItemText(*view, entry.fileName);
  if (!WriteJoinedLogLine(kTagDelFile, setupState.installDir, entry.fileName)) {
    return kStepCreateFailed;
  }
  HANDLE file = CreateOutputFile(entry.fileName);
  if (file == INVALID_HANDLE_VALUE) return kStepCreateFailed;
  StepResult result = WriteChunks(view, entry, file, buffer, capacity);
  CloseHandle(file);
  return result;
}

}  // namespace

HANDLE CreateOutputFile(const char* name) {
  char path[kSetupPathSize];
  if (!CopyText(path, sizeof path, setupState.installDir) || !AppendText(path, sizeof path, "\\")) {
    return INVALID_HANDLE_VALUE;
  }
  const char* rest = name;
  for (const char* separator = NextBackslash(rest); separator; separator = NextBackslash(rest)) {
    size_t used = strlen(path);
    size_t level = static_cast<size_t>(separator - rest);
    if (used + level + 1 >= sizeof path) return INVALID_HANDLE_VALUE;  // the level and its backslash
    memcpy(path + used, rest, level);
    path[used + level] = 0;
    if (!EnsureLevelBelowDestination(path)) return INVALID_HANDLE_VALUE;
    path[used + level] = '\\';
    path[used + level + 1] = 0;
    rest = separator + 1;
  }
  if (!AppendText(path, sizeof path, rest)) return INVALID_HANDLE_VALUE;
  return CreateFileBelowDestination(path, 0);
}

StepResult RunFileStep(ProgressView* view) {
  SetProgressRange(*view, setupState.totalBytes);
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  PackageArchive* archive = setupState.archive;
  StepResult result = kStepGoOn;
  for (int32_t i = archive->findTag(kTagCopy, 0, -1); i >= 0 && result == kStepGoOn;
       i = archive->findTag(kTagCopy, i + 1, -1)) {
    result = InstallFile(view, i, &buffer, &capacity);
  }
  PackageFree(buffer);
  CloseDestinationTree();
  return result;
}
