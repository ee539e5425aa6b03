// The uninstaller's log reader and its removal rules on arbitrary logs.
// Input: one byte that sets the size of the pieces the reader is handed
// (the same log must read the same in any pieces), then the log's bytes.
// Properties, checked against this file's own plain reading of the rules:
// - two passes with different piece sizes give the same verdict and the
//   same lines;
// - a checked log holds at most one key line;
// - every path line, taken as a resolved path (each byte one character),
//   is usable only when it is a drive, a colon, a backslash and plain
//   levels; a text found below a folder continues that folder's text; an
//   UninstallString's folder lies inside the command;
// - the bytes as the copy's command line: parsed only in its exact form,
//   and formatted again from what was parsed they parse the same;
// - a key the rules let the uninstaller remove as a product's lies at or
//   below Software\<name> of HCU, HLM or a user, <name> none of the
//   system's; an Add/Remove Programs entry is one level below Uninstall;
//   nep-pack's protected keys are exactly the system's and the entries of
//   other names.
#include <string.h>

#include <string>
#include <utility>
#include <vector>

#include "fuzz_support.h"
#include "package/log_rules.h"
#include "uninstall/removal_args.h"
#include "uninstall/removal_rules.h"
#include "uninstall/uninstall_log.h"

namespace {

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

std::u16string Wide(const std::string& text) {
  std::u16string wide;
  for (unsigned char c : text) wide += char16_t(c);
  return wide;
}

std::string Narrow(const std::u16string& text) {
  std::string narrow;
  for (char16_t c : text) narrow += char(c);
  return narrow;
}

// Drive, colon, backslash, then plain levels joined by one backslash; one
// trailing backslash allowed.
bool IsPlainDrivePath(std::string path) {
  if (path.size() < 3 || Fold(path[0]) < 'A' || Fold(path[0]) > 'Z' || path[1] != ':' ||
      path[2] != '\\') {
    return false;
  }
  if (path.size() > 3 && path.back() == '\\') path.pop_back();
  if (path.size() == 3) return true;
  size_t at = 2;
  while (at < path.size()) {
    size_t end = path.find('\\', at + 1);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(at + 1, end - at - 1);
    if (part.empty() || part == "." || part == "..") return false;
    for (unsigned char c : part) {
      if (c < 0x20 || strchr("<>:\"|?*/", c)) return false;
    }
    at = end;
  }
  return true;
}

void CheckPath(const std::string& text, const std::string& work) {
  std::u16string path = Wide(text);
  bool usable = IsResolvedDrivePath(path.c_str(), path.size());
  FUZZ_CHECK(usable == IsPlainDrivePath(text));
  if (!usable) return;
  std::u16string base = Wide(work);
  size_t baseLength = FolderLength(base.c_str(), base.size());
  size_t below = TextBelow(path.c_str(), path.size(), base.c_str(), baseLength);
  if (below) {
    FUZZ_CHECK(below == baseLength + 1 && below < path.size() && path[baseLength] == u'\\');
    FUZZ_CHECK(Upper(text.substr(0, baseLength)) == Upper(work.substr(0, baseLength)));
  }
  size_t last = LastLevelStart(path.c_str(), path.size());
  FUZZ_CHECK(last <= path.size() && (last == 0 || path[last - 1] == u'\\'));
  size_t position = 3, start = 0, length = 0;
  while (NextLevel(path.c_str(), path.size(), &position, &start, &length)) {
    FUZZ_CHECK(length > 0 && start + length <= path.size());
    FUZZ_CHECK(Narrow(path.substr(start, length)).find('\\') == std::string::npos);
  }
}

void CheckCommand(const std::string& text) {
  std::u16string command = Wide(text);
  size_t start = 0, length = 0;
  if (!CommandFolder(command.c_str(), command.size(), &start, &length)) return;
  FUZZ_CHECK(length > 0 && start + length <= command.size());
  FUZZ_CHECK(length == 3 || command[start + length] == u'\\');
}

void CheckKey(const std::string& text) {
  int root = -1;
  char subkey[kSubkeyCapacity];
  if (!ParseKeyLine(text.c_str(), &root, subkey, sizeof subkey)) return;
  FUZZ_CHECK(root >= 0);
  FUZZ_CHECK(text.substr(text.find(' ') + 1) == subkey);
  std::string rootName = Upper(text.substr(0, text.find(' ')));
  KeyClass kind = ClassifyKey(rootName.c_str(), subkey);
  std::string key = Upper(subkey);
  if (rootName == "HU") {
    size_t level = key.find('\\');
    std::string user = key.substr(0, level);
    key = level == std::string::npos ? std::string() : key.substr(level + 1);
    if (user.size() >= 8 && user.substr(user.size() - 8) == "_CLASSES") {
      FUZZ_CHECK(kind == kKeyOfSystem);
      return;
    }
  }
  if (kind == kKeyOfProduct) {
    FUZZ_CHECK(rootName == "HCU" || rootName == "HLM" || rootName == "HU");
    FUZZ_CHECK(key.compare(0, 9, "SOFTWARE\\") == 0 && key.size() > 9);
    std::string name = key.substr(9, key.find('\\', 9) - 9);
    for (const char* reserved : {"MICROSOFT", "CLASSES", "POLICIES", "WOW6432NODE", "WINDOWS"}) {
      FUZZ_CHECK(name != reserved);
    }
  }
  const char* entry = UninstallEntryName(rootName.c_str(), subkey);
  FUZZ_CHECK((kind == kKeyUninstallEntry) == (entry != nullptr));
  if (entry) {
    FUZZ_CHECK(entry[0] && !strchr(entry, '\\'));
    FUZZ_CHECK(rootName != "HCR" && rootName != "HCC");
  }
  if (rootName == "HCR") FUZZ_CHECK(kind == kKeyOfSystem);
  FUZZ_CHECK(IsProtectedKey(rootName.c_str(), subkey, "Tool") ==
             (kind == kKeyOfSystem ||
              (kind == kKeyUninstallEntry && Upper(entry) != "TOOL")));
}

void CheckArguments(const std::string& text) {
  RemovalArgs args;
  if (!ParseRemovalArgs(text.c_str(), &args)) {
    FUZZ_CHECK(args.parent == 0 && args.go == 0 && !args.dir[0] && !args.program[0]);
    return;
  }
  FUZZ_CHECK(args.dir[0] && args.program[0] && !strpbrk(args.program, "\\/:"));
  char command[1100];
  FUZZ_CHECK(FormatRemovalCommand(command, sizeof command, "C:\\T\\c.exe", uint32_t(args.parent),
                                  uint32_t(args.go), args.dir, args.program));
  RemovalArgs again;
  FUZZ_CHECK(ParseRemovalArgs(SkipProgramPath(command), &again));
  FUZZ_CHECK(again.parent == args.parent && again.go == args.go &&
             strcmp(again.dir, args.dir) == 0 && strcmp(again.program, args.program) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  size_t piece = 1 + data[0] % 64;
  if (data[0] >= 192) piece = kLogChunkBytes;
  const char* bytes = reinterpret_cast<const char*>(data + 1);
  size_t length = size - 1;

  CheckArguments(std::string(bytes, strnlen(bytes, length)));

  static LogLines lines;
  LogSummary summary, again;
  Piecewise first = {{bytes, length, 0}, piece};
  LogParseResult result = CheckUninstallLog(&lines, ReadPieces, &first, &summary);
  Piecewise whole = {{bytes, length, 0}, kLogChunkBytes};
  FUZZ_CHECK(CheckUninstallLog(&lines, ReadPieces, &whole, &again) == result);
  if (result != kLogParsed) return 0;
  FUZZ_CHECK(strcmp(summary.name, again.name) == 0 && strcmp(summary.work, again.work) == 0 &&
             summary.items == again.items && summary.incompleteTail == again.incompleteTail);

  Items items, items2;
  Piecewise pass = {{bytes, length, 0}, piece};
  FUZZ_CHECK(ForEachLogItem(&lines, ReadPieces, &pass, Collect, &items));
  Piecewise pass2 = {{bytes, length, 0}, 1 + piece % 7};
  FUZZ_CHECK(ForEachLogItem(&lines, ReadPieces, &pass2, Collect, &items2));
  FUZZ_CHECK(items == items2 && items.size() == summary.items);

  int keys = 0;
  for (const auto& item : items) {
    if (item.first == kLineDelK) {
      ++keys;
      CheckKey(item.second);
    } else {
      CheckPath(item.second, summary.work);
      CheckCommand(item.second);
    }
  }
  FUZZ_CHECK(keys <= 1);
  return 0;
}
