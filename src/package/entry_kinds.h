// Every kind of entry a package holds, in one table: its tag, the layout
// of its payload (which parser of entries.h reads it) and the label the
// writer puts in its record's name field. The writer, nep-pack's build,
// inspect and verify, and the fuzz seeds go through this table, so a new
// string entry is one row here and its use in the installer.
//
// The installer does not link this table: it finds each entry by its tag
// and knows what it reads.
#ifndef NEP_PACKAGE_ENTRY_KINDS_H
#define NEP_PACKAGE_ENTRY_KINDS_H

#include "package/format.h"

// The layout of an entry's payload.
enum EntryPayload {
  kPayloadString,    // ParseStringEntry
  kPayloadFile,      // ParseFileEntry
  kPayloadShortcut,  // ParseShortcutEntry
  kPayloadKey,       // ParseKeyEntry
  kPayloadValue,     // ParseValueEntry
  kPayloadPicture,   // a packed DIB, found by its record's name
  kPayloadChecksum,  // 4 bytes: the package's Adler-32 (package_sum.h)
  kPayloadNone,      // no stored bytes: the record itself is the data ("SumC")
};

struct EntryKind {
  EntryTag tag;
  EntryPayload payload;
  // The record's name field as the writer fills it; a picture's is its
  // own name, so it has none here.
  const char* label;
};

// The row of `tag`, or nothing for a tag no package entry has.
const EntryKind* FindEntryKind(EntryTag tag);

#endif
