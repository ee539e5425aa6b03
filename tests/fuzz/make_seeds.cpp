// Writes the seed corpus of the fuzz targets into the folder given on the
// command line: whole packages made by the package writer (seeds/archive),
// and the payloads of their entries, sorted by kind, for the parser
// targets. Everything is fixed, so the corpus is the same on every build.
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "package/entry_kinds.h"
#include "package/le_bytes.h"
#include "package/package_archive.h"
#include "package/package_writer.h"
#include "package/pe_resources.h"
#include "seed_pictures.h"
#include "support/pe_image.h"
#include "fuzz_support.h"

namespace {

std::string outRoot;
int seedNumber = 0;

bool WriteSeed(const std::string& target, const void* bytes, size_t size) {
  std::string dir = outRoot + "/" + target;
  mkdir(dir.c_str(), 0755);
  char name[32];
  snprintf(name, sizeof name, "/seed-%03d", ++seedNumber);
  FILE* file = fopen((dir + name).c_str(), "wb");
  if (!file) return false;
  bool ok = fwrite(bytes, 1, size, file) == size;
  return fclose(file) == 0 && ok;
}

// An 8-bit top-down picture with a full colour table, as packages hold.
std::vector<uint8_t> Picture(int width, int rows) {
  uint32_t stride = (uint32_t(width) + 3) & ~3u;
  std::vector<uint8_t> dib(40 + 1024 + stride * rows);
  uint8_t* h = dib.data();
  h[0] = 40;
  memcpy(h + 4, &width, 4);
  int32_t height = -rows;
  memcpy(h + 8, &height, 4);
  h[12] = 1;
  h[14] = 8;
  for (size_t i = 40 + 1024; i < dib.size(); ++i) dib[i] = uint8_t(i * 7);
  return dib;
}

std::vector<uint8_t> Counting(size_t size) {
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = uint8_t(i % 251);
  return bytes;
}

typedef bool (*Fill)(PackageWriter& writer);

bool Small(PackageWriter& w) {
  std::vector<uint8_t> hello = Counting(100);
  return w.addString(kTagAppName, "Hello") && w.addTotal() &&
         w.addString(kTagDefaultDir, "c:\\Apps") &&
         w.addFileBytes("hello.txt", hello.data(), hello.size()) &&
         w.addFileBytes("empty.txt", nullptr, 0) && w.addString(kTagRun, "hello.txt");
}

bool Full(PackageWriter& w) {
  std::vector<uint8_t> big = Counting(kChunkSize + 300);  // two chunks
  std::vector<uint8_t> title = Picture(16, 4);
  std::vector<uint8_t> side = Picture(3, 5);
  return w.addString(kTagAppName, "Full Product") && w.addTotal() &&
         w.addPicture(NEP_PICTURE_TITLE, title.data(), title.size()) &&
         w.addPicture(NEP_PICTURE_PROGRESS, side.data(), side.size()) &&
         w.addFileBytes("bin\\big.dat", big.data(), big.size()) &&
         w.addShortcut(kTagGroupLink, "Full Product", "bin\\big.dat") &&
         w.addShortcut(kTagDeskLink, "Full", "bin\\big.dat") &&
         w.addKey("HCU", "Software\\Nep\\Full") &&
         w.addValue("Path", "REG_SZ", "DESTDIR\\bin") &&
         w.addValue("From", "REG_SZ", "SRCDIR") &&
         w.addValue("When", "REG_SZ", "DATEINSTALL") &&
         w.addValue("Count", "REG_DWORD", "7") && w.addString(kTagDelDir, "bin") &&
         w.addString(kTagDelFile, "bin\\extra.log") && w.addKey("HLM", "Software\\Second") &&
         w.addValue("Late", "REG_SZ", "not written");
}

bool Empty(PackageWriter& w) { return w.addString(kTagAppName, "") && w.addTotal(); }

// The fuzz target that reads payloads of the kind of `tag`, or nothing.
const char* TargetOf(EntryTag tag) {
  const EntryKind* kind = FindEntryKind(tag);
  switch (kind ? kind->payload : kPayloadNone) {
    case kPayloadString: return "string_entry";
    case kPayloadFile: return "file_entry";
    case kPayloadShortcut: return "shortcut_entry";
    case kPayloadKey: return "key_entry";
    case kPayloadValue: return "value_entry";
    case kPayloadPicture: return "picture";
    case kPayloadChecksum: case kPayloadNone: return nullptr;
  }
  return nullptr;
}

// The same package with its directory records stored unpacked, for
// fuzz_archive_layout: the records replace the stream at its offset.
bool WriteLayoutSeed(const std::vector<uint8_t>& package) {
  uint32_t offset = Get32(&package[36]), size = Get32(&package[48]);
  uLongf length = uLongf(Get32(&package[44])) * sizeof(DirectoryRecord);
  std::vector<uint8_t> layout(package.begin(), package.begin() + offset);
  layout.resize(offset + length);
  if (uncompress(layout.data() + offset, &length, package.data() + offset, size) != Z_OK) {
    return false;
  }
  Put32(&layout[48], uint32_t(length));
  return WriteSeed("archive_layout", layout.data(), layout.size()) &&
         WriteSeed("package_view", layout.data(), layout.size());
}

bool WritePackage(const char* name, Fill fill) {
  std::string path = outRoot + "/" + name + ".tmp";
  PackageWriter writer;
  if (!writer.create(path, name) || !fill(writer) || !writer.finish()) {
    fprintf(stderr, "fuzz_seeds: %s: %s\n", name, writer.error().c_str());
    return false;
  }
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(path, &bytes) || remove(path.c_str()) != 0) return false;
  if (!WriteSeed("archive", bytes.data(), bytes.size())) return false;
  if (!WriteLayoutSeed(bytes)) return false;

