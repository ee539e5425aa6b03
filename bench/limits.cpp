// The native limits of the benchmarks: what this machine does with the
// same bytes, without Wine and without any installer around it.
//
//   nep_bench_limits inflate SETUP.exe DEST   every file chunk of the
//       installer's package unpacked with libdeflate's decompressor (the
//       reader's own call, UnpackStream, built for this machine) and written
//       into its file below DEST: the least work an installer of this
//       package can do
//   nep_bench_limits copy SRC DEST             a plain copy of the tree SRC
//       to DEST, in blocks of one chunk
//
// Each prints "ms=<elapsed>" and "bytes=<file bytes written>" on stdout.
// The installer is mapped, as a loader would map it; the timed part starts
// with the mapping and ends after the last file is closed.
#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "package/entries.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "package/pe_resources.h"
#include "package/unpack.h"

namespace {

double NowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

int Fail(const std::string& why) {
  fprintf(stderr, "nep_bench_limits: %s\n", why.c_str());
  return 1;
}

bool WriteAll(int file, const uint8_t* bytes, size_t size) {
  while (size > 0) {
    ssize_t written = write(file, bytes, size);
    if (written <= 0) return false;
    bytes += written;
    size -= size_t(written);
  }
  return true;
}

// Creates the directory levels of `relative` (backslashes between levels)
// below `root`, and yields the file's own path with slashes.
std::string PrepareLevels(const std::string& root, const char* relative) {
  std::string path = root;
  std::string rest = relative;
  for (size_t cut = rest.find('\\'); cut != std::string::npos; cut = rest.find('\\')) {
    path += "/" + rest.substr(0, cut);
    mkdir(path.c_str(), 0755);
    rest = rest.substr(cut + 1);
  }
  return path + "/" + rest;
}

bool FindPackage(const std::string& exe, uint64_t* offset, uint32_t* size) {
  int file = open(exe.c_str(), O_RDONLY);
  if (file < 0) return false;
  // The headers and the resource tree lie in the first megabytes; the
  // locator needs the whole image only to bound its reads.
  struct stat info;
  fstat(file, &info);
  std::vector<uint8_t> image(size_t(info.st_size));
  bool ok = pread(file, image.data(), image.size(), 0) == ssize_t(image.size());
  close(file);
  std::string error;
  return ok && FindPackageResource(image, offset, size, &error);
}

int Inflate(const std::string& exe, const std::string& dest) {
  uint64_t offset = 0;
  uint32_t size = 0;
  if (!FindPackage(exe, &offset, &size)) return Fail(exe + ": no package");

  double start = NowMs();
  int file = open(exe.c_str(), O_RDONLY);
  struct stat info;
  fstat(file, &info);
  void* image = mmap(nullptr, size_t(info.st_size), PROT_READ, MAP_PRIVATE, file, 0);
  close(file);
  if (image == MAP_FAILED) return Fail(exe + ": cannot map");
  PackageArchive* archive =
      PackageArchive::openMemory(static_cast<uint8_t*>(image) + offset, size);
  if (!archive) return Fail(exe + ": damaged package");

  std::vector<uint8_t> buffer(kChunkSize);
  uint64_t written = 0;
  for (int32_t i = archive->findTag(kTagCopy, 0, -1); i >= 0;
       i = archive->findTag(kTagCopy, i + 1, -1)) {
    const uint8_t* payload = archive->fetch(i);
    FileEntry entry;
    if (!payload || ParseFileEntry(payload, archive->records[i].unpackedSize, &entry) != kEntryOk) {
      return Fail("damaged file entry");
    }
    std::string path = PrepareLevels(dest, entry.fileName);
    int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0) return Fail("cannot create " + path);
    for (uint32_t c = 0; c < entry.chunkCount; ++c) {
      ChunkRecord chunk = FileEntryChunk(entry, c);
      const uint8_t* stored =
          static_cast<const uint8_t*>(archive->reader->data) + archive->dataBase + chunk.dataOffset;
      const uint8_t* bytes = stored;
      if (chunk.packedSize != chunk.unpackedSize) {
        if (chunk.unpackedSize > buffer.size()) buffer.resize(chunk.unpackedSize);
        if (!UnpackStream(stored, chunk.packedSize, buffer.data(), chunk.unpackedSize)) {
          return Fail("damaged chunk in " + path);
        }
        bytes = buffer.data();
      }
      if (!WriteAll(out, bytes, chunk.unpackedSize)) return Fail("cannot write " + path);
      written += chunk.unpackedSize;
    }
    close(out);
    archive->release(i);
  }
  PackageArchive::Destroy(archive);
  munmap(image, size_t(info.st_size));
  printf("ms=%.1f\nbytes=%llu\n", NowMs() - start, (unsigned long long)written);
  return 0;
}

bool CopyTree(const std::string& from, const std::string& to, std::vector<uint8_t>& buffer,
              uint64_t* written) {
  mkdir(to.c_str(), 0755);
  DIR* dir = opendir(from.c_str());
  if (!dir) return false;
  bool ok = true;
  for (dirent* item = readdir(dir); item && ok; item = readdir(dir)) {
    std::string name = item->d_name;
    if (name == "." || name == "..") continue;
    std::string source = from + "/" + name, target = to + "/" + name;
    struct stat info;
    if (stat(source.c_str(), &info) != 0) {
      ok = false;
    } else if (S_ISDIR(info.st_mode)) {
      ok = CopyTree(source, target, buffer, written);
    } else {
      int in = open(source.c_str(), O_RDONLY);
      int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ok = in >= 0 && out >= 0;
      for (ssize_t n; ok && (n = read(in, buffer.data(), buffer.size())) > 0;) {
        ok = WriteAll(out, buffer.data(), size_t(n));
        *written += uint64_t(n);
      }
      if (in >= 0) close(in);
      if (out >= 0) close(out);
    }
  }
  closedir(dir);
  return ok;
}

int Copy(const std::string& from, const std::string& to) {
  std::vector<uint8_t> buffer(kChunkSize);
  uint64_t written = 0;
  double start = NowMs();
  if (!CopyTree(from, to, buffer, &written)) return Fail("cannot copy " + from);
  printf("ms=%.1f\nbytes=%llu\n", NowMs() - start, (unsigned long long)written);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && strcmp(argv[1], "inflate") == 0) return Inflate(argv[2], argv[3]);
  if (argc == 4 && strcmp(argv[1], "copy") == 0) return Copy(argv[2], argv[3]);
  fprintf(stderr, "usage: nep_bench_limits inflate SETUP.exe DEST | copy SRC DEST\n");
  return 2;
}
