// The manifest reader over arbitrary text: TOML in, diagnostics out, never
// a crash, a hang or an exception that escapes. Sources are looked up in a
// folder of this process holding two small files; inputs that could name
// anything outside it (a slash, "..", or an escape that could spell them)
// are left out, so that a run never walks the machine's own folders.
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "pack/diagnostics.h"
#include "pack/manifest.h"

namespace {

// The folder, removed when the process ends.
struct ScratchFolder {
  std::string dir;
  ~ScratchFolder() {
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
};

std::string Folder() {
  static ScratchFolder scratch;
  std::string& dir = scratch.dir;
  if (!dir.empty()) return dir;
  char folder[] = "/tmp/nep-fuzz-manifest-XXXXXX";
  if (!mkdtemp(folder)) return "/tmp";
  dir = folder;
  FILE* f = fopen((dir + "/a.txt").c_str(), "w");
  if (f) fputs("alpha\n", f), fclose(f);
  f = fopen((dir + "/b.exe").c_str(), "w");
  if (f) fputs("MZ", f), fclose(f);
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  if (text.find('/') != std::string::npos || text.find("..") != std::string::npos ||
      text.find("\\u") != std::string::npos || text.find("\\U") != std::string::npos) {
    return 0;
  }
  Plan plan;
  Diagnostics diagnostics("fuzz.toml");
  bool ok = LoadManifestText(text, "fuzz.toml", Folder(), &plan, &diagnostics);
  FUZZ_CHECK(ok == (diagnostics.errorCount() == 0));
  for (const Diagnostic& d : diagnostics.items()) {
    FUZZ_CHECK(!diagnostics.format(d).empty());
  }
  return 0;
}
