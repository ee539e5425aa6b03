// Looking into a package: the one in an installer's resource or a raw
// package file. Lists the header and the directory with each entry's
// payload decoded (inspect), and writes out the installed files (extract).
#ifndef NEP_PACK_PACKAGE_VIEW_H
#define NEP_PACK_PACKAGE_VIEW_H

#include <stdint.h>
#include <stdio.h>

#include <string>
#include <vector>

#include "package/format.h"

struct ViewedRecord {
  uint32_t index = 0;
  std::string tag;      // four characters, unprintable bytes as '?'
  std::string name;
  uint32_t offset = 0, packed = 0, unpacked = 0;
  bool readable = true;  // payload fetched and consistent
  std::string summary;   // human-readable payload, UTF-8
  // "Copy" entries:
  std::string fileName;  // UTF-8, backslashes as stored
  uint64_t fileSize = 0;
  uint32_t chunkCount = 0;
  uint64_t chunksPacked = 0;
};

// A notice the installer carries for code of others in it (its resources
// of type kNoticeResourceType): the part's name and the text, as stored.
struct ViewedNotice {
  std::string name;
  std::string text;
};

struct PackageView {
  std::string path;
  bool inExecutable = false;
  std::vector<ViewedNotice> notices;  // an installer's, in resource order
  uint64_t packageOffset = 0;  // in the file
  uint32_t packageSize = 0;
  std::string packageName;
  int codePage = 0;          // of its texts: asked for, else recorded ("CodP"), else 1252
  // A "CodP" entry that names no code page nep-pack knows (its texts are
  // then read in 1252), and what it holds (nothing when it cannot be read).
  bool codePageUnknown = false;
  std::string recordedCodePage;
  uint32_t dataBase = 0, directoryOffset = 0, directorySize = 0, recordCount = 0;
  // The package's checksum (package_sum.h): none, or whether it matches.
  enum Checksum { kNoChecksum, kChecksumMatches, kChecksumDiffers } checksum = kNoChecksum;
  std::vector<ViewedRecord> records;
  uint64_t fileBytes = 0, filePacked = 0;
  int fileCount = 0;
};

// Reads the file at `path` (an installer or a raw package) and describes
// its package, its texts read in `codePage` (0: the one the package
// records, else Windows-1252). Yields false with the reason in `*error`.
bool ViewPackage(const std::string& path, PackageView* view, std::string* error,
                 int codePage = 0);

void PrintPackageText(const PackageView& view, FILE* out);
// Says which code page the package records, for a view whose "CodP" entry
// names none nep-pack knows.
std::string UnknownCodePageNote(const PackageView& view);
void PrintPackageJson(const PackageView& view, FILE* out);

// Writes every "Copy" entry's file below `dir`. Before anything is
// written, every file entry's declared sizes are checked against each
// other and against what their stored bytes can give, chunks that share
// stored bytes refuse the whole package, and the total must fit in the
// free space of `dir`. Files are written without following any link
// (output_folder.h), one chunk piece at a time; a file that fails is
// removed; a name that holds the very file being read (by device and
// inode, however the two are spelled) is refused, so that an installer
// extracted into its own folder stays whole. A package whose "CodP" entry
// names no code page nep-pack knows is refused unless `codePage` says how
// to read its names. Yields the number of files written, or -1 with the
// reasons (one per line) in `*error` when any file failed or the package
// cannot be read.
struct ExtractOptions {
  uint64_t (*freeBytes)() = nullptr;  // for tests: the free space to assume
  int codePage = 0;                   // names read as for ViewPackage
};
int ExtractPackage(const std::string& path, const std::string& dir, const ExtractOptions& options,
                   std::string* error);

// `utf8` with every control character (C0, DEL, C1) written as \xNN, so
// that a text from a package cannot drive the terminal; a NUL no longer
// cuts what follows.
std::string PrintableText(const std::string& utf8);

// Reads and checks every piece of the package at `path`: the directory,
// every entry, every chunk of every file (packed pieces are unpacked,
// which checks their Adler-32), the sizes that must agree, and every entry
// as the installer parses it: each entry the installer would stop for is
// a failure that names its record. Nothing is written. Returns false with
// the reason in `*error` when the package cannot be opened at all;
// otherwise true, with what failed (one text per finding) in the report,
// and what is odd but no damage in its notes.
struct VerifyReport {
  uint32_t records = 0;
  bool checksum = false;   // the package carries a checksum, and it matches
  int files = 0;
  uint64_t chunks = 0;
  uint64_t fileBytes = 0;
  uint64_t rawPieces = 0;  // pieces stored raw (by other writers): no check to make
  std::vector<std::string> failures;
  std::vector<std::string> notes;  // what is odd but no damage, e.g. an unknown code page
};
bool VerifyPackage(const std::string& path, VerifyReport* report, std::string* error);

// The installed name of every "Copy" entry of the installer or package at
// `path`, read as inspect reads it (a hostile file: nothing is run), in
// UTF-8, in directory order. False with the reason in `*error` when the
// package cannot be opened, its code page is unknown (its names could be
// read wrongly), its checksum does not match or a file entry is damaged:
// a list that may lack names is no list. Leaves the name rules' code page
// as it found it.
bool ListInstalledNames(const std::string& path, std::vector<std::string>* names,
                        std::string* error);

#endif
