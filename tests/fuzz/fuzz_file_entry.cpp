// File entries ("Copy"): the parser on the bare payload, then every chunk
// record it yields, as the file step reads them; and the rule that keeps
// the file below the destination.
#include "fuzz_support.h"
#include "package/entries.h"
#include "package/names.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  FileEntry entry;
  if (ParseFileEntry(data, uint32_t(size), &entry) != kEntryOk) return 0;
  size_t nameLength = TouchText(entry.fileName);
  FUZZ_CHECK(!ClimbsOut(entry.fileName));  // no accepted name climbs out
  FUZZ_CHECK(nameLength <= data[0]);
  FUZZ_CHECK(size == data[0] + 10u + 16u * uint64_t(entry.chunkCount));
  for (uint32_t i = 0; i < entry.chunkCount; ++i) {
    ChunkRecord chunk = FileEntryChunk(entry, i);
    TouchBytes(&chunk, sizeof chunk);
  }
  return 0;
}
