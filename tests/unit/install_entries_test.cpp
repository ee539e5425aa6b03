// Payloads of the install steps' entries: accepted exactly as laid out,
// refused as damaged when an inner length or terminator runs past the
// payload.
#include <string.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "package/entries.h"
#include "package/le_vector.h"

namespace {

typedef std::vector<uint8_t> Bytes;

void Put(Bytes* out, const std::string& text) {
  out->insert(out->end(), text.begin(), text.end());
}
void Put0(Bytes* out, const std::string& text) {
  Put(out, text);
  out->push_back(0);
}
Bytes FileEntryBytes(const std::string& name, uint32_t chunkCount, uint32_t recordsPresent) {
  Bytes out;
  out.push_back(static_cast<uint8_t>(name.size()));
  Put0(&out, name);
  Append32(&out, 0xA1B2C3D4);  // the file's size, read as it is recorded
  Append32(&out, chunkCount);
  for (uint32_t i = 0; i < recordsPresent; ++i) {
    Append32(&out, kTagChunk);
    Append32(&out, 100 + i);
    Append32(&out, 200 + i);
    Append32(&out, 300 + i);
  }
  return out;
}

TEST(FileEntryParse, ReadsNameAndChunks) {
  Bytes bytes = FileEntryBytes("docs\\guide.txt", 2, 2);
  FileEntry entry;
  ASSERT_EQ(ParseFileEntry(bytes.data(), bytes.size(), &entry), kEntryOk);
  EXPECT_STREQ(entry.fileName, "docs\\guide.txt");
  EXPECT_EQ(entry.fileSize, 0xA1B2C3D4u);
  ASSERT_EQ(entry.chunkCount, 2u);
  ChunkRecord second = FileEntryChunk(entry, 1);
  EXPECT_EQ(second.dataOffset, 101u);
  EXPECT_EQ(second.unpackedSize, 201u);
  EXPECT_EQ(second.packedSize, 301u);

  Bytes empty = FileEntryBytes("e", 0, 0);
  ASSERT_EQ(ParseFileEntry(empty.data(), empty.size(), &entry), kEntryOk);
  EXPECT_EQ(entry.chunkCount, 0u);
}

// Each row damages a good entry of two chunks in one way.
struct FileDamage {
  const char* what;
  Bytes bytes;
};

class FileEntryDamage : public ::testing::TestWithParam<FileDamage> {};

TEST_P(FileEntryDamage, IsRefused) {
  FileEntry entry;
  const Bytes& bytes = GetParam().bytes;
  EXPECT_EQ(ParseFileEntry(bytes.empty() ? nullptr : bytes.data(), bytes.size(), &entry),
            kEntryDamaged)
      << GetParam().what;
}

Bytes WithByte(Bytes bytes, size_t at, uint8_t value) {
  bytes[at] = value;
  return bytes;
}
Bytes Cut(Bytes bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}
Bytes Grown(Bytes bytes, size_t extra) {
  bytes.resize(bytes.size() + extra);
  return bytes;
}

// 47 bytes: name length 5, name at 1, NUL at 6, fileSize at 7, chunkCount at 11.
const Bytes kGood = FileEntryBytes("a.txt", 2, 2);

INSTANTIATE_TEST_SUITE_P(
    Table, FileEntryDamage,
    ::testing::Values(
        FileDamage{"no bytes", Bytes()},
        FileDamage{"shorter than the fixed part", Cut(kGood, 9)},
        FileDamage{"name length past the payload", WithByte(kGood, 0, 200)},
        FileDamage{"no terminator where the length says", WithByte(kGood, 6, 'x')},
        FileDamage{"one record fewer than chunkCount", Cut(kGood, 47 - 16)},
        FileDamage{"a record cut short", Cut(kGood, 46)},
        FileDamage{"bytes after the last record", Grown(kGood, 16)},
        FileDamage{"chunkCount whose 16 * count wraps to the size", WithByte(kGood, 14, 0x10)},
        FileDamage{"chunkCount of 2^32 - 1", WithByte(WithByte(WithByte(WithByte(kGood, 11, 0xFF), 12, 0xFF), 13, 0xFF), 14, 0xFF)}));

// Only a name that climbs out of the destination is damage; every other
// name is the file system's to take or refuse (a device's name, a
// character it forbids, a level it resolves).
TEST(FileEntryParse, OnlyANameThatClimbsOutIsDamage) {
  FileEntry entry;
  for (const char* name : {"..\\evil.txt", "docs\\..\\..\\evil.txt", "docs/../evil.txt", "..",
                           "a\\.."}) {
    Bytes bytes = FileEntryBytes(name, 0, 0);
    EXPECT_EQ(ParseFileEntry(bytes.data(), bytes.size(), &entry), kEntryDamaged) << name;
  }
  for (const char* name : {"c:\\evil.txt", "COM1", "docs\\con.txt", "notes. \\a.txt", "COM\xB9",
                           "a*b", "", "notes.", "docs\\\\guide.txt", "\\lead.txt", "sub\\.\\a",
                           "...", ".. \\x", "x..\\y", "..x"}) {
    Bytes bytes = FileEntryBytes(name, 0, 0);
    ASSERT_EQ(ParseFileEntry(bytes.data(), bytes.size(), &entry), kEntryOk) << name;
    EXPECT_STREQ(entry.fileName, name);
  }
}

TEST(StringEntryParse, TextMustEndInside) {
  Bytes good = {4, 'a', 'b', 'c', 0};
  const char* text = nullptr;
  ASSERT_EQ(ParseStringEntry(good.data(), good.size(), &text), kEntryOk);
  EXPECT_STREQ(text, "abc");
  Bytes empty = {1, 0};
  ASSERT_EQ(ParseStringEntry(empty.data(), empty.size(), &text), kEntryOk);
  EXPECT_STREQ(text, "");
  Bytes open = {4, 'a', 'b', 'c'};
  EXPECT_EQ(ParseStringEntry(open.data(), open.size(), &text), kEntryDamaged);
  Bytes one = {1};
  EXPECT_EQ(ParseStringEntry(one.data(), one.size(), &text), kEntryDamaged);
}

Bytes Shortcut(uint8_t linkLength, uint8_t targetLength, const std::string& link,
               const std::string& target) {
  Bytes out = {linkLength, targetLength};
  Put0(&out, link);
  Put0(&out, target);
  return out;
}

TEST(ShortcutEntryParse, ReadsBothNames) {
  Bytes bytes = Shortcut(12, 8, "Sample Tool", "app.exe");
  ShortcutEntry entry;
  ASSERT_EQ(ParseShortcutEntry(bytes.data(), bytes.size(), &entry), kEntryOk);
  EXPECT_STREQ(entry.linkName, "Sample Tool");
  EXPECT_STREQ(entry.targetName, "app.exe");
  // The target length byte is not read.
  bytes[1] = 0;
  ASSERT_EQ(ParseShortcutEntry(bytes.data(), bytes.size(), &entry), kEntryOk);
  EXPECT_STREQ(entry.targetName, "app.exe");
}

TEST(ShortcutEntryParse, DamageIsRefused) {
  ShortcutEntry entry;
  Bytes longLink = Shortcut(40, 8, "Sample Tool", "app.exe");
  EXPECT_EQ(ParseShortcutEntry(longLink.data(), longLink.size(), &entry), kEntryDamaged);
  Bytes shortLink = Shortcut(5, 8, "Sample Tool", "app.exe");  // no NUL at 1 + L
  EXPECT_EQ(ParseShortcutEntry(shortLink.data(), shortLink.size(), &entry), kEntryDamaged);
  Bytes zero = Shortcut(0, 8, "", "app.exe");
  EXPECT_EQ(ParseShortcutEntry(zero.data(), zero.size(), &entry), kEntryDamaged);
  Bytes zeros = Shortcut(0, 0, "", "app.exe");  // no room for the link's terminator
  EXPECT_EQ(ParseShortcutEntry(zeros.data(), zeros.size(), &entry), kEntryDamaged);
  Bytes openTarget = Cut(Shortcut(12, 8, "Sample Tool", "app.exe"), 21);
  EXPECT_EQ(ParseShortcutEntry(openTarget.data(), openTarget.size(), &entry), kEntryDamaged);
}

Bytes Key(uint8_t rootLength, const std::string& root, const std::string& subkey) {
  Bytes out = {rootLength, 0, 0};
  Put0(&out, root);
  Put0(&out, subkey);
  return out;
}

TEST(KeyEntryParse, ReadsRootAndSubkey) {
  Bytes bytes = Key(4, "HCU", "Software\\Sample Tool");
  KeyEntry entry;
  ASSERT_EQ(ParseKeyEntry(bytes.data(), bytes.size(), &entry), kEntryOk);
  EXPECT_STREQ(entry.rootName, "HCU");
  EXPECT_STREQ(entry.subkey, "Software\\Sample Tool");
  Bytes longRoot = Key(60, "HCU", "Software");
  EXPECT_EQ(ParseKeyEntry(longRoot.data(), longRoot.size(), &entry), kEntryDamaged);
  Bytes openSubkey = Cut(Key(4, "HCU", "Software"), 14);
  EXPECT_EQ(ParseKeyEntry(openSubkey.data(), openSubkey.size(), &entry), kEntryDamaged);
  Bytes noSubkey = Cut(Key(4, "HCU", ""), 7);
  EXPECT_EQ(ParseKeyEntry(noSubkey.data(), noSubkey.size(), &entry), kEntryDamaged);
}

// A root name outside the table would get its removal line in the log
// and then fail; the system's comparison would even take "H", soft hyphen,
// "CU" for "HCU". Such an entry is damage, found before anything is done.
// A root outside the table is no damage: the registry step logs the key
// and then fails to create it.
TEST(KeyEntryParse, AnyRootNameIsRead) {
  KeyEntry entry;
  for (const char* root : {"H\xAD" "CU", "HKCU", "HCU ", "h\xE7u", ""}) {
    Bytes bytes = Key(uint8_t(strlen(root) + 1), root, "Software\\Sample Tool");
    ASSERT_EQ(ParseKeyEntry(bytes.data(), bytes.size(), &entry), kEntryOk) << root;
    EXPECT_STREQ(entry.rootName, root);
    EXPECT_STREQ(entry.subkey, "Software\\Sample Tool");
  }
  Bytes lower = Key(4, "hcu", "Software");
  EXPECT_EQ(ParseKeyEntry(lower.data(), lower.size(), &entry), kEntryOk);
  // A length byte of 0: no room for the root's terminator, though a known
  // root follows as if it were the subkey.
  const Bytes noRoot = {0, 0, 0, 'H', 'C', 'U', 0};
  EXPECT_EQ(ParseKeyEntry(noRoot.data(), noRoot.size(), &entry), kEntryDamaged);
}

Bytes Value(uint8_t nameLength, uint8_t typeLength, const std::string& name,
            const std::string& type, const std::string& data) {
  Bytes out = {nameLength, typeLength, 0};
  Put0(&out, name);
  Put0(&out, type);
  Put0(&out, data);
  return out;
}

TEST(ValueEntryParse, ReadsNameTypeAndData) {
  Bytes bytes = Value(5, 7, "Path", "REG_SZ", "DESTDIR\\bin");
  ValueEntry entry;
  ASSERT_EQ(ParseValueEntry(bytes.data(), bytes.size(), &entry), kEntryOk);
  EXPECT_STREQ(entry.valueName, "Path");
  EXPECT_STREQ(entry.typeString, "REG_SZ");
  EXPECT_STREQ(entry.dataString, "DESTDIR\\bin");
  Bytes empty = Value(1, 7, "", "REG_SZ", "");
  ASSERT_EQ(ParseValueEntry(empty.data(), empty.size(), &entry), kEntryOk);
  EXPECT_STREQ(entry.valueName, "");
  EXPECT_STREQ(entry.dataString, "");
}

TEST(ValueEntryParse, DamageIsRefused) {
  ValueEntry entry;
  const Bytes damaged[] = {
      Value(50, 7, "Path", "REG_SZ", "x"),   // name length past the payload
      Value(5, 50, "Path", "REG_SZ", "x"),   // type length past the payload
      Value(3, 7, "Path", "REG_SZ", "x"),    // name terminator not where it says
      Value(5, 3, "Path", "REG_SZ", "x"),    // type terminator not where it says
      Cut(Value(5, 7, "Path", "REG_SZ", "xyz"), 18),  // data without terminator
      Cut(Value(5, 7, "Path", "REG_SZ", ""), 15),     // no data at all
      // A length byte of 0: no room even for the terminator, though a
      // type and data follow as if the name had been left out.
      {0, 7, 0, 'R', 'E', 'G', '_', 'S', 'Z', 0, 'x', 0},
      {5, 0, 0, 'P', 'a', 't', 'h', 0, 'x', 0},
  };
  for (const Bytes& bytes : damaged) {
    EXPECT_EQ(ParseValueEntry(bytes.data(), bytes.size(), &entry), kEntryDamaged);
  }
}

// The writers take a text as long as its length byte can count (255
// characters of a file name; 254 of the others, whose byte counts the
// terminator too) and refuse one character more, writing nothing.
TEST(EntryWrite, TextsUpToTheirLengthBytesAndNoLonger) {
  const std::string s254(254, 's'), s255(255, 's'), f255(255, 'f'), f256(256, 'f');
  uint8_t out[1024];
  EXPECT_EQ(PutFileEntry(f255.c_str(), 7, nullptr, 0, out, sizeof out), 255u + 10);
  EXPECT_EQ(out[0], 255);
  EXPECT_EQ(PutStringEntry(s254.c_str(), out, sizeof out), 254u + 2);
  const char* text = nullptr;
  ASSERT_EQ(ParseStringEntry(out, 254 + 2, &text), kEntryOk);
  EXPECT_EQ(text, s254);
  EXPECT_EQ(PutShortcutEntry(s254.c_str(), s254.c_str(), out, sizeof out), 2u + 255 + 255);
  EXPECT_EQ(PutKeyEntry(s254.c_str(), "Software", out, sizeof out), 3u + 255 + 9);
  EXPECT_EQ(PutValueEntry(s254.c_str(), s254.c_str(), "x", out, sizeof out), 3u + 255 + 255 + 2);
  ValueEntry value;
  ASSERT_EQ(ParseValueEntry(out, 3 + 255 + 255 + 2, &value), kEntryOk);
  EXPECT_EQ(value.valueName, s254);
  EXPECT_EQ(value.typeString, s254);

  memset(out, 0xAB, sizeof out);
  EXPECT_EQ(PutFileEntry(f256.c_str(), 7, nullptr, 0, out, sizeof out), 0u);
  // A chunk table that would take the entry past 4 GiB is no entry.
  EXPECT_EQ(PutFileEntry("a", 7, nullptr, 0x20000000u, out, sizeof out), 0u);
  EXPECT_EQ(PutStringEntry(s255.c_str(), out, sizeof out), 0u);
  EXPECT_EQ(PutShortcutEntry(s255.c_str(), "t", out, sizeof out), 0u);
  EXPECT_EQ(PutShortcutEntry("l", s255.c_str(), out, sizeof out), 0u);
  EXPECT_EQ(PutKeyEntry(s255.c_str(), "Software", out, sizeof out), 0u);
  EXPECT_EQ(PutValueEntry(s255.c_str(), "REG_SZ", "x", out, sizeof out), 0u);
  EXPECT_EQ(PutValueEntry("v", s255.c_str(), "x", out, sizeof out), 0u);
  EXPECT_EQ(out[0], 0xAB);
}

// No payload (a fetch that failed) is damage, whatever size is given.
TEST(EntryParse, NoPayloadIsDamage) {
  const char* text = nullptr;
  FileEntry file;
  ShortcutEntry shortcut;
  KeyEntry key;
  ValueEntry value;
  for (uint32_t size : {0u, 2u, 3u, 64u}) {
    EXPECT_EQ(ParseStringEntry(nullptr, size, &text), kEntryDamaged) << size;
    EXPECT_EQ(ParseFileEntry(nullptr, size, &file), kEntryDamaged) << size;
    EXPECT_EQ(ParseShortcutEntry(nullptr, size, &shortcut), kEntryDamaged) << size;
    EXPECT_EQ(ParseKeyEntry(nullptr, size, &key), kEntryDamaged) << size;
    EXPECT_EQ(ParseValueEntry(nullptr, size, &value), kEntryDamaged) << size;
  }
}

}  // namespace
