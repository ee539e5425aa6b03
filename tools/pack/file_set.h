// The host files that one [[files]] entry of a manifest names: a single
// file, a whole folder (recursively) or a glob. Results are sorted by
// their relative path, byte by byte, so every run packs the same order.
#ifndef NEP_PACK_FILE_SET_H
#define NEP_PACK_FILE_SET_H

#include <stdint.h>

#include <string>
#include <vector>

struct FoundFile {
  std::string hostPath;      // path to open
  std::string relativePath;  // below the folder or the glob's fixed part, '/' between levels
  uint64_t size = 0;
  // Only for a file reached through a link: the innermost link on its way
  // (a host path), and the file's own place below the same folder, every
  // link resolved.
  std::string link;
  std::string realRelative;
};

enum class SourceKind { kMissing, kFile, kFolder, kGlob };

// Something a folder walk did not pack, with its place: a link leading
// out of the source folder, nowhere or into a loop (an error), or a FIFO,
// socket or device (skipped, a warning).
struct SourceNote {
  bool isError;
  std::string text;
};

// `pattern` is relative to `baseDir` (or absolute). A glob has '*', '?' or
// '[' in a level; "*" and "?" stay within one level, "**" spans levels.
// Returns the kind; for kMissing, `*error` says why. Links inside a walked
// folder are followed while they stay inside it; what was not packed is
// in `*notes`.
SourceKind FindSourceFiles(const std::string& baseDir, const std::string& pattern,
                           std::vector<FoundFile>* files, std::string* error,
                           std::vector<SourceNote>* notes = nullptr);

// Glob matching of one relative path ('/' between levels). Time grows with
// the product of the pattern's and the path's lengths, never faster: a
// pattern cannot make a build hang.
bool GlobMatches(const std::string& pattern, const std::string& path);

#endif
