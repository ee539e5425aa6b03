// [[files]]: the files and folders a package installs, with their
// installed names and what `exclude` leaves out.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <toml++/toml.h>

#include "pack/file_set.h"
#include "pack/manifest_reader.h"
#include "package/format.h"
#include "package/log_rules.h"

void ManifestReader::readFileEntry(const toml::table& t) {
  const std::string where = "[[files]]";
  checkKeys(t, where, KeysOf("files"));
  FileEntry e;
  SourcePos destPos;
  std::string destination;
  std::vector<Exclude> excludes;
  bool excludesOk = readExcludes(t, &excludes);
  if (!getString(t, "source", where, true, &e.source, &e.sourcePos) || !excludesOk) return;
  if (getString(t, "destination", where, false, &destination, &destPos)) {
    std::string ansi;
    if (!toAnsi(destination, destPos, "the destination folder", &ansi)) return;
    if (!ansi.empty() && ansi != "." &&
        !checkRelativePath(ansi, destPos, "the destination folder", &e.destAnsi)) {
      return;
    }
  }
  e.haveName = getString(t, "name", where, false, &e.name, &e.namePos);
  std::vector<FoundFile> found;
  if (!findSourceFiles(e, &found)) return;
  if (found.empty()) {
    diag_->warning(e.sourcePos, "folder " + Quoted(e.source) +
                                    " holds no file; nothing is installed from it");
  } else if (!excludes.empty()) {
    excludeFiles(&excludes, &found, e);
  }
  for (const FoundFile& f : found) addFile(e, f);
}

// The files of the entry's source, with what the walk noted about them;
// false (with the error given) when there is nothing to take.
bool ManifestReader::findSourceFiles(const FileEntry& e, std::vector<FoundFile>* found) {
  std::string why;
  std::vector<SourceNote> notes;
  SourceKind kind = FindSourceFiles(plan_->baseDir, e.source, found, &why, &notes);
  for (const SourceNote& note : notes) {
    if (note.isError) {
      error(e.sourcePos, "source " + Quoted(e.source) + ": " + note.text);
    } else {
      diag_->warning(e.sourcePos, "source " + Quoted(e.source) + ": " + note.text);
    }
  }
  if (kind == SourceKind::kMissing) {
    error(e.sourcePos, "source " + Quoted(e.source) + ": " + why +
                           " (paths are relative to the manifest's folder)");
    return false;
  }
  if (e.haveName && kind != SourceKind::kFile) {
    error(e.namePos, "\"name\" renames a single file, but source " + Quoted(e.source) +
                         " is a folder or pattern; use \"destination\" for the folder instead");
    return false;
  }
  return true;
}

// Leaves out what the entry's `exclude` patterns match, and warns about a
// pattern that matches nothing and a source left with no file.
void ManifestReader::excludeFiles(std::vector<Exclude>* excludes, std::vector<FoundFile>* found,
                                  const FileEntry& e) {
  applyExcludes(excludes, found);
  warnLinksIntoExcluded(*excludes, *found, e.source, e.sourcePos);
  for (const Exclude& x : *excludes) {
    if (x.used) continue;
    diag_->warning(x.pos, "exclude " + Quoted(x.pattern) + " matches no file of source " +
                              Quoted(e.source) + "; patterns are matched against paths relative "
                              "to the source, e.g. \"*.pdb\" or \"tests/**\"");
  }
  if (found->empty()) {
    diag_->warning(e.sourcePos, "every file of source " + Quoted(e.source) +
                                    " is excluded; nothing is installed from it");
  }
}

// One found file under its installed name: the "Copy" record, or an
// error when the package cannot carry it under that name.
void ManifestReader::addFile(const FileEntry& e, const FoundFile& f) {
  const SourcePos sourcePos = e.sourcePos;
  const SourcePos namePos = e.haveName ? e.namePos : sourcePos;
  std::string relative = e.haveName ? e.name : f.relativePath;
  std::string ansi, installed;
  if (!toAnsi(relative, namePos,
              e.haveName ? "the installed name" : "the file name " + Quoted(relative), &ansi)) {
    return;
  }
  std::string joined = e.destAnsi.empty() ? ansi : e.destAnsi + "\\" + ansi;
  if (!checkRelativePath(joined, namePos, "the installed name", &installed)) return;
  if (IsLogFileName(installed.c_str())) {
    error(namePos, "installed name " + Quoted(AnsiToUtf8(installed)) +
                       " is the uninstall log's (" + kLogFileName +
                       "), which the installer writes there; install this file under another name");
    return;
  }
  if (installed.size() > size_t(kMaxFileNameLength)) {
    error(sourcePos, "installed name " + Quoted(utf8(installed)) + " is " +
                         std::to_string(installed.size()) +
                         " characters long; the package holds at most 255: shorten it");
    return;
  }
  if (f.size > 0xFFFFFFFFull) {
    error(sourcePos, "file " + Quoted(f.hostPath) +
                         " is 4 GiB or larger; a package holds files below 4 GiB");
    return;
  }
  std::string folded = fold(installed);
  auto added = installedLine_.emplace(folded, sourcePos.line);
  if (!added.second) {
    error(sourcePos, Quoted(utf8(installed)) + " is installed twice (also from line " +
                         std::to_string(added.first->second) +
                         "); give one of them another destination or name");
    return;
  }
  installed_.push_back({installed, sourcePos, folded});
  PlannedRecord& r = add(kTagCopy, sourcePos);
  r.text = installed;
  r.hostPath = f.hostPath;
  r.size = f.size;
  plan_->totalBytes += f.size;
}

