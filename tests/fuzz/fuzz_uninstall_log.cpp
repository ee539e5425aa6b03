// The uninstaller's log reader and its removal rules on arbitrary logs.
// Input: one byte that sets the size of the pieces the reader is handed
// (the same log must read the same in any pieces), then the log's bytes.
// Properties, checked against this file's own plain reading of the rules:
// - two passes with different piece sizes give the same verdict and the
//   same lines;
// - a checked log holds at most one key line and one directory line
//   outside its "Work" directory;
// - every line the rules allow names a canonical path (drive, colon, one
//   backslash between plain components) strictly below "Work", a ".lnk"
//   directly in the desktop folder, or exactly the Start-menu group; no
//   allowed directory is or holds a shell folder; an allowed key has two
//   levels or more and lies outside the system's and other products'
//   subtrees, but for the product's own Uninstall entry.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "package/log_rules.h"
#include "uninstall/removal_rules.h"
#include "uninstall/uninstall_log.h"

namespace {

const char kDesktop[] = "C:\\Users\\u\\Desktop";
const char kPrograms[] = "C:\\Users\\u\\Start Menu\\Programs";
const char* const kShellFolders[] = {kDesktop, kPrograms,
                                     "C:\\Users\\u\\Start Menu\\Programs\\Startup",
                                     "C:\\Users\\u\\Documents", "C:\\Users\\u"};

struct Piecewise {
  LogBytes bytes;
  size_t piece;
};

long ReadPieces(void* source, char* buffer, size_t capacity) {
  Piecewise* p = static_cast<Piecewise*>(source);
  return ReadLogBytes(&p->bytes, buffer, capacity < p->piece ? capacity : p->piece);
}

using Items = std::vector<std::pair<LogLineKind, std::string>>;

void Collect(void* context, LogLineKind kind, const char* text) {
  static_cast<Items*>(context)->push_back({kind, text});
}

char Fold(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string Upper(std::string text) {
  for (char& c : text) c = Fold(c);
  return text;
}

// Drive, colon, then "\component" pieces, each plain.
bool IsCanonical(const std::string& path) {
  if (path.size() < 2 || path[0] < 'A' || path[0] > 'Z' || path[1] != ':') return false;
  size_t at = 2;
  while (at < path.size()) {
    if (path[at] != '\\') return false;
    size_t end = path.find('\\', at + 1);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at + 1, end - at - 1);
    if (part.empty() || part.back() == '.' || part.back() == ' ') return false;
    if (part.find_first_not_of(". ") == std::string::npos) return false;
    for (unsigned char c : part) {
      if (c < 0x20 || strchr("<>:\"|?*", c)) return false;
    }
    at = end;
  }
  return true;
}

bool StrictlyBelow(const std::string& path, const std::string& dir) {
  return !dir.empty() && path.size() > dir.size() + 1 && path[dir.size()] == '\\' &&
         Upper(path.substr(0, dir.size())) == Upper(dir);
}

bool Same(const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }

void CheckKey(const std::string& text, const char* appName) {
  int root = -1;
  char subkey[kSubkeyCapacity];
  if (CheckKeyLine(text.c_str(), appName, &root, subkey, sizeof subkey) != kKeyAllowed) return;
  FUZZ_CHECK(root >= 0);
  std::string rootName = Upper(text.substr(0, text.find(' ')));
  std::string key = Upper(subkey);
  FUZZ_CHECK(text.substr(text.find(' ') + 1) == subkey);
  FUZZ_CHECK(rootName != "HCR");
  FUZZ_CHECK(key.find('\\') != std::string::npos && key.front() != '\\' && key.back() != '\\' &&
             key.find("\\\\") == std::string::npos);
  if (rootName == "HU") key = key.substr(key.find('\\') + 1);
  const std::string own =
      Upper("Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + std::string(appName));
  for (const char* prefix : {"SOFTWARE\\MICROSOFT", "SOFTWARE\\CLASSES", "SOFTWARE\\POLICIES",
                             "SOFTWARE\\WOW6432NODE"}) {
    std::string p = prefix;
    if (key == p || key.compare(0, p.size() + 1, p + "\\") == 0) {
      FUZZ_CHECK(key == own && strchr(appName, '\\') == nullptr && appName[0]);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = 1 + data[0] % 64;
  if (data[0] >= 192) piece = kLogChunkBytes;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;

  static LogLines lines;
  LogSummary summary, again;
  Piecewise first = {{bytes, length, 0}, piece};
  LogParseResult result = CheckUninstallLog(&lines, ReadPieces, &first, NoLeadBytes, &summary);
  Piecewise whole = {{bytes, length, 0}, kLogChunkBytes};
  FUZZ_CHECK(CheckUninstallLog(&lines, ReadPieces, &whole, NoLeadBytes, &again) == result);
  if (result != kLogParsed) return 0;
  FUZZ_CHECK(strcmp(summary.name, again.name) == 0 && strcmp(summary.work, again.work) == 0 &&
             summary.items == again.items && summary.incompleteTail == again.incompleteTail);

  Items items, items2;
  Piecewise pass = {{bytes, length, 0}, piece};
  FUZZ_CHECK(ForEachLogItem(&lines, ReadPieces, &pass, Collect, &items));
  Piecewise pass2 = {{bytes, length, 0}, 1 + piece % 7};
  FUZZ_CHECK(ForEachLogItem(&lines, ReadPieces, &pass2, Collect, &items2));
  FUZZ_CHECK(items == items2 && items.size() == summary.items);

  char work[kPathCapacity] = "";
  CanonicalPath(summary.work, work, sizeof work, NoLeadBytes);
  const char* appName = ApplicationName(summary);
  RemovalPlaces places = {work, kDesktop, kPrograms, appName, kShellFolders,
                          int(sizeof kShellFolders / sizeof kShellFolders[0])};
  int keys = 0, outside = 0;
  for (const auto& item : items) {
    char canonical[kPathCapacity];
    const std::string& text = item.second;
    if (item.first == kLineDelK) {
      ++keys;
      CheckKey(text, appName);
      continue;
    }
    if (item.first == kLineDelD && CanonicalPath(text.c_str(), canonical, sizeof canonical,
                                                 NoLeadBytes) &&
        !StrictlyBelow(canonical, work)) {
      ++outside;
    }
    RemovalVerdict verdict =
        item.first == kLineDelF
            ? CheckFileLine(text.c_str(), places, canonical, NoLeadBytes)
            : CheckDirectoryLine(text.c_str(), places, canonical, NoLeadBytes);
    if (verdict != kRemovalAllowed) continue;
    std::string path = canonical;
    FUZZ_CHECK(IsCanonical(path));
    if (StrictlyBelow(path, work)) {
      // below the install directory
    } else if (item.first == kLineDelF) {
      FUZZ_CHECK(StrictlyBelow(path, kDesktop) &&
                 path.find('\\', strlen(kDesktop) + 1) == std::string::npos &&
                 Upper(path.substr(path.size() - 4)) == ".LNK");
    } else {
      FUZZ_CHECK(Same(path, std::string(kPrograms) + "\\" + appName));
    }
    if (item.first == kLineDelD) {
      for (const char* folder : kShellFolders) {
        FUZZ_CHECK(!Same(path, folder) && !StrictlyBelow(folder, path));
      }
    }
  }
  FUZZ_CHECK(keys <= 1 && outside <= 1);
  // The same rules under a double-byte code page's lead bytes: no overrun.
  for (const auto& item : items) {
    char canonical[kPathCapacity];
    CheckFileLine(item.second.c_str(), places, canonical,
                  [](unsigned char c) { return c >= 0x81 && c <= 0xFE; });
  }
  return 0;
}
