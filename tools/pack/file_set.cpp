#include "pack/file_set.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "pack/source_walk.h"

namespace fs = std::filesystem;

namespace {

bool HasWildcard(const std::string& level) {
  return level.find_first_of("*?[") != std::string::npos;
}

// The length of the element at `p` that matches one character: '?', a
// set "[...]" or a plain character; 0 for a set that is never closed.
size_t ElementLength(const char* p) {
  if (*p != '[') return 1;
  const char* q = p + 1;
  if (*q == '!' || *q == '^') ++q;
  const char* first = q;
  while (*q && (*q != ']' || q == first)) ++q;
  return *q == ']' ? size_t(q + 1 - p) : 0;
}

// Whether the element at `p` (of `length` bytes) matches the byte `c`.
bool ElementMatches(const char* p, size_t length, unsigned char c) {
  if (*p == '?') return true;
  if (*p != '[') return static_cast<unsigned char>(*p) == c;
  const char* q = p + 1;
  const char* end = p + length - 1;  // the closing ']'
  bool negate = *q == '!' || *q == '^';
  if (negate) ++q;
  bool hit = false;
  while (q < end) {
    if (q + 2 < end && q[1] == '-') {
      hit |= c >= static_cast<unsigned char>(q[0]) && c <= static_cast<unsigned char>(q[2]);
      q += 3;
    } else {
      hit |= c == static_cast<unsigned char>(*q);
      ++q;
    }
  }
  return hit != negate;
}

// Matches one level: '*' any run, '?' one character, '[...]' a set. A
// mismatch after a '*' lets that '*' take one more character and tries
// again from there; an earlier '*' never needs to take more, since the
// later one can take whatever it would have. So the time stays within the
// pattern's length times the name's, whatever the pattern.
bool MatchLevel(const char* p, const char* s) {
  const char* starP = nullptr;  // the pattern after the last '*'
  const char* starS = nullptr;  // where that '*' stopped taking characters
  while (*s) {
    if (*p == '*') {
      while (*p == '*') ++p;
      if (*p == 0) return true;
      starP = p;
      starS = s;
      continue;
    }
    size_t length = *p ? ElementLength(p) : 0;
    if (*p && length == 0) return false;  // an unclosed set matches nothing
    if (length && ElementMatches(p, length, static_cast<unsigned char>(*s))) {
      p += length;
      ++s;
      continue;
    }
    if (!starP) return false;
    p = starP;
    s = ++starS;
  }
  while (*p == '*') ++p;
  return *p == 0;
}

std::vector<std::string> Split(const std::string& path) {
  std::vector<std::string> levels;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    if (end > start) levels.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return levels;
}

// The same over levels, "**" standing for any number of levels as '*'
// stands for any number of characters: the same single point to go back
// to, so the number of level matches stays within the product of the
// counts of levels.
bool MatchLevels(const std::vector<std::string>& p, const std::vector<std::string>& s) {
  const size_t kNone = size_t(-1);
  size_t i = 0, j = 0, starI = kNone, starJ = 0;
  while (j < s.size()) {
    if (i < p.size() && p[i] == "**") {
      while (i < p.size() && p[i] == "**") ++i;
      if (i == p.size()) return true;
      starI = i;
      starJ = j;
      continue;
    }
    if (i < p.size() && MatchLevel(p[i].c_str(), s[j].c_str())) {
      ++i;
      ++j;
      continue;
    }
    if (starI == kNone) return false;
    i = starI;
    j = ++starJ;
  }
  while (i < p.size() && p[i] == "**") ++i;
  return i == p.size();
}

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& path) {
  return MatchLevels(Split(pattern), Split(path));
}

SourceKind FindSourceFiles(const std::string& baseDir, const std::string& pattern,
                           std::vector<FoundFile>* files, std::string* error,
                           std::vector<SourceNote>* notes) {
  files->clear();
  std::vector<std::string> levels = Split(pattern);
  size_t fixed = 0;
  while (fixed < levels.size() && !HasWildcard(levels[fixed])) ++fixed;
  fs::path base = pattern.size() && pattern[0] == '/' ? fs::path("/") : fs::path(baseDir);
  for (size_t i = 0; i < fixed; ++i) base /= levels[i];
  std::error_code ec;
  SourceKind kind;
  if (fixed == levels.size()) {
    fs::file_status status = fs::status(base, ec);
    if (ec || !fs::exists(status)) {
      *error = "no such file or folder";
      return SourceKind::kMissing;
    }
    if (fs::is_regular_file(status)) {
      FoundFile f;
      f.hostPath = base.string();
      f.relativePath = base.filename().string();
      f.size = fs::file_size(base, ec);
      files->push_back(f);
      return SourceKind::kFile;
    }
    if (!fs::is_directory(status)) {
      *error = "is neither a file nor a folder";
      return SourceKind::kMissing;
    }
    if (!WalkSourceFolder(base.string(), files, notes, error)) return SourceKind::kMissing;
    kind = SourceKind::kFolder;
  } else {
    if (!fs::is_directory(base, ec)) {
      *error = "the folder \"" + base.string() + "\" before the pattern does not exist";
      return SourceKind::kMissing;
    }
    std::vector<FoundFile> all;
    if (!WalkSourceFolder(base.string(), &all, notes, error)) return SourceKind::kMissing;
    std::string rest;
    for (size_t i = fixed; i < levels.size(); ++i) rest += (rest.empty() ? "" : "/") + levels[i];
    for (FoundFile& f : all) {
      if (GlobMatches(rest, f.relativePath)) files->push_back(f);
    }
    if (files->empty()) {
      *error = "the pattern matches no file";
      return SourceKind::kMissing;
    }
    kind = SourceKind::kGlob;
  }
  std::sort(files->begin(), files->end(), [](const FoundFile& a, const FoundFile& b) {
    return a.relativePath < b.relativePath;
  });
  return kind;
}
