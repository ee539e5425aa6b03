// Byte layout of a nep package: the one place where its structures,
// tags and constants are defined. The installer's reader and the packer's
// writer both include this header.
//
// Resource layout (all integers unsigned 32-bit little-endian):
//
//   offset 0   ArchiveHeader, 52 bytes
//   offset 52  data area: stored bytes of entries and file chunks,
//              each addressed as dataBase + dataOffset
//   directoryOffset  one zlib stream of directorySize bytes that unpacks
//              to recordCount * 44 bytes of DirectoryRecords
//
// The last record may be the package's checksum ("ChkS", package_sum.h):
// the Adler-32 of all of the above but its own value.
//
// A piece whose packedSize equals its unpackedSize is stored raw;
// otherwise it is a zlib stream that unpacks to exactly unpackedSize.
// nep-pack never stores a piece raw (raw bytes carry no check): what
// deflate does not shrink becomes a longer stream of stored blocks. Raw
// pieces of other writers are still read.
#ifndef NEP_PACKAGE_FORMAT_H
#define NEP_PACKAGE_FORMAT_H

#include <stdint.h>

typedef uint32_t EntryTag;

// A tag is four characters in file order, read as a little-endian word.
#define NEP_TAG(a, b, c, d) \
  ((EntryTag)(uint8_t)(a) | ((EntryTag)(uint8_t)(b) << 8) | \
   ((EntryTag)(uint8_t)(c) << 16) | ((EntryTag)(uint8_t)(d) << 24))

enum : EntryTag {
  kTagAppName    = NEP_TAG('A', 'p', 'p', 'N'),  // string: application name
  kTagSum        = NEP_TAG('S', 'u', 'm', 'C'),  // no data: total file bytes
  kTagDefaultDir = NEP_TAG('D', 'i', 'r', 'D'),  // string: destination base
  kTagPicture    = NEP_TAG('B', 'm', 'p', 'T'),  // packed DIB, found by name
  kTagCopy       = NEP_TAG('C', 'o', 'p', 'y'),  // file entry with chunks
  kTagGroupLink  = NEP_TAG('G', 'r', 'u', 'p'),  // Start-menu shortcut
  kTagDeskLink   = NEP_TAG('D', 'e', 's', 'k'),  // desktop shortcut
  kTagRoot       = NEP_TAG('r', 'o', 'o', 't'),  // registry key
  kTagValue      = NEP_TAG('v', 'a', 'l', 'r'),  // REG_SZ value of the key
  kTagDelDir     = NEP_TAG('D', 'e', 'l', 'D'),  // string: dir to remove
  kTagDelFile    = NEP_TAG('D', 'e', 'l', 'F'),  // string: file to remove
  kTagRun        = NEP_TAG('R', 'u', 'n', 'S'),  // string: program to start
  kTagCodePage   = NEP_TAG('C', 'o', 'd', 'P'),  // string: the texts' code page, e.g. "1251"
  kTagChecksum   = NEP_TAG('C', 'h', 'k', 'S'),  // 4 bytes: Adler-32 of the package (package_sum.h)
  kTagChunk      = NEP_TAG(' ', 'e', 'i', 'P'),  // in every ChunkRecord
  kTagDelKey     = NEP_TAG('D', 'e', 'l', 'K'),  // uninstall-log line kind
  kTagLogName    = NEP_TAG('N', 'a', 'm', 'e'),  // uninstall-log line kind
  kTagLogWork    = NEP_TAG('W', 'o', 'r', 'k'),  // uninstall-log line kind
};

// The bytes "1cra" that every package carries in its header.
#define NEP_PACKAGE_TAG NEP_TAG('1', 'c', 'r', 'a')

// The resource that holds the package: type "SETUP", integer name 101.
#define NEP_RESOURCE_TYPE "SETUP"
enum { kPackageResourceId = 101 };

enum {
  kNameFieldSize = 16,         // names: at most 15 characters and a NUL
  kMaxFileNameLength = 255,    // one length byte in a file entry
  kChunkSize = 512000,         // unpacked bytes per file chunk
  kFileEntryFixedSize = 10,    // length byte, NUL, fileSize, chunkCount
};

