// Texts of string entries ("AppN", "DirD", ...), read within the entry's
// own bytes.
//
// String entry of a text of n characters, n + 2 bytes:
//   0      1  textLength   n + 1, not read
//   1      n  text
//   1 + n  1  terminator   0
#ifndef NEP_PACKAGE_ENTRY_TEXT_H
#define NEP_PACKAGE_ENTRY_TEXT_H

#include <stddef.h>
#include <stdint.h>

struct PackageArchive;

enum EntryTextResult {
  kEntryTextOk,          // the whole text is in the target
  kEntryTextUnreadable,  // the entry cannot be fetched
  kEntryTextMalformed,   // no terminator inside the entry's bytes
  kEntryTextTooLong,     // the text does not fit in the target
};

// Number of bytes that PackageArchive::fetch(index) hands out: the
// record's unpackedSize, or 44 for a record without data (the record
// itself). 0 for a position outside the directory.
uint32_t EntryPayloadSize(const PackageArchive* archive, int32_t index);

// Fetches entry `index`, copies its text into `target` (capacity bytes,
// terminator included) and releases the entry. On any result but
// kEntryTextOk `target` holds an empty text.
EntryTextResult CopyEntryText(PackageArchive* archive, int32_t index, char* target,
                              size_t capacity);

#endif