  PackageArchive* archive = PackageArchive::openMemory(bytes.data(), uint32_t(bytes.size()));
  if (!archive) return false;
  bool ok = true;
  for (uint32_t i = 0; i < archive->recordCount && ok; ++i) {
    const char* target = TargetOf(archive->records[i].tag);
    if (!target) continue;
    const uint8_t* payload = archive->fetch(int32_t(i));
    ok = payload && WriteSeed(target, payload, archive->records[i].unpackedSize);
    archive->release(int32_t(i));
  }
  PackageArchive::Destroy(archive);
  return ok;
}

// Command line, NUL, typed destination.
#define TEXT_SEED(literal) std::string(literal, sizeof(literal) - 1)

bool WriteTextSeeds() {
  const std::string texts[] = {
      TEXT_SEED("\"c:\\Downloads\\setup.exe\"\0Apps\\Product"),
      TEXT_SEED("c:\\setup.exe /S\0d:\\Program Files \\Nep  \\"),
      TEXT_SEED("setup.exe\0"),
  };
  for (const std::string& text : texts) {
    if (!WriteSeed("texts", text.data(), text.size())) return false;
  }
  return true;
}

// Uninstall logs for fuzz_uninstall_log: a piece-size byte, then the log:
// the installer's nine-line example, one with the product's Uninstall
// entry and a drive root, and forged ones (a second key, a second group,
// a shell folder as the group, a protected key, lines climbing out).
bool WriteLogSeeds() {
  const std::string example =
      "Name Remove Sample Tool\n"
      "Work C:\\Program Files\\Sample Tool\n"
      "DelF C:\\Program Files\\Sample Tool\\app.exe\n"
      "DelF C:\\Program Files\\Sample Tool\\docs\\guide.txt\n"
      "DelD C:\\Users\\u\\Start Menu\\Programs\\Sample Tool\n"
      "DelF C:\\Users\\u\\Desktop\\Sample Tool.lnk\n"
      "DelK HCU Software\\Sample Tool\n"
      "DelD C:\\Program Files\\Sample Tool\\docs\n"
      "DelF C:\\Program Files\\Sample Tool\\settings.ini\n";
  const std::string logs[] = {
      std::string("\x05") + example,
      std::string("\xff") + example,
      "\x01Name Remove Demo\nWork T:\\\nDelF T:\\\\demo.exe\nDelK HLM "
      "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Demo\n",
      "\x10Name Remove A\nWork C:\\A\nDelK HCU Software\\A\nDelK HCU Software\\B\n",
      "\x20Name Remove A\nWork C:\\A\nDelD C:\\Users\\u\\Start Menu\\Programs\\A\nDelD C:\\B\n",
      "\x07Name Remove Startup\nWork C:\\A\nDelD C:\\Users\\u\\Start Menu\\Programs\\Startup\n",
      "\x03Name Remove A\nWork C:\\A\nDelK HCU Software\\Microsoft\\Windows\\CurrentVersion\\Run\n",
      "\x02Name Remove A\nWork C:\\A\\\nDelF C:\\A\\\\..\\b\nDelF C:/A/b.\nDelD c:\\a\\d\nDelF C:\\A\\x",
  };
  for (const std::string& log : logs) {
    if (!WriteSeed("uninstall_log", log.data(), log.size())) return false;
  }
  return true;
}