// Text limits that the writer, nep-pack and the installer share.
enum {
  kMaxShortText = 254,      // a text after a length byte that counts its NUL too
  kMaxNameText = 79,        // the installer's name fields ("AppN", the folder
                            // browser's title): 80 bytes with the NUL
  kMaxAppNameLength = 67,   // "for install " and "AppN" fit in those 79
  kMaxPathLength = 259,     // a path the installer builds: 260 bytes with the NUL
};

// The uninstall log that the installer writes into the install directory
// (its name and rules: log_rules.h) and nep-uninstall reads: lines of
// "<tag> <text>\n" with the tags kTagLogName, kTagLogWork, kTagDelFile,
// kTagDelDir and kTagDelKey.

// The four bytes of `tag` in reading order ("Name" is 4E 61 6D 65), as a
// log line starts with them.
inline void TagBytes(EntryTag tag, uint8_t bytes[4]) {
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(tag >> (8 * i));
}

// True when the four bytes at `text` are those of `tag`.
inline bool StartsWithTag(const char* text, EntryTag tag) {
  for (int i = 0; i < 4; ++i) {
    if (static_cast<uint8_t>(text[i]) != static_cast<uint8_t>(tag >> (8 * i))) return false;
  }
  return true;
}

// ArchiveHeader, 52 bytes at offset 0.
//   0  12 reserved         zero
//  12   4 packageTag       "1cra"
//  16  16 packageName      NUL-padded text
//  32   4 dataBase         added to every entry and chunk offset
//  36   4 directoryOffset  absolute position of the directory stream
//  40   4 reservedWord     0
//  44   4 recordCount      number of 44-byte records
//  48   4 directorySize    length of the directory stream
struct ArchiveHeader {
  uint8_t reserved[12];
  uint32_t packageTag;
  char packageName[kNameFieldSize];
  uint32_t dataBase;
  uint32_t directoryOffset;
  uint32_t reservedWord;
  uint32_t recordCount;
  uint32_t directorySize;
};

// DirectoryRecord, 44 bytes.
//   0  4 tag           kind of entry
//   4  4 dataOffset    from dataBase; 0: no stored bytes, the record is the data
//   8  4 unpackedSize  payload length (for "SumC": the total of all files)
//  12  4 packedSize    stored length
//  16  4 cachedData    0 in the file, not used by the reader
//  20  4 refCount      0 in the file, not used by the reader
//  24  4 index         the record's own position; a lookup by name yields it
//  28 16 name          NUL-padded text
struct DirectoryRecord {
  EntryTag tag;
  uint32_t dataOffset;
  uint32_t unpackedSize;
  uint32_t packedSize;
  uint32_t cachedData;
  uint32_t refCount;
  uint32_t index;
  char name[kNameFieldSize];
};

// ChunkRecord, 16 bytes, inside a file entry.
//   0  4 tag           " eiP", not read
//   4  4 dataOffset    from dataBase
//   8  4 unpackedSize  file bytes in this chunk
//  12  4 packedSize    stored length
struct ChunkRecord {
  EntryTag tag;
  uint32_t dataOffset;
  uint32_t unpackedSize;
  uint32_t packedSize;
};

static_assert(sizeof(ArchiveHeader) == 52, "on-disk layout");
static_assert(sizeof(DirectoryRecord) == 44, "on-disk layout");
static_assert(sizeof(ChunkRecord) == 16, "on-disk layout");

// Labels that records other than pictures carry in their name field.
#define NEP_LABEL_APPLICATION "Application"  // "AppN", "RunS"
#define NEP_LABEL_COPY "Copy"                // "Copy", "SumC"
#define NEP_LABEL_SHORTCUT "ShortCut"        // "Grup", "Desk"
#define NEP_LABEL_CHECKSUM "Checksum"        // "ChkS"

// The five picture names the installer looks up.
#define NEP_PICTURE_TITLE "title"
#define NEP_PICTURE_SIDE "pic"
#define NEP_PICTURE_LOGO "nep"
#define NEP_PICTURE_PROGRESS "pic1"
#define NEP_PICTURE_DONE "pic2"

#endif
