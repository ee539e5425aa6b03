#include "pack/file_set.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

bool HasWildcard(const std::string& level) {
  return level.find_first_of("*?[") != std::string::npos;
}

// Matches one level: '*' any run, '?' one character, '[...]' a set.
bool MatchLevel(const char* p, const char* s) {
  for (;;) {
    if (*p == 0) return *s == 0;
    if (*p == '*') {
      while (*p == '*') ++p;
      for (const char* t = s;; ++t) {
        if (MatchLevel(p, t)) return true;
        if (*t == 0) return false;
      }
    }
    if (*s == 0) return false;
    if (*p == '?') {
      ++p, ++s;
      continue;
    }
    if (*p == '[') {
      const char* q = p + 1;
      bool negate = *q == '!' || *q == '^';
      if (negate) ++q;
      bool hit = false;
      const char* first = q;
      while (*q && (*q != ']' || q == first)) {
        if (q[1] == '-' && q[2] && q[2] != ']') {
          hit |= *s >= q[0] && *s <= q[2];
          q += 3;
        } else {
          hit |= *s == *q;
          ++q;
        }
      }
      if (*q != ']') return false;  // an unclosed set matches nothing
      if (hit == negate) return false;
      p = q + 1, ++s;
      continue;
    }
    if (*p != *s) return false;
    ++p, ++s;
  }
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

bool MatchLevels(const std::vector<std::string>& p, size_t i, const std::vector<std::string>& s,
                 size_t j) {
  if (i == p.size()) return j == s.size();
  if (p[i] == "**") {
    for (size_t k = j; k <= s.size(); ++k) {
      if (MatchLevels(p, i + 1, s, k)) return true;
    }
    return false;
  }
  return j < s.size() && MatchLevel(p[i].c_str(), s[j].c_str()) && MatchLevels(p, i + 1, s, j + 1);
}

// Every regular file below `root`, relative paths with '/'.
bool WalkFolder(const fs::path& root, std::vector<FoundFile>* files, std::string* error) {
  std::error_code ec;
  fs::recursive_directory_iterator it(root, fs::directory_options::none, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    std::error_code statError;
    if (!it->is_regular_file(statError)) continue;
    FoundFile f;
    f.hostPath = it->path().string();
    f.relativePath = it->path().lexically_relative(root).generic_string();
    f.size = it->file_size(statError);
    if (statError) {
      *error = f.hostPath + ": " + statError.message();
      return false;
    }
    files->push_back(f);
  }
  if (ec) {
    *error = root.string() + ": " + ec.message();
    return false;
  }
  return true;
}

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& path) {
  return MatchLevels(Split(pattern), 0, Split(path), 0);
}

SourceKind FindSourceFiles(const std::string& baseDir, const std::string& pattern,
                           std::vector<FoundFile>* files, std::string* error) {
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
    if (!WalkFolder(base, files, error)) return SourceKind::kMissing;
    kind = SourceKind::kFolder;
  } else {
    if (!fs::is_directory(base, ec)) {
      *error = "the folder \"" + base.string() + "\" before the pattern does not exist";
      return SourceKind::kMissing;
    }
    std::vector<FoundFile> all;
    if (!WalkFolder(base, &all, error)) return SourceKind::kMissing;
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
