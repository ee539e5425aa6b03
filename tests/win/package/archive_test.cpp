// A writer-made package injected into a Win32 executable and read back
// through the Windows loader: every entry and every chunk must come back
// byte for byte, both from a module loaded as data and from the program's
// own image when it runs.
#include <windows.h>
#include <string.h>
#include <zlib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/package_alloc.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "support/files.h"

namespace {

// Both macros must expand to string literals, since they are joined to "Z:" at compile time.
const std::string kProbe = "Z:" NEP_PROBE_EXE;
const std::string kWork = "Z:" NEP_WORK_DIR;

// The same size, seed and mode give the same bytes on every run. Text mode draws from 18
// characters and so compresses well; the other mode yields noise.
std::vector<uint8_t> Sample(size_t size, uint32_t seed, bool text) {
  std::vector<uint8_t> out(size);
  // The xorshift state must not start at 0, or it would stay 0; the seeds 1 to 4 used here all
  // start elsewhere.
  uint32_t s = seed * 2654435761u + 1;
  for (size_t i = 0; i < size; ++i) {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    out[i] = text ? uint8_t("nep package text \n"[s % 18]) : uint8_t(s >> 11);
  }
  return out;
}

uint32_t Word(const uint8_t* p) {
  uint32_t v;
  // Copied rather than cast, because a name of any length precedes these words and they may be
  // unaligned.
  memcpy(&v, p, 4);
  return v;
}

std::string Folder(const char* name) {
  std::string dir = kWork + "\\" + name;
  // CreateDirectoryA makes one level only, so the parent comes first. The results are ignored
  // because the folders may be there from an earlier run.
  CreateDirectoryA(kWork.c_str(), NULL);
  CreateDirectoryA(dir.c_str(), NULL);
  return dir;
}

struct SourceFile {
  std::string name;
  std::vector<uint8_t> bytes;
};

// Writes the package: strings, a picture, files of every size class.
bool WritePackage(const std::string& path, std::vector<SourceFile>* files) {
  // The order counts: the test pairs the n-th "Copy" record with files[n]. The sizes give a file
  // under one chunk, three full chunks plus 17 bytes, noise just over one chunk, and no bytes.
  files->push_back({"readme.txt", Sample(12345, 1, true)});
  files->push_back({"bin\\tool.dat", Sample(kChunkSize * 3 + 17, 2, true)});
  files->push_back({"bin\\noise.bin", Sample(kChunkSize + 3, 3, false)});
  files->push_back({"empty.txt", {}});
  std::vector<uint8_t> dib = Sample(40 + 1024 + 64, 4, false);
  PackageWriter w;
  // The first call that fails stops the rest of the chain, so w.error() is read with no later call
  // made after the failure.
  bool ok = w.create(path, "probe") && w.addString(kTagAppName, "Probe App") &&
            w.addTotal() && w.addPicture("title", dib.data(), dib.size());
  for (const SourceFile& f : *files) {
    ok = ok && w.addFileBytes(f.name, f.bytes.data(), f.bytes.size());
  }
  ok = ok && w.addShortcut(kTagGroupLink, "Probe", "bin\\tool.dat") &&
       w.addKey("HCU", "Software\\Probe") && w.addValue("Dir", "REG_SZ", "DESTDIR") &&
       w.addString(kTagDelDir, "bin") && w.finish();
  if (!ok) ADD_FAILURE() << w.error();
  return ok;
}

// Rebuilds a file from its entry: a length byte n, the name, the chunk count at n + 6 and 16-byte
// chunk records from n + 10. For "readme.txt" n is 10, so the count is at 16 and the records start
// at 20, 36 and so on.
std::vector<uint8_t> FileFromChunks(PackageArchive* archive, const uint8_t* entry) {
  std::vector<uint8_t> out;
  unsigned n = entry[0];
  unsigned count = Word(entry + n + 6);
  for (unsigned c = 0; c < count; ++c) {
    const uint8_t* chunk = entry + n + 10 + 16 * c;
    uint32_t size = Word(chunk + 8);
    uint8_t* bytes = archive->fetchChunk(Word(chunk + 4), size, Word(chunk + 12));
    EXPECT_NE(bytes, nullptr);
    if (!bytes) break;
    out.insert(out.end(), bytes, bytes + size);
    // Each fetched chunk belongs to the caller and goes back through the package heap.
    PackageFree(bytes);
  }
  return out;
}

// Runs `exe`, yields its exit code and standard output.
DWORD RunCaptured(const std::string& exe, std::string* output) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), NULL, TRUE};
  HANDLE readEnd = NULL, writeEnd = NULL;
  if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return DWORD(-1);
  // The pipe was made with both ends inheritable; the child should get only the write end.
  SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA si;
  memset(&si, 0, sizeof(si));
  si.cb = sizeof(si);
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd;
  si.hStdError = writeEnd;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  PROCESS_INFORMATION pi;
  std::string command = "\"" + exe + "\"";
  // CreateProcessA takes a non-const command line, so it gets a writable copy with its own
  // terminator.
  std::vector<char> line(command.begin(), command.end());
  line.push_back(0);
  BOOL started = CreateProcessA(NULL, line.data(), NULL, NULL, TRUE, 0, NULL, NULL, &si, &pi);
  // While this process held a write end, ReadFile would never report the end of the output.
  CloseHandle(writeEnd);
  DWORD code = DWORD(-1);
  if (started) {
    char block[4096];
    DWORD got;
    while (ReadFile(readEnd, block, sizeof(block), &got, NULL) && got) output->append(block, got);
    // The pipe is drained before this wait, as a child blocked on a full pipe could not exit. A
    // child ended here yields neither 0 nor 3, the codes the tests expect.
    if (WaitForSingleObject(pi.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(pi.hProcess, 1);
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
  }
  CloseHandle(readEnd);
  return code;
}

TEST(InjectedPackage, ReadsBackByteForByteThroughTheLoader) {
  std::string dir = Folder("roundtrip");
  std::string package = dir + "\\package.bin";
  std::string exe = dir + "\\probe.exe";
  std::vector<SourceFile> files;
  ASSERT_TRUE(WritePackage(package, &files));
  std::string error;
  ASSERT_TRUE(InjectPackageFile(kProbe, package, exe, &error)) << error;

  std::vector<uint8_t> raw;
  ASSERT_TRUE(nep_test::ReadFileBytes(package, &raw));
  PackageArchive* expected = PackageArchive::openMemory(raw.data(), uint32_t(raw.size()));
  ASSERT_NE(expected, nullptr);

  // Mapped as data, so none of its code runs and its imports are not resolved.
  HMODULE module = LoadLibraryExA(exe.c_str(), NULL,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr) << GetLastError();
  PackageArchive* archive = PackageArchive::open(module, "SETUP");
  ASSERT_NE(archive, nullptr);
  // Fatal on a mismatch, because the loop below indexes both archives with one count.
  ASSERT_EQ(archive->recordCount, expected->recordCount);
  EXPECT_EQ(memcmp(archive->records, expected->records,
                   expected->recordCount * sizeof(DirectoryRecord)), 0);

  size_t fileIndex = 0;
  for (unsigned i = 0; i < archive->recordCount; ++i) {
    const DirectoryRecord& r = archive->records[i];
    const uint8_t* got = archive->fetch(int(i));
    const uint8_t* want = expected->fetch(int(i));
    ASSERT_NE(got, nullptr) << i;
    ASSERT_NE(want, nullptr) << i;
    // A record with dataOffset 0 has no unpacked data to measure, so the size of a directory
    // record is compared instead.
    size_t size = r.dataOffset ? r.unpackedSize : sizeof(DirectoryRecord);
    EXPECT_EQ(memcmp(got, want, size), 0) << "record " << i;
    if (r.tag == kTagCopy) {
      ASSERT_LT(fileIndex, files.size());
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(got) + 1, got[0]),
                files[fileIndex].name);
      EXPECT_EQ(FileFromChunks(archive, got), files[fileIndex].bytes)
          << files[fileIndex].name;
      ++fileIndex;
    }
    archive->release(int(i));
    expected->release(int(i));
  }
  EXPECT_EQ(fileIndex, files.size());
  // The archives go before the module whose resource one of them was opened on.
  PackageArchive::Destroy(archive);
  PackageArchive::Destroy(expected);
  FreeLibrary(module);

  // The same package read from the running program's own image.
  std::string output;
  EXPECT_EQ(RunCaptured(exe, &output), 0u) << output;
  for (const SourceFile& f : files) {
    char line[400];
    // The probe must print name, size and CRC-32 of each file; for the empty one that is " file
    // empty.txt 0 00000000".
    snprintf(line, sizeof(line), " file %s %u %08lx", f.name.c_str(), unsigned(f.bytes.size()),
             crc32(0, f.bytes.data(), uInt(f.bytes.size())));
    EXPECT_NE(output.find(line), std::string::npos) << line << "\n" << output;
  }
}

TEST(InjectedPackage, ModuleWithoutPackageDoesNotOpen) {
  EXPECT_EQ(PackageArchive::open(GetModuleHandleA(NULL), "SETUP"), nullptr);
  std::string output;
  EXPECT_EQ(RunCaptured(kProbe, &output), 3u);
  // Position 0 means that the output must begin with this text, not merely contain it.
  EXPECT_EQ(output.find("no package"), 0u) << output;
}

}  // namespace