// `exclude = [...]` of a [[files]] entry: glob patterns, '/' or '\\'
// between levels. false (with the errors given) when it is not a list of
// non-empty strings.
bool ManifestReader::readExcludes(const toml::table& t, std::vector<Exclude>* excludes) {
  const toml::node* node = t.get("exclude");
  if (!node) return true;
  const toml::array* list = node->as_array();
  if (!list) {
    error(PosOf(node->source()), "\"exclude\" in [[files]] must be a list of patterns, e.g. "
                                 "[\"*.pdb\", \"tests\"]");
    return false;
  }
  bool ok = true;
  for (const toml::node& item : *list) {
    SourcePos p = PosOf(item.source());
    std::string pattern = item.is_string() ? item.as_string()->get() : std::string();
    std::replace(pattern.begin(), pattern.end(), '\\', '/');
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    if (!item.is_string()) {
      error(p, "\"exclude\" in [[files]] must hold strings, not " + TypeName(item));
      ok = false;
    } else if (pattern.empty() || pattern == "/") {
      error(p, "an exclude pattern is empty; write one such as \"*.pdb\"");
      ok = false;
    } else {
      excludes->push_back({item.as_string()->get(), pattern, p, false});
    }
  }
  return ok;
}

namespace {

// A pattern without '/' is matched against every level of the relative
// path (so "*.pdb" and "tests" exclude at any depth); one with '/' against
// the path from its start, and against each folder on the way (so
// "build/tmp" excludes everything below that folder).
bool ExcludeMatches(const std::string& pattern, const std::string& relative) {
  bool anyLevel = pattern.find('/') == std::string::npos;
  size_t start = 0;
  for (;;) {
    size_t end = relative.find('/', start);
    std::string piece = anyLevel ? relative.substr(start, end == std::string::npos ? end : end - start)
                                 : relative.substr(0, end);
    if (GlobMatches(pattern, piece)) return true;
    if (end == std::string::npos) return false;
    start = end + 1;
  }
}

}  // namespace

void ManifestReader::applyExcludes(std::vector<Exclude>* excludes, std::vector<FoundFile>* found) {
  std::vector<FoundFile> kept;
  for (FoundFile& f : *found) {
    Exclude* hit = nullptr;
    for (Exclude& e : *excludes) {
      if (ExcludeMatches(e.pattern, f.relativePath)) {
        hit = &e;
        break;
      }
    }
    if (!hit) {
      kept.push_back(std::move(f));
      continue;
    }
    hit->used = true;
    plan_->excluded.push_back({f.hostPath, hit->written, hit->pos});
  }
  *found = std::move(kept);
}

// A file kept only because a link leads to it: under its own place it
// would be excluded. One warning per link, naming its first such file.
void ManifestReader::warnLinksIntoExcluded(const std::vector<Exclude>& excludes,
                                           const std::vector<FoundFile>& found,
                                           const std::string& source, SourcePos pos) {
  std::map<std::string, std::pair<const FoundFile*, const Exclude*>> first;
  std::map<std::string, size_t> count;
  for (const FoundFile& f : found) {
    if (f.link.empty()) continue;
    for (const Exclude& e : excludes) {
      if (!ExcludeMatches(e.pattern, f.realRelative)) continue;
      first.emplace(f.link, std::make_pair(&f, &e));
      ++count[f.link];
      break;
    }
  }
  for (const auto& [link, hit] : first) {
    size_t more = count[link] - 1;
    diag_->warning(pos, "source " + Quoted(source) + ": the link " + link + " leads to " +
                            Quoted(hit.first->realRelative) + ", which exclude " +
                            Quoted(hit.second->written) + " leaves out, and installs it as " +
                            Quoted(hit.first->relativePath) +
                            (more ? " (and " + std::to_string(more) + " more such file" +
                                        (more == 1 ? "" : "s") + ")"
                                  : "") +
                            "; exclude the link too if they should stay out");
  }
}

void ManifestReader::readFiles(const ManifestValue& value) {
  const toml::array* list = value.node.as_array();
  if (!list || !list->is_array_of_tables()) {
    error(PosOf(value.node.source()), "\"files\" must be a list of tables: write each as [[files]]");
    return;
  }
  haveFiles_ = !list->empty();
  for (const toml::node& entry : *list) readFileEntry(*entry.as_table());
}
