/*
 * Builds the text of a starter TOML manifest from one folder's listing and writes it to a new
 * file. WriteStarterManifest classifies the names at the top of the folder and hands them to
 * StarterManifest, which sorts them, drops those LeftOutReason objects to, and collects the
 * programs among the rest. The Write* helpers then append their sections to one shared string.
 * Their call order matters, because a TOML key belongs to the last table header above it. Names
 * enter the text through TomlString when they are values, and through CommentText when they are
 * raw file system names in comments.
 */
#include "pack/starter.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <filesystem>

#include "pack/ansi_text.h"
#include "pack/host.h"
#include "pack/manifest.h"
#include "package/format.h"
#include "package/log_rules.h"
#include "package/names.h"

namespace fs = std::filesystem;

namespace {

const char kFallbackName[] = "My Application";
// Used both for the path written and for the entry to skip, so the manifest never lists itself as
// a file to install.
const char kManifestName[] = "nep.toml";
// Left-out names listed in the comment; the rest are counted.
const size_t kListedLeftOut = 20;

// A TOML basic string: quotes, backslashes and control characters escaped.
std::string TomlString(const std::string& text) {
  std::string out = "\"";
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative, pass the
  // `c < 0x20` test and be escaped one by one. As it is, UTF-8 sequences go through unchanged.
  for (unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += char(c);
    } else if (c < 0x20 || c == 0x7F) {
      char escape[8];
      snprintf(escape, sizeof escape, "\\u%04X", c);
      out += escape;
    } else {
      out += char(c);
    }
  }
  return out + "\"";
}

// A name from the file system for a comment: printable ASCII as it is,
// every other byte as \xNN (a comment must be valid UTF-8 without control
// characters, and the name may be neither).
std::string CommentText(const std::string& name) {
  std::string out;
  // A name with é in UTF-8 shows as \xC3\xA9. A backslash already in the name is not escaped, so
  // the result is for reading and cannot be turned back reliably.
  for (unsigned char c : name) {
    if (c >= 0x20 && c < 0x7F) {
      out += char(c);
    } else {
      char escape[8];
      snprintf(escape, sizeof escape, "\\x%02X", c);
      out += escape;
    }
  }
  return out;
}

bool EndsWithExe(const std::string& name) {
  // The size test keeps the pointer arithmetic inside the string and also refuses a bare ".exe",
  // which has nothing before the extension. "a.EXE" passes, as case is ignored.
  return name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, ".exe") == 0;
}

// Why the installer could not carry `entry` under its own name at the top
// of the install directory, or empty when it can.
std::string LeftOutReason(const StarterEntry& entry) {
  const std::string& name = entry.name;
  // StarterManifest compares the returned text with this exact string to skip the manifest
  // silently. Change both together, or it will appear among the left-out names.
  if (name == kManifestName) return "this manifest";
  if (name[0] == '.') return "hidden";
  if (entry.kind == StarterEntry::kOther) return "neither a file nor a folder";
  if (entry.kind == StarterEntry::kFolder && entry.empty) return "a folder with no file in it";
  // The checks from here on need the Windows-1252 form, so the conversion comes before them. The
  // length limit too counts converted bytes, not UTF-8 bytes: an é counts once.
  std::string ansi, bad;
  if (!Utf8ToAnsi(name, &ansi, &bad)) return "holds " + bad + ", which Windows-1252 cannot show";
  // `source` in a [[files]] entry may be a glob, so such a name would be read as a pattern instead
  // of as one file.
  if (name.find_first_of("*?[") != std::string::npos) return "holds a wildcard character";
  NameFault fault = CheckPlainName(ansi.c_str());
  if (fault != kNameOk) return NameFaultText(fault);
  if (ansi.size() > size_t(kMaxFileNameLength)) return "a name over 255 characters";
  if (IsLogFileName(ansi.c_str())) return "the uninstall log's name";
  // Both sides are folded, so a name that differs from the uninstaller's only in case is refused
  // too.
  if (FoldAnsiCase(ansi) == FoldAnsiCase(NEP_UNINSTALLER_NAME)) return "the uninstaller's name";
  return "";
}

// True when a file lies anywhere below `folder` (links not followed):
// the installer makes folders only for the files in them.
bool HoldsAFile(const fs::path& folder) {
  std::error_code ec;
  for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    // A separate error code keeps a failed type query from overwriting `ec`, which controls the
    // loop. The walk ends at the first regular file found.
    std::error_code kindError;
    if (!it->is_symlink(kindError) && it->is_regular_file(kindError)) return true;
  }
  return false;
}