// Images for the PE reader: one without resources, the same with a
// package, and that one with a second package put in (replacing the first).
bool WritePeSeeds() {
  std::vector<uint8_t> plain = nep_test::MinimalPeImage(false), one, two;
  std::string error;
  const char first[] = "first package", second[] = "the second package, longer";
  if (!InjectPackageBytes(plain, first, sizeof first, &one, &error) ||
      !InjectPackageBytes(one, second, sizeof second, &two, &error)) {
    fprintf(stderr, "fuzz_seeds: %s\n", error.c_str());
    return false;
  }
  return WriteSeed("pe_reader", plain.data(), plain.size()) &&
         WriteSeed("pe_reader", one.data(), one.size()) &&
         WriteSeed("pe_reader", two.data(), two.size());
}

// Manifests for the manifest reader, naming only files of its own folder
// (a.txt, b.exe) and no path with a slash.
bool WriteManifestSeeds() {
  const std::string manifests[] = {
      "[application]\nname = \"Seed\"\nrun = \"a.txt\"\nversion = \"1.2.3\"\n"
      "company = \"Nep\"\npackage = \"seed\"\nuninstaller = false\n"
      "[[files]]\nsource = \"a.txt\"\n[[files]]\nsource = \"*.exe\"\ndestination = \"bin\"\n"
      "[[shortcuts]]\nname = \"A\"\ntarget = \"a.txt\"\nplace = [\"menu\", \"desktop\"]\n"
      "[registry]\nroot = \"HCU\"\nkey = 'Software\\Seed'\n"
      "[[registry.values]]\nname = \"Path\"\ndata = \"DESTDIR\"\n"
      "[remove]\nfiles = [\"a.log\"]\ndirectories = [\"logs\"]\n",
      "[application]\nname = \"Two\"\n[[files]]\nsource = \"a.txt\"\nname = \"renamed.txt\"\n"
      "[[shortcuts]]\nname = \"R\"\ntarget = \"renamed.txt\"\nplace = \"menu\"\n",
      "[application]\nname = 'Bad'\ndestinaton = 'x'\n[[files]]\nsource = 'missing'\n"
      "[[shortcuts]]\nname = 'A'\ntarget = 'nowhere'\nplace = ['menu', 'menu']\n",
      "[application]\nname = \"\xE6\x97\xA5 \xF0\x9F\x98\x80\"\ncodepage = \"utf-8\"\nlanguage = \"ja\"\n"
      "uninstaller = true\n[[files]]\nsource = \"a.txt\"\n[texts]\nnext = \"Go\"\n"
      "caption = \"%s setup\"\nremoved = \"%s %s\"\n",
  };
  for (const std::string& text : manifests) {
    if (!WriteSeed("manifest", text.data(), text.size())) return false;
  }
  return true;
}

// Texts for the writer's checks, cut at their first byte: names, roots,
// value texts the writer takes, and some it refuses.
bool WriteWriterSeeds() {
  const std::string texts[] = {
      TEXT_SEED("|HCU|Software\\Vendor\\Tool|docs\\readme.txt|Path|REG_SZ|DESTDIR\\bin"),
      TEXT_SEED("|Tool|bin/tool.exe|hlm|Software|caf\xE9 men\xFC.txt|COM10|Read me."),
      TEXT_SEED("|docs\\con.txt|notes. \\a.txt|COM\xB9|..\\up|a*b|H\xAD" "CU|x\0y"),
  };
  for (const std::string& text : texts) {
    if (!WriteSeed("writer_checks", text.data(), text.size())) return false;
  }
  return true;
}

