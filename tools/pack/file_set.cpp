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

// What a folder walk met besides files, at its place below the root.
void Note(std::vector<SourceNote>* notes, bool isError, const std::string& text) {
  if (notes) notes->push_back({isError, text});
}

const char* KindOf(const fs::file_status& status) {
  switch (status.type()) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::block: return "a block device";
    case fs::file_type::character: return "a character device";
    default: return "neither a file nor a folder";
  }
}

// `real` lies at or below `root` (both canonical).
bool Inside(const fs::path& real, const fs::path& root) {
  auto r = root.begin(), p = real.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == real.end() || *p != *r) return false;
  }
  return true;
}

// Every regular file below `dir` (shown as `rel`), relative paths with
// '/'. A link is followed when it leads to a file or folder inside the
// source folder `realRoot`; a link that leads out, dangles or makes a loop
// is an error, and anything else that is not a file or folder (a FIFO, a
// socket, a device) is skipped with a warning; nothing is dropped silently.
bool WalkLevel(const fs::path& dir, const std::string& rel, const fs::path& realRoot,
               std::vector<fs::path>* open, std::vector<FoundFile>* files,
               std::vector<SourceNote>* notes, std::string* error) {
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path& path = it->path();
    std::string name = path.filename().string();
    std::string shown = rel.empty() ? name : rel + "/" + name;
    std::error_code statError;
    fs::file_status status = it->symlink_status(statError);
    fs::path real = path;
    if (fs::is_symlink(status)) {
      real = fs::canonical(path, statError);
      if (statError) {
        Note(notes, true, "the link " + path.string() + " leads nowhere");
        continue;
      }
      if (!Inside(real, realRoot)) {
        Note(notes, true, "the link " + path.string() + " leads out of the source folder (to " +
                              real.string() + "); copy what it points to into the folder");
        continue;
      }
      status = fs::status(real, statError);
    }
    if (fs::is_directory(status)) {
      fs::path canonical = fs::canonical(real, statError);
      if (std::find(open->begin(), open->end(), canonical) != open->end()) {
        Note(notes, true, "the link " + path.string() + " makes a loop (to " + canonical.string() +
                              ", which holds it)");
        continue;
      }
      open->push_back(canonical);
      bool ok = WalkLevel(real, shown, realRoot, open, files, notes, error);
      open->pop_back();
      if (!ok) return false;
    } else if (fs::is_regular_file(status)) {
      FoundFile f;
      f.hostPath = path.string();
      f.relativePath = shown;
      f.size = fs::file_size(real, statError);
      if (statError) {
        *error = f.hostPath + ": " + statError.message();
        return false;
      }
      files->push_back(f);
    } else {
      Note(notes, false, path.string() + " is " + KindOf(status) + "; skipped");
    }
  }
  if (ec) {
    *error = dir.string() + ": " + ec.message();
    return false;
  }
  return true;
}

bool WalkFolder(const fs::path& root, std::vector<FoundFile>* files, std::vector<SourceNote>* notes,
                std::string* error) {
  std::error_code ec;
  fs::path realRoot = fs::canonical(root, ec);
  if (ec) {
    *error = root.string() + ": " + ec.message();
    return false;
  }
  std::vector<fs::path> open = {realRoot};
  return WalkLevel(root, "", realRoot, &open, files, notes, error);
}

}  // namespace

bool GlobMatches(const std::string& pattern, const std::string& path) {
  return MatchLevels(Split(pattern), 0, Split(path), 0);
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
    if (!WalkFolder(base, files, notes, error)) return SourceKind::kMissing;
    kind = SourceKind::kFolder;
  } else {
    if (!fs::is_directory(base, ec)) {
      *error = "the folder \"" + base.string() + "\" before the pattern does not exist";
      return SourceKind::kMissing;
    }
    std::vector<FoundFile> all;
    if (!WalkFolder(base, &all, notes, error)) return SourceKind::kMissing;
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