void Line(std::string* out, const std::string& text = "") { *out += text + "\n"; }

// Comments after a key start in this column, so that they line up.
const size_t kCommentColumn = 29;

// `code` with `comment` after it, in kCommentColumn when there is room.
void Line(std::string* out, const std::string& code, const char* comment) {
  // The condition also guards the unsigned subtraction. "# level = 6" has 11 characters and gets
  // 18 blanks; code of 28 characters or more gets a single blank, and beyond 28 its comment starts
  // further right.
  size_t pad = code.size() + 1 < kCommentColumn ? kCommentColumn - code.size() : 1;
  *out += code + std::string(pad, ' ') + "# " + comment + "\n";
}

void WriteApplication(std::string* out, const std::string& name,
                      const std::vector<std::string>& programs) {
  Line(out, "[application]");
  Line(out, "name = " + TomlString(name));
  // Only a single program gives an active `run`. With none or several the key stays commented out,
  // since there is no clear choice; WriteShortcuts makes the same distinction and the two must
  // agree.
  if (programs.size() == 1) {
    Line(out, "run = " + TomlString(programs[0]), "started after installing, if the user wants");
  } else if (programs.empty()) {
    Line(out, "# run = \"program.exe\"", "started after installing (none at the top here)");
  } else {
    std::string list;
    for (const std::string& p : programs) list += (list.empty() ? "" : ", ") + p;
    Line(out, "# The folder holds several programs: " + list + ".");
    Line(out, "# Name the one to start after installing (and its shortcut below):");
    Line(out, "# run = " + TomlString(programs[0]));
  }
  // This key and the examples after it must stay ahead of the next table header, so that a line
  // the user uncomments still lands in [application].
  Line(out, "uninstaller = true", ("nep-uninstall.exe, and \"Uninstall " + name +
                                   "\" in the Start menu").c_str());
  Line(out, "# The base folder proposed (default: the user's application data):");
  Line(out, "# destination = 'C:\\Program Files'");
  Line(out, "# elevation = \"admin\"", "needed for Program Files; default \"user\"");
  Line(out, "# version = \"1.0.0\"", "the installer's version resource, with");
  Line(out, "# company = \"Example Ltd\"");
  Line(out, "# description = " + TomlString(name + " setup"));
  Line(out, "# icon = \"setup.ico\"", "the installer's icon, a Windows .ico file");
  Line(out, "# package = \"product\"", "the package's name, at most 15 ASCII characters");
  Line(out, "# codepage = 1252", "the texts' code page (1251 Cyrillic, \"utf-8\" any, ...)");
  Line(out, "# language = \"de\"", "the dialog's texts: de, fr, es, it, pt-BR, nl, pl, cs, ru, ja, ...");
  Line(out, "# level = 6", "deflate level, 0 to 12");
  Line(out, "# add_remove_programs = true", "in Windows' list of installed programs");
  Line(out, "# homepage = \"https://example.com\"", "its link in that list");
  Line(out, "# Installers of earlier versions: what they installed and this one does not");
  Line(out, "# is removed with this one:");
  Line(out, "# previous = [\"releases/setup-1.0.exe\"]");
  Line(out);
  Line(out, "# [pictures]", "PNG, BMP or JPEG, shown in the dialog");
  Line(out, "# title = \"title.png\"", "top left, at most 260 x 39 pixels");
  Line(out, "# side = \"side.png\"", "beside the disk space, 228 x 86");
  Line(out, "# logo = \"logo.png\"", "bottom left, 204 x 31");
  Line(out, "# progress = \"progress.png\"", "in place of title while copying");
  Line(out, "# done = \"done.png\"", "in place of title when done");
  Line(out, "# fit = true", "scale down a picture larger than its place");
  Line(out);
}

