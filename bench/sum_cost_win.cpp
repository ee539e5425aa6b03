// What the package's checksum costs the installer, and where, run under
// Wine on an installer built by nep-pack:
//
//   nep_bench_sum SETUP.exe ROUNDS
//
// Each round maps the installer as the loader maps it (an image), opens
// its package with the installer's own reader and times, in turn:
//   sum_cold   the check on pages not touched yet (every page faulted in:
//              what the check costs at start-up)
//   sum_warm   the same check again, every page mapped
//   read_after every chunk of every file unpacked after the check
// and then, on a fresh mapping, without any check:
//   read_alone every chunk unpacked, the pages faulted in by the reads
// so that the check at "Next", right before the run reads the same pages,
// costs sum_cold + read_after - read_alone. Nothing is written: the run's
// writes cost the same either way. Prints "key=value" lines, one set per
// round, times in milliseconds.
#include <windows.h>
#include <stdio.h>
#include <stdlib.h>

#include "bench_clock_win.h"
#include "package/entries.h"
#include "package/entry_text.h"
#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "package/package_sum.h"

namespace {

// Every chunk of every "Copy" entry through the reader, as the file step
// reads them; false when one cannot be read.
bool ReadAllChunks(PackageArchive* archive) {
  uint8_t* buffer = nullptr;
  uint32_t capacity = 0;
  bool ok = true;
  for (int32_t i = archive->findTag(kTagCopy, 0, -1); ok && i >= 0;
       i = archive->findTag(kTagCopy, i + 1, -1)) {
    const uint8_t* payload = archive->fetch(i);
    FileEntry entry;
    ok = payload && ParseFileEntry(payload, EntryPayloadSize(archive, i), &entry) == kEntryOk;
    for (uint32_t c = 0; ok && c < entry.chunkCount; ++c) {
      ChunkRecord chunk = FileEntryChunk(entry, c);
      ok = archive->viewChunk(chunk.dataOffset, chunk.unpackedSize, chunk.packedSize, &buffer,
                              &capacity) != nullptr;
    }
    if (payload) archive->release(i);
  }
  PackageFree(buffer);
  return ok;
}

PackageArchive* OpenMapped(const char* path, HMODULE* module) {
  *module = LoadLibraryExA(path, nullptr, LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  return *module ? PackageArchive::open(*module, "SETUP") : nullptr;
}

void Close(PackageArchive* archive, HMODULE module) {
  PackageArchive::Destroy(archive);
  if (module) FreeLibrary(module);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    printf("error=usage: nep_bench_sum SETUP.exe ROUNDS\n");
    return 1;
  }
  int rounds = atoi(argv[2]);
  for (int round = 0; round < rounds; ++round) {
    HMODULE module = nullptr;
    PackageArchive* archive = OpenMapped(argv[1], &module);
    if (!archive) {
      printf("error=%s holds no package the reader opens\n", argv[1]);
      return 1;
    }
    double t0 = Now();
    PackageSum first = CheckPackageSum(archive, nullptr);
    double t1 = Now();
    CheckPackageSum(archive, nullptr);
    double t2 = Now();
    bool read = ReadAllChunks(archive);
    double t3 = Now();
    Close(archive, module);
    if (first != kPackageSumMatches || !read) {
      printf("error=the package's checksum does not match, or a chunk cannot be read\n");
      return 1;
    }
    archive = OpenMapped(argv[1], &module);
    double t4 = Now();
    read = archive && ReadAllChunks(archive);
    double t5 = Now();
    Close(archive, module);
    if (!read) {
      printf("error=a chunk cannot be read\n");
      return 1;
    }
    printf("sum_cold=%.1f\nsum_warm=%.1f\nread_after=%.1f\nread_alone=%.1f\n", t1 - t0, t2 - t1,
           t3 - t2, t5 - t4);
    fflush(stdout);
  }
  return 0;
}
