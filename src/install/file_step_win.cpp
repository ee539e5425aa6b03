// File extraction: every "Copy" entry becomes one file below installDir,
// reassembled chunk by chunk. At most one output file is open and at most
// one chunk buffer exists at any moment, so memory follows the largest
// chunk, never the largest file.
#include <fcntl.h>
#include <io.h>
#include <string.h>
#include <sys/stat.h>

#include "app_shell.h"
#include "bounded_text.h"
#include "entry_text.h"
#include "install_entries.h"
#include "install_steps.h"
#include "install_text.h"
#include "log_rules.h"
#include "package_alloc.h"
#include "package_archive.h"
#include "setup_state.h"

namespace {

// All `size` bytes, or false: a write that fails or falls short (a full
// disk) leaves a truncated file, which the run must not pass over.
bool WriteAll(int file, const uint8_t* bytes, uint32_t size) {
  while (size > 0) {
    unsigned piece = size > 0x40000000u ? 0x40000000u : size;
    int written = _write(file, bytes, piece);
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<uint32_t>(written);
  }
  return true;
}

enum FileOutcome { kFileWritten, kFileCorrupt, kFileWriteFailed };

// The chunks of `entry`, in record order, into `file`.
FileOutcome WriteChunks(ProgressView* view, const FileEntry& entry, int file) {
  PackageArchive* archive = setupState.archive;
  for (uint32_t i = 0; i < entry.chunkCount; ++i) {
    ChunkRecord chunk = FileEntryChunk(entry, i);
    uint8_t* bytes = archive->fetchChunk(chunk.dataOffset, chunk.unpackedSize, chunk.packedSize);
    if (!bytes) return kFileCorrupt;
    bool written = WriteAll(file, bytes, chunk.unpackedSize);
    PackageFree(bytes);
    if (!written) return kFileWriteFailed;
    view->byteCount += chunk.unpackedSize;
    SetProgressPos(*view, view->byteCount);
  }
  return kFileWritten;
}

// One "Copy" entry: item line, "DelF" line, the file and its chunks.
StepResult InstallFile(ProgressView* view, int32_t index) {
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
  int file = CreateOutputFile(entry.fileName);
  if (file < 0) {
    archive->release(index);
    return StopCreateFailed(view->dialog);
  }
  FileOutcome outcome = WriteChunks(view, entry, file);
  _close(file);
  archive->release(index);
  if (outcome == kFileCorrupt) return StopCorrupt(view->dialog);
  if (outcome == kFileWriteFailed) return StopCreateFailed(view->dialog);
  return kStepGoOn;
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

int CreateOutputFile(const char* name) {
  char path[kSetupPathSize];
  if (!CopyText(path, sizeof path, setupState.installDir) || !AppendText(path, sizeof path, "\\")) {
    return -1;
  }
  const char* rest = name;
  for (const char* separator = strchr(rest, '\\'); separator; separator = strchr(rest, '\\')) {
    size_t used = strlen(path);
    size_t level = static_cast<size_t>(separator - rest);
    if (used + level + 1 >= sizeof path) return -1;  // the level and its backslash
    memcpy(path + used, rest, level);
    path[used + level] = 0;
    if (GetFileAttributesA(path) == INVALID_FILE_ATTRIBUTES && !CreateDirectoryA(path, nullptr)) {
      return -1;
    }
    path[used + level] = '\\';
    path[used + level + 1] = 0;
    rest = separator + 1;
  }
  if (!AppendText(path, sizeof path, rest)) return -1;
  DeleteFileA(path);
  return _open(path, _O_RDWR | _O_CREAT | _O_TRUNC | _O_BINARY, _S_IREAD | _S_IWRITE);
}

StepResult RunFileStep(ProgressView* view) {
  SetProgressRange(*view, setupState.totalBytes);
  PackageArchive* archive = setupState.archive;
  for (int32_t i = archive->findTag(kTagCopy, 0, -1); i >= 0;
       i = archive->findTag(kTagCopy, i + 1, -1)) {
    if (InstallFile(view, i) == kStepStopped) return kStepStopped;
  }
  return kStepGoOn;
}
