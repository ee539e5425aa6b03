// The installer's own texts from outside input: the command line (quotes
// removed, cut after the last backslash, 260 bytes) and a typed
// destination (the destination rule against a 259-character installer
// folder, then the level walk). Input: command line, NUL, destination.
#include <string.h>

#include <string>

#include "fuzz_support.h"
#include "shell/command_line.h"
#include "ui/install_dir.h"

namespace {

int levelsSeen = 0;

bool Ensure(const char* level) {
  FUZZ_CHECK(strlen(level) < kPathSize);
  return ++levelsSeen % 7 != 0;  // now and then a level that cannot be made
}

void Report(const char* level) { TouchText(level); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  size_t split = input.find('\0');
  std::string commandLine = input.substr(0, split);
  std::string typed = split == std::string::npos ? "" : input.substr(split + 1);
  typed = typed.substr(0, typed.find('\0'));

  char setupDir[kPathSize];
  memset(setupDir, 'x', sizeof setupDir);
  std::string quoteFree;
  for (char c : commandLine) {
    if (c != '"') quoteFree += c;
  }
  bool copied = CopyWithoutQuotes(commandLine.c_str(), setupDir, sizeof setupDir);
  FUZZ_CHECK(copied == (quoteFree.size() < sizeof setupDir));
  FUZZ_CHECK(copied ? quoteFree == setupDir : setupDir[0] == 0);
  if (!CutAfterLastBackslash(setupDir) || !copied) {
    memcpy(setupDir, "c:\\setup\\", 10);
  }

  char installDir[kPathSize];
  if (typed.size() >= sizeof installDir) return 0;  // the edit control holds 259
  memcpy(installDir, typed.c_str(), typed.size() + 1);
  std::string before = installDir;
  if (!ApplyDestinationRule(installDir, setupDir)) {
    FUZZ_CHECK(before == installDir);  // refused, not cut
    return 0;
  }
  FUZZ_CHECK(strlen(installDir) < kPathSize);
  std::string applied = installDir;
  LevelActions actions = {Ensure, Report, nullptr};
  if (!PrepareLevels(installDir, actions)) {
    FUZZ_CHECK(applied == installDir);  // unchanged after a failure
  } else {
    FUZZ_CHECK(strlen(installDir) <= applied.size());
  }
  return 0;
}
