// nep-pack's view of a package (inspect in text and JSON, verify, extract,
// and the file list it reads of an earlier version's installer)
// over packages whose directory the fuzzer sees unpacked, laid out as for
// fuzz_archive_layout (PackageFromLayout). The package is handed over as a
// file, as nep-pack reads it; extract writes below a folder of its own,
// told of 1 MiB of free space, and nothing may appear beside that folder.
#include <dirent.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "pack/package_view.h"
#include "package/names.h"

namespace {

struct Harness {
  int fd = -1;
  std::string path;      // the package file
  std::string root;      // a folder of this process
  std::string out;       // extract's folder, inside root
  FILE* sink = nullptr;  // where the listings go
  Harness() {
    fd = memfd_create("nep-fuzz-package", 0);
    path = "/proc/self/fd/" + std::to_string(fd);
    char folder[] = "/tmp/nep-fuzz-view-XXXXXX";
    root = mkdtemp(folder) ? folder : "/tmp";
    out = root + "/out";
    sink = fopen("/dev/null", "w");
  }
  ~Harness() {
    std::error_code ec;
    if (root != "/tmp") std::filesystem::remove_all(root, ec);
  }
};

uint64_t OneMebibyte() { return 1u << 20; }

// The names in `dir`, "." and ".." left out.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
  }
  closedir(d);
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Harness h;
  std::vector<uint8_t> package;
  if (h.fd < 0 || !h.sink || !PackageFromLayout(data, size, &package)) return 0;
  if (ftruncate(h.fd, 0) != 0 || pwrite(h.fd, package.data(), package.size(), 0) !=
                                     ssize_t(package.size())) {
    return 0;
  }
  PackageView view;
  std::string error;
  if (ViewPackage(h.path, &view, &error)) {
    PrintPackageText(view, h.sink);
    PrintPackageJson(view, h.sink);
    FUZZ_CHECK(view.records.size() == view.recordCount);
  }
  VerifyReport report;
  VerifyPackage(h.path, &report, &error);
  // An earlier version's file list: a name for each "Copy" record, or
  // none at all, and the name rules' code page as it was.
  std::vector<std::string> names;
  LeadByteTest rules = nameLeadBytes;
  if (ListInstalledNames(h.path, &names, &error)) {
    FUZZ_CHECK(names.size() <= view.records.size());
  } else {
    FUZZ_CHECK(names.empty());
  }
  FUZZ_CHECK(nameLeadBytes == rules);
  ExtractOptions options;
  options.freeBytes = OneMebibyte;
  int written = ExtractPackage(h.path, h.out, options, &error);
  std::vector<std::string> beside = Names(h.root);
  FUZZ_CHECK(beside.empty() || (beside.size() == 1 && beside[0] == "out"));
  // Nothing written outside extract's folder, and no file counted
  // beyond the "Copy" records.
  FUZZ_CHECK(written <= int(view.records.size()));
  std::error_code ec;
  std::filesystem::remove_all(h.out, ec);
  return 0;
}
