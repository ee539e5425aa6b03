/*
 * Looks for a companion in the installed place first and, only if no regular file is there, at the
 * path the build-tree file gives. FindCompanion records each path it tests, so a caller can tell
 * where it looked. ReadStubVersion stands apart: it loads a whole PE image and takes the version
 * text from one resource, treating unusable text as no version, not as a failure.
 */
#include "pack/companions.h"

#include <filesystem>
#include <fstream>

#include "pack/manifest.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "package/version_resource.h"

namespace fs = std::filesystem;

namespace {

// The build-tree file: lines "NAME PATH", PATH relative to its folder;
// a few short lines, so anything larger is no such file.
//   stub ../../../win32/src/shell/nep-stub.exe
const std::streamsize kBuildTreeFileLimit = 4096;

// The kind's key in the build-tree file.
const char* BuildTreeKey(Companion which) {
  switch (which) {
    case Companion::kStub: return "stub";
    case Companion::kUninstaller: return "uninstaller";
    case Companion::kSchema: return "schema";
  }
  return "";
}

// The path the build-tree file in `dir` gives for `key`, or empty.
std::string BuildTreePath(const fs::path& dir, const char* key, bool* present) {
  std::ifstream in(dir / NEP_BUILD_TREE_FILE, std::ios::binary);
  *present = bool(in);
  if (!in) return "";
  // One byte beyond the limit is asked for, so 4096 bytes pass while 4097 are refused without
  // reading the rest.
  std::string text(size_t(kBuildTreeFileLimit) + 1, '\0');
  in.read(&text[0], kBuildTreeFileLimit + 1);
  if (in.gcount() > kBuildTreeFileLimit) return "";
  text.resize(size_t(in.gcount()));
  std::string prefix = std::string(key) + " ";
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    // The space in the prefix keeps a key from matching a longer one, and a key with no path is
    // passed over. In /b/tools, "stub ../a.exe" gives /b/a.exe.
    if (line.compare(0, prefix.size(), prefix) == 0 && line.size() > prefix.size()) {
      return (dir / line.substr(prefix.size())).lexically_normal().string();
    }
    start = end + 1;
  }
  return "";
}

bool IsFile(const std::string& path) {
  // The error_code overload does not throw; a failed lookup counts as no file.
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

}  // namespace

const char* CompanionName(Companion which) {
  switch (which) {
    case Companion::kStub: return "nep-stub.exe";
    case Companion::kUninstaller: return NEP_UNINSTALLER_NAME;
    case Companion::kSchema: return "nep.schema.json";
  }
  return "";
}

CompanionSearch FindCompanion(const std::string& executableDir, Companion which) {
  CompanionSearch search;
  if (executableDir.empty()) return search;
  fs::path dir(executableDir);
  // From /opt/bin this gives /opt/share/nep/nep-stub.exe. The folder must have no trailing slash,
  // or parent_path would remove only that slash.
  std::string installed =
      (dir.parent_path() / "share" / "nep" / CompanionName(which)).lexically_normal().string();
  search.tried.push_back(installed);
  if (IsFile(installed)) {
    search.found = installed;
    return search;
  }
  // inBuildTree is set only here, so it stays false when the installed file was found.
  std::string inTree = BuildTreePath(dir, BuildTreeKey(which), &search.inBuildTree);
  if (!inTree.empty()) {
    search.tried.push_back(inTree);
    if (IsFile(inTree)) search.found = inTree;
  }
  return search;
}

bool ReadStubVersion(const std::string& path, std::string* version, std::string* error) {
  // Cleared first, so every return before the final assignment leaves it empty.
  version->clear();
  std::vector<uint8_t> image;
  if (!ReadWholeFile(path, &image)) {
    *error = path + ": cannot be read";
    return false;
  }
  std::vector<PeResource> resources;
  if (!ListPeResources(image, &resources, error)) {
    *error = path + ": " + *error;
    return false;
  }
  std::string type = "#" + std::to_string(NEP_VERSION_RESOURCE_TYPE);
  for (const PeResource& r : resources) {
    // The first resource with this type and name decides; later ones are not looked at.
    if (r.type != type || r.name != NEP_VERSION_RESOURCE_NAME) continue;
    // ListPeResources has checked that the bytes lie inside the file.
    if (r.size == 0 || r.size > NEP_VERSION_MAX_LENGTH) return true;
    std::string text(reinterpret_cast<const char*>(image.data() + r.fileOffset), r.size);
    for (char c : text) {
      if (!(c >= '0' && c <= '9') && !(c >= 'a' && c <= 'z') && !(c >= 'A' && c <= 'Z') &&
          c != '.' && c != '-' && c != '+' && c != '~') {
        return true;  // no version text: recorded as none
      }
    }
    *version = text;
    return true;
  }
  return true;
}
