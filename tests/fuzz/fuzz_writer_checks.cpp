// The property that holds by construction: everything the writer takes,
// the installer takes. The input is cut into texts (at each occurrence of
// its first byte); each entry kind's texts go through the writer's check
// of its input (package_writer.h), and what a check accepts is laid out as
// the writer lays it out (entries.h) and handed to the installer's parser
// and name rules, which must accept it and give back the same texts.
#include <string.h>

#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package/entries.h"
#include "package/names.h"
#include "package/package_writer.h"
#include "package/registry_names.h"

namespace {

std::vector<std::string> Texts(const uint8_t* data, size_t size) {
  std::vector<std::string> texts;
  if (size == 0) return texts;
  const char* bytes = reinterpret_cast<const char*>(data);
  char cut = bytes[0];
  size_t start = 1;
  for (size_t i = 1; i <= size && texts.size() < 16; ++i) {
    if (i == size || bytes[i] == cut) {
      texts.emplace_back(bytes + start, i - start);
      start = i + 1;
    }
  }
  return texts;
}

template <typename Put>
std::vector<uint8_t> Laid(const Put& put) {
  uint32_t size = put(nullptr, 0);
  FUZZ_CHECK(size > 0);  // the writer's check took the texts: their layout exists
  std::vector<uint8_t> payload(size);
  FUZZ_CHECK(put(payload.data(), size) == size);
  return payload;
}

void StringEntries(const std::string& text) {
  static const EntryTag kTags[] = {kTagAppName, kTagDefaultDir, kTagRun, kTagDelDir,
                                   kTagDelFile};
  for (EntryTag tag : kTags) {
    if (!StringEntryFault(tag, text).empty()) continue;
    std::vector<uint8_t> payload = Laid([&](uint8_t* out, uint32_t capacity) {
      return PutStringEntry(text.c_str(), out, capacity);
    });
    const char* parsed = nullptr;
    FUZZ_CHECK(ParseStringEntry(payload.data(), uint32_t(payload.size()), &parsed) == kEntryOk);
    FUZZ_CHECK(parsed == text);
    // The removal lines are written only for paths that stay inside.
    if (tag == kTagDelDir || tag == kTagDelFile) FUZZ_CHECK(CheckRelativeName(parsed) == kNameOk);
  }
}

void FileEntry_(const std::string& name, uint32_t chunkCount) {
  if (!FileNameFault(name).empty()) return;
  std::vector<ChunkRecord> chunks(chunkCount);
  for (uint32_t i = 0; i < chunkCount; ++i) chunks[i] = {kTagChunk, i, i * 3, i * 7};
  std::vector<uint8_t> payload = Laid([&](uint8_t* out, uint32_t capacity) {
    return PutFileEntry(name.c_str(), 12345, chunks.data(), chunkCount, out, capacity);
  });
  FileEntry entry;
  FUZZ_CHECK(ParseFileEntry(payload.data(), uint32_t(payload.size()), &entry) == kEntryOk);
  FUZZ_CHECK(entry.fileName == name);
  FUZZ_CHECK(entry.fileSize == 12345);
  FUZZ_CHECK(entry.chunkCount == chunkCount);
  for (uint32_t i = 0; i < chunkCount; ++i) {
    ChunkRecord record = FileEntryChunk(entry, i);
    FUZZ_CHECK(record.dataOffset == i && record.unpackedSize == i * 3);
  }
}

void Shortcut(const std::string& link, const std::string& target) {
  if (!ShortcutFault(link, target).empty()) return;
  std::vector<uint8_t> payload = Laid([&](uint8_t* out, uint32_t capacity) {
    return PutShortcutEntry(link.c_str(), target.c_str(), out, capacity);
  });
  ShortcutEntry entry;
  FUZZ_CHECK(ParseShortcutEntry(payload.data(), uint32_t(payload.size()), &entry) == kEntryOk);
  FUZZ_CHECK(entry.linkName == link && entry.targetName == target);
  FUZZ_CHECK(CheckLinkName(entry.linkName) == kNameOk);  // the link step saves it
}

void Key(const std::string& root, const std::string& subkey) {
  if (!KeyFault(root, subkey).empty()) return;
  std::vector<uint8_t> payload = Laid([&](uint8_t* out, uint32_t capacity) {
    return PutKeyEntry(root.c_str(), subkey.c_str(), out, capacity);
  });
  KeyEntry entry;
  FUZZ_CHECK(ParseKeyEntry(payload.data(), uint32_t(payload.size()), &entry) == kEntryOk);
  FUZZ_CHECK(entry.rootName == root && entry.subkey == subkey);
  FUZZ_CHECK(FindRootName(entry.rootName) >= 0);
}

void Value(const std::string& name, const std::string& type, const std::string& data) {
  if (!ValueFault(name, type, data).empty()) return;
  std::vector<uint8_t> payload = Laid([&](uint8_t* out, uint32_t capacity) {
    return PutValueEntry(name.c_str(), type.c_str(), data.c_str(), out, capacity);
  });
  ValueEntry entry;
  FUZZ_CHECK(ParseValueEntry(payload.data(), uint32_t(payload.size()), &entry) == kEntryOk);
  FUZZ_CHECK(entry.valueName == name && entry.typeString == type && entry.dataString == data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::string> texts = Texts(data, size);
  for (size_t i = 0; i < texts.size(); ++i) {
    const std::string& a = texts[i];
    const std::string& b = texts[(i + 1) % texts.size()];
    const std::string& c = texts[(i + 2) % texts.size()];
    StringEntries(a);
    FileEntry_(a, uint32_t(i % 4));
    Shortcut(a, b);
    Key(a, b);
    Value(a, b, c);
  }
  return 0;
}