void WriteFiles(std::string* out, const std::vector<StarterEntry>& entries) {
  for (const StarterEntry& e : entries) {
    Line(out, "[[files]]");
    Line(out, "source = " + TomlString(e.name));
    // A folder is installed under its own name: "docs" gets both source and destination "docs". A
    // file gets a source only.
    if (e.kind == StarterEntry::kFolder) Line(out, "destination = " + TomlString(e.name));
    Line(out);
  }
  if (entries.empty()) {
    Line(out, "# The folder holds nothing to install yet. Each [[files]] entry takes a file,");
    Line(out, "# a folder or a glob (relative to this manifest's folder):");
    Line(out, "# [[files]]");
    Line(out, "# source = \"program.exe\"");
    Line(out);
  }
  Line(out, "# [[files]]", "a glob below a folder, some files left out");
  Line(out, "# source = \"plugins/**/*.dll\"");
  Line(out, "# destination = \"plugins\"");
  Line(out, "# exclude = [\"*.pdb\", \"tests\"]");
  Line(out, "#");
  Line(out, "# [[files]]", "one file under another name");
  Line(out, "# source = \"build/release/program.exe\"");
  Line(out, "# name = \"bin/program.exe\"");
  Line(out);
}

void WriteShortcuts(std::string* out, const std::string& name,
                    const std::vector<std::string>& programs) {
  // Every line of the section needs the prefix, the header included. If only the header were
  // commented out, the keys would fall into the table before it.
  std::string prefix = programs.size() == 1 ? "" : "# ";
  // The first program is the same one WriteApplication suggests for `run`, so both examples point
  // to one file.
  std::string target = programs.empty() ? "program.exe" : programs[0];
  Line(out, prefix + "[[shortcuts]]");
  Line(out, prefix + "name = " + TomlString(name));
  Line(out, prefix + "target = " + TomlString(target));
  Line(out, prefix + "place = \"menu\"", "or \"desktop\", or [\"menu\", \"desktop\"]");
  Line(out);
}

void WriteRest(std::string* out, const std::string& name) {
  Line(out, "# [registry]", "one key, removed again by the uninstaller");
  Line(out, "# root = \"HCU\"", "HCU, HLM, HCR, HCC or HU");
  // TomlString doubles the backslash, so for "Tool" the line reads key = "Software\\Tool".
  Line(out, "# key = " + TomlString("Software\\" + name));
  Line(out, "#");
  Line(out, "# [[registry.values]]", "string values of that key");
  Line(out, "# name = \"InstallDir\"");
  Line(out, "# data = \"DESTDIR\"", "DESTDIR, SRCDIR, DATEINSTALL at the start are replaced");
  Line(out);
  Line(out, "# [remove]", "removed by the uninstaller besides what was installed");
  Line(out, "# directories = [\"logs\"]");
  Line(out, "# files = [\"settings.ini\"]");
  Line(out);
  Line(out, "# [texts]", "any text of the dialog or the uninstaller, by its key");
  Line(out, "# next = \"Next\"");
}

}  // namespace

std::string StarterAppName(const std::string& folderName) {
  std::string name;
  size_t bytes = 0;
  for (size_t i = 0; i < folderName.size();) {
    // Takes one whole UTF-8 character by adding the continuation bytes (10xxxxxx) that follow. The
    // length is at least 1, so the loop advances even on malformed input.
    size_t length = 1;
    while (i + length < folderName.size() && (uint8_t(folderName[i + length]) & 0xC0) == 0x80) ++length;
    std::string character = folderName.substr(i, length), ansi, bad;
    i += length;
    // Characters that do not convert to exactly one byte are dropped, not replaced. `bytes`
    // therefore counts converted characters, while `name` keeps their UTF-8 form and may be
    // longer.
    if (!Utf8ToAnsi(character, &ansi, &bad) || ansi.size() != 1) continue;
    if (strchr("<>:\"/\\|?*", ansi[0]) || uint8_t(ansi[0]) < 0x20) continue;
    if (bytes + 1 > size_t(kMaxAppNameLength)) break;
    name += character;
    ++bytes;
  }
  // Windows drops blanks and dots at a name's end, and blanks at its
  // start make a name that looks empty.
  while (!name.empty() && (name.back() == ' ' || name.back() == '.')) name.pop_back();
  // Trimming comes after filtering and cutting, as either can expose a blank or dot at an end. "
  // My:App. " loses the colon, then the blank and dot at the end, then the blank in front, giving
  // "MyApp".
  size_t start = name.find_first_not_of(' ');
  name = start == std::string::npos ? "" : name.substr(start);
  std::string ansi, bad;
  // The finished name is checked once more as a whole, because characters that are each allowed
  // can still form a name CheckPlainName refuses.
  if (name.empty() || !Utf8ToAnsi(name, &ansi, &bad) || CheckPlainName(ansi.c_str()) != kNameOk) {
    return kFallbackName;
  }
  return name;
}

