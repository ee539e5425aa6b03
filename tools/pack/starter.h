// nep-pack init: a starter manifest for a folder of files. It names the
// application after the folder, installs everything at the folder's top
// (each file and sub-folder as its own [[files]] entry), runs the one
// program there and gives it a Start-menu shortcut, installs the
// uninstaller, and shows every other key as a commented example. What it
// writes is accepted by `nep-pack build --check` as it stands: a name that
// the installer could not carry is left out, with the reason, in a
// comment.
#ifndef NEP_PACK_STARTER_H
#define NEP_PACK_STARTER_H

#include <string>
#include <vector>

// One name at the top of the folder, as the file system gives it.
struct StarterEntry {
  std::string name;
  enum Kind { kFile, kFolder, kOther } kind = kFile;  // kOther: a link, a FIFO, ...
  bool empty = false;  // a folder with no file anywhere below it
};

// The manifest for the folder named `folderName` that holds `entries`;
// `schemaPath`, when not empty, goes into its first line for editors
// (`#:schema PATH`). `*entryCount`, when given, is the number of
// [[files]] entries written.
std::string StarterManifest(const std::string& folderName, std::vector<StarterEntry> entries,
                            const std::string& schemaPath, size_t* entryCount = nullptr);

// The application name made from a folder's name: the characters the
// installer can show and Windows allows in a folder name, at most the
// dialog's 67, trimmed; "My Application" when nothing of it is left.
std::string StarterAppName(const std::string& folderName);

// Writes `dir`/nep.toml. Never replaces anything: a file, a link or
// anything else already at that name makes it fail. Returns false with the
// reason; `*path` is the manifest's path either way.
bool WriteStarterManifest(const std::string& dir, const std::string& schemaPath,
                          std::string* path, std::string* summary, std::string* error);

#endif
