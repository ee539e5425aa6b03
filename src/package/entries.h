// Payloads of the entries that the install steps read, parsed within the
// entry's own bytes, and written by the package writer: each layout has
// its parser and its writer here, side by side. The package reader hands payloads over unchecked; a
// payload whose inner lengths or terminators run past its size is damaged
// (kEntryDamaged), and the step then reports a damaged package instead of
// reading past it. Every text yielded points into the payload.
#ifndef NEP_PACKAGE_ENTRIES_H
#define NEP_PACKAGE_ENTRIES_H

#include <stdint.h>

#include "package/format.h"

enum EntryParse {
  kEntryOk,
  kEntryDamaged,
};

// String entry ("RunS", "DelD", "DelF"), text of n characters:
//   0      1  textLength   n + 1, not read
//   1      n  text
//   1 + n  1  terminator
// The text runs from byte 1 to the first NUL, which must lie inside.
EntryParse ParseStringEntry(const uint8_t* payload, uint32_t size, const char** text);

// File entry ("Copy"), name of n characters:
//   0       1       fileNameLength  n, without the terminator
//   1       n       fileName        backslashes between levels
//   1 + n   1       terminator      must be 0
//   n + 2   4       fileSize        what the chunks hold together
//   n + 6   4       chunkCount
//   n + 10  16 * c  ChunkRecords
// Accepted only when the size is exactly n + 10 + 16 * chunkCount and the
// name has no ".." level (ClimbsOut, names.h): a name that climbs out of
// the destination would write elsewhere. Every other name is the file
// system's to take or refuse.
struct FileEntry {
  const char* fileName;
  uint32_t fileSize;  // as recorded: the installer writes what the chunks hold
  uint32_t chunkCount;
  const uint8_t* chunks;  // chunkCount records of 16 bytes, unaligned
};
EntryParse ParseFileEntry(const uint8_t* payload, uint32_t size, FileEntry* entry);

// Record `i` (< chunkCount) of a parsed file entry.
ChunkRecord FileEntryChunk(const FileEntry& entry, uint32_t i);

// Shortcut entry ("Grup", "Desk"):
//   0      1  linkNameLength    L: link name length + 1
//   1      1  targetNameLength  M: not read
//   2      L  linkName          its terminator at 1 + L
//   2 + L  .. targetName        up to the first NUL, inside the payload
struct ShortcutEntry {
  const char* linkName;
  const char* targetName;
};
EntryParse ParseShortcutEntry(const uint8_t* payload, uint32_t size, ShortcutEntry* entry);

// Key entry ("root"):
//   0      1  rootNameLength  a: root name length + 1
//   1      2  head bytes      not read
//   3      a  rootName        its terminator at 2 + a
//   3 + a  .. subkey          up to the first NUL, inside the payload
// A root name outside the root-name table is no damage: the registry step
// logs the key and then fails to create it.
struct KeyEntry {
  const char* rootName;
  const char* subkey;
};
EntryParse ParseKeyEntry(const uint8_t* payload, uint32_t size, KeyEntry* entry);

// Value entry ("valr"):
//   0          1  valueNameLength   a: value name length + 1
//   1          1  typeStringLength  b: type string length + 1
//   2          1  head byte         not read
//   3          a  valueName         its terminator at 2 + a
//   3 + a      b  typeString        its terminator at 2 + a + b
//   3 + a + b  .. dataString        up to the first NUL, inside the payload
struct ValueEntry {
  const char* valueName;
  const char* typeString;
  const char* dataString;
};
EntryParse ParseValueEntry(const uint8_t* payload, uint32_t size, ValueEntry* entry);


// ---- writing: the same layouts, for the package writer ----------------
// Each yields the size of the payload for the given texts, and writes it
// into `out` when that size fits in `capacity` (so a first call with no
// buffer measures); 0 when a text is too long for its length byte
// (kMaxShortText, kMaxFileNameLength) or a size does not fit in 32 bits.

// String entry: `text` after its length byte.
uint32_t PutStringEntry(const char* text, uint8_t* out, uint32_t capacity);

// File entry: `fileName`, `fileSize` and the `chunkCount` records.
uint32_t PutFileEntry(const char* fileName, uint32_t fileSize, const ChunkRecord* chunks,
                      uint32_t chunkCount, uint8_t* out, uint32_t capacity);

// Shortcut entry: link name and target name.
uint32_t PutShortcutEntry(const char* linkName, const char* targetName, uint8_t* out,
                          uint32_t capacity);

// Key entry: root name (two zero head bytes) and subkey.
uint32_t PutKeyEntry(const char* rootName, const char* subkey, uint8_t* out, uint32_t capacity);

// Value entry: value name, type string (one zero head byte) and data.
uint32_t PutValueEntry(const char* valueName, const char* typeString, const char* dataString,
                       uint8_t* out, uint32_t capacity);

#endif