std::string StarterManifest(const std::string& folderName, std::vector<StarterEntry> entries,
                            const std::string& schemaPath, size_t* entryCount) {
  // `entries` is the function's own copy, so sorting leaves the caller's list alone. Byte order
  // makes the output independent of the order in which the folder was listed, and fixes which
  // program comes first.
  std::sort(entries.begin(), entries.end(),
            [](const StarterEntry& a, const StarterEntry& b) { return a.name < b.name; });
  std::vector<StarterEntry> kept;
  std::vector<std::string> leftOut, programs;
  for (const StarterEntry& e : entries) {
    if (e.name.empty()) continue;
    std::string why = LeftOutReason(e);
    if (why == "this manifest") continue;
    if (!why.empty()) {
      leftOut.push_back(CommentText(e.name) + " (" + why + ")");
      continue;
    }
    kept.push_back(e);
    // Only kept entries can become programs, so `run` and the shortcut never name a file that is
    // not installed. A folder called "x.exe" does not count.
    if (e.kind == StarterEntry::kFile && EndsWithExe(e.name)) programs.push_back(e.name);
  }
  std::string name = StarterAppName(folderName);
  std::string out;
  if (!schemaPath.empty()) Line(&out, "#:schema " + CommentText(schemaPath));
  Line(&out, "# The manifest of " + name + "'s installer, written by nep-pack init.");
  Line(&out, "# Check it with `nep-pack build --check`, build the installer with");
  Line(&out, "# `nep-pack build -o setup.exe`. Paths of files are relative to this");
  Line(&out, "# folder. The commented lines are examples; every key is described in");
  Line(&out, "# nep.toml(5).");
  if (!leftOut.empty()) {
    Line(&out, "#");
    Line(&out, "# Left out (add them by hand where they belong in the installer):");
    // With 23 names left out, 20 are listed and the next line says "and 3 more".
    for (size_t i = 0; i < leftOut.size() && i < kListedLeftOut; ++i) Line(&out, "#   " + leftOut[i]);
    if (leftOut.size() > kListedLeftOut) {
      Line(&out, "#   and " + std::to_string(leftOut.size() - kListedLeftOut) + " more");
    }
  }
  Line(&out);
  WriteApplication(&out, name, programs);
  WriteFiles(&out, kept);
  WriteShortcuts(&out, name, programs);
  WriteRest(&out, name);
  if (entryCount) *entryCount = kept.size();
  return out;
}

bool WriteStarterManifest(const std::string& dir, const std::string& schemaPath,
                          std::string* path, std::string* summary, std::string* error) {
  *path = (fs::path(dir) / kManifestName).string();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    *error = dir + ": not a folder";
    return false;
  }
  // Resolves a path such as "." to the real folder, whose last part gives the application name. If
  // this fails, `real` is empty and the fallback name is used; the error does not stop the run, as
  // the iterator below sets `ec` anew.
  fs::path real = fs::canonical(dir, ec);
  std::vector<StarterEntry> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    StarterEntry e;
    e.name = it->path().filename().string();
    std::error_code kindError;
    // Must come first: is_regular_file and is_directory follow links, so a link to a file would
    // otherwise be taken for a file.
    if (it->is_symlink(kindError)) {
      e.kind = StarterEntry::kOther;  // followed only inside a source folder
    } else if (it->is_regular_file(kindError)) {
      e.kind = StarterEntry::kFile;
    } else if (it->is_directory(kindError)) {
      e.kind = StarterEntry::kFolder;
      e.empty = !HoldsAFile(it->path());
    } else {
      e.kind = StarterEntry::kOther;
    }
    entries.push_back(e);
  }
  // A listing that broke off midway also ends the loop, and is caught here so that no manifest is
  // written from a partial list.
  if (ec) {
    *error = dir + ": cannot be listed: " + ec.message();
    return false;
  }
  std::string folderName = real.empty() ? "" : real.filename().string();
  size_t files = 0;
  std::string text = StarterManifest(folderName, entries, schemaPath, &files);
  // `summary` is set only after the file has been created, so on failure the caller should read
  // `error` instead.
  if (!CreateNewFile(*path, text, error)) return false;
  *summary = "for " + StarterAppName(folderName) + ", with " + std::to_string(files) +
             " [[files]] " + (files == 1 ? "entry" : "entries");
  return true;
}