bool WritePictureSeeds() {
  for (const std::vector<uint8_t>& picture : PictureSeeds()) {
    if (!WriteSeed("picture_file", picture.data(), picture.size())) return false;
  }
  return true;
}

}  // namespace

// Streams for fuzz_unpack: the expected length as a 32-bit word, then the
// stream. nep-pack's packing at the levels it offers, zlib's, stored
// blocks, an empty and a one-byte piece, one stream followed by bytes of
// no stream, and one whose expected length is one short.
std::vector<uint8_t> TextLike(size_t size) {
  static const char* const words[] = {"install", "the ", "package ", "folder\\", "nep ",
                                      "chunk ", "\r\n", "value=", "0123 "};
  std::vector<uint8_t> text;
  uint32_t state = 7;
  while (text.size() < size) {
    state = state * 1103515245u + 12345u;
    const char* word = words[(state >> 16) % 9];
    text.insert(text.end(), word, word + strlen(word));
  }
  text.resize(size);
  return text;
}

std::vector<uint8_t> Noise(size_t size) {
  std::vector<uint8_t> bytes(size);
  uint32_t state = 11;
  for (uint8_t& b : bytes) {
    state = state * 1103515245u + 12345u;
    b = uint8_t(state >> 23);
  }
  return bytes;
}

bool WriteUnpackSeed(uint32_t expected, const std::vector<uint8_t>& stream) {
  std::vector<uint8_t> seed(4);
  Put32(seed.data(), expected);
  seed.insert(seed.end(), stream.begin(), stream.end());
  return WriteSeed("unpack", seed.data(), seed.size());
}

bool WriteUnpackSeeds() {
  const std::vector<uint8_t> payloads[] = {TextLike(20000), Counting(3000), Noise(2500),
                                           Counting(1), std::vector<uint8_t>()};
  for (const std::vector<uint8_t>& payload : payloads) {
    for (int level : {0, 1, 6, 12}) {
      std::vector<uint8_t> packed;
      if (!PackBytes(payload.data(), payload.size(), level, &packed) ||
          !WriteUnpackSeed(uint32_t(payload.size()), packed)) {
        return false;
      }
    }
    for (int level : {1, 9}) {
      uLongf length = compressBound(uLong(payload.size()));
      std::vector<uint8_t> packed(length);
      if (compress2(packed.data(), &length, payload.data(), uLong(payload.size()), level) !=
          Z_OK) {
        return false;
      }
      packed.resize(length);
      if (!WriteUnpackSeed(uint32_t(payload.size()), packed)) return false;
    }
    if (!WriteUnpackSeed(uint32_t(payload.size()),
                         StoredStream(payload.data(), payload.size()))) {
      return false;
    }
  }
  std::vector<uint8_t> text = TextLike(4000), packed;
  if (!PackBytes(text.data(), text.size(), 6, &packed)) return false;
  std::vector<uint8_t> trailed = packed;
  trailed.insert(trailed.end(), {'n', 'o', ' ', 's', 't', 'r', 'e', 'a', 'm'});
  return WriteUnpackSeed(uint32_t(text.size()), trailed) &&
         WriteUnpackSeed(uint32_t(text.size() - 1), packed);
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: fuzz_seeds OUTPUT_DIR\n");
    return 2;
  }
  outRoot = argv[1];
  mkdir(outRoot.c_str(), 0755);
  bool ok = WritePackage("small", Small) && WritePackage("full", Full) &&
            WritePackage("empty", Empty) && WriteTextSeeds() && WritePeSeeds() &&
            WriteManifestSeeds() && WriteLogSeeds() && WriteWriterSeeds() &&
            WritePictureSeeds() && WriteUnpackSeeds();
  return ok ? 0 : 1;
}
