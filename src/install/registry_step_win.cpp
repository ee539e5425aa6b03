// The registry step: the key of the first "root" entry, logged with a
// "DelK" line before it is created, and the REG_SZ values of the "valr"
// entries that stand between it and the next "root" entry (those of type
// "REG_SZ", and of nep's "REG_SZ_QUOTED" in double quotes). The removal,
// value and failure texts are built whole: a cut "DelK" line names another
// key, a cut "DESTDIR" value another directory.
#include <string.h>

#include "install/install_steps.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/package_archive.h"
#include "package/product_texts.h"
#include "package/registry_names.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"

namespace {

bool SameAsTheSystemCompares(const char* rootName, const char* tableName) {
  return lstrcmpiA(rootName, tableName) == 0;
}

// The predefined key of `rootName`, compared as lstrcmpiA compares; nothing
// for a name outside the table, whose key then cannot be created.
HKEY PredefinedKey(const char* rootName) {
  static const HKEY kKeys[kRootNameCount] = {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT,
                                             HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER, HKEY_USERS};
  int index = FindRootName(rootName, SameAsTheSystemCompares);
  return index < 0 ? nullptr : kKeys[index];
}

// Logs the key of the root entry at `index` with its "DelK" line, then
// creates it (or opens it) into *key. On kStepKeyFailed, *subkey is a copy
// of the subkey for the message.
StepResult CreateRootKey(int32_t index, HKEY* key, char** subkey) {
  HeldEntry held(index);
  KeyEntry entry;
  if (ParseKeyEntry(held.payload, held.size, &entry) != kEntryOk) return kStepCorrupt;
  char* removal = JoinText(entry.rootName, " ", entry.subkey);
  bool logged = WriteLogLine(kTagDelKey, removal);
  FreeText(removal);
  if (!logged) return kStepCreateFailed;

  HKEY root = PredefinedKey(entry.rootName);
  if (root && RegCreateKeyExA(root, entry.subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, key,
                              nullptr) == ERROR_SUCCESS) {
    return kStepGoOn;
  }
  *subkey = JoinText(entry.subkey, "", "");
  return kStepKeyFailed;
}

void MakeDateText(char* text, size_t capacity) {
  SYSTEMTIME now;
  GetSystemTime(&now);
  InstallDate date = {now.wDay, now.wMonth, now.wYear, now.wHour, now.wMinute, now.wSecond};
  FormatInstallDate(date, text, capacity);
}

struct ValueTexts {
  char sourceDir[kSetupPathSize];
  char date[kDateTextSize];
};

// The value of the "valr" entry at `index`, written when its type is
// REG_SZ (or nep's REG_SZ_QUOTED); false when the entry is damaged.
bool WriteValue(const ProgressView& view, HKEY key, int32_t index, const ValueTexts& texts) {
  HeldEntry held(index);
  ValueEntry entry;
  if (ParseValueEntry(held.payload, held.size, &entry) != kEntryOk) return false;
  SetItemText(view, entry.valueName);
  char* value = ExpandValueData(entry.dataString, texts.sourceDir, setupState.installDir,
                                texts.date);
  ValueType type = ValueTypeOf(entry.typeString);
  if (value && type == kValueQuotedString) {
    char* quoted = JoinText("\"", value, "\"");
    FreeText(value);
    value = quoted;
  }
  if (value && type != kValueNotWritten) {
    RegSetValueExA(key, entry.valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                   static_cast<DWORD>(strlen(value) + 1));
  }
  FreeText(value);
  return true;
}

// The values of the "valr" records in [first, end); false on a damaged
// entry.
bool WriteValues(const ProgressView& view, HKEY key, int32_t first, int32_t end) {
  PackageArchive* archive = setupState.archive;
  uint32_t count = 0;
  for (int32_t i = archive->findTag(kTagValue, first, end); i >= 0;
       i = archive->findTag(kTagValue, i + 1, end)) {
    ++count;
  }
  ValueTexts texts;
  SourceDirText(setupState.setupDir, texts.sourceDir, sizeof texts.sourceDir);
  MakeDateText(texts.date, sizeof texts.date);
  if (count == 0) return true;
  SetStatusText(view, InstallerText(NEP_TEXT_CREATE_REGISTRY_KEYS));
  SetProgressRange(view, count);
  SetProgressPos(view, 0);
  uint32_t done = 0;
  for (int32_t i = archive->findTag(kTagValue, first, end); i >= 0;
       i = archive->findTag(kTagValue, i + 1, end)) {
    if (!WriteValue(view, key, i, texts)) return false;
    SetProgressPos(view, ++done);
  }
  return true;
}

}  // namespace

StepResult RunRegistryStep(const ProgressView& view, char** subkey) {
  PackageArchive* archive = setupState.archive;
  int32_t root = archive->findTag(kTagRoot, 0, -1);
  if (root < 0) return kStepGoOn;
  int32_t end = archive->findTag(kTagRoot, root + 1, -1);  // -1: the directory's end
  HKEY key = nullptr;
  StepResult result = CreateRootKey(root, &key, subkey);
  if (result != kStepGoOn) return result;
  bool written = WriteValues(view, key, root, end);
  RegCloseKey(key);
  return written ? kStepGoOn : kStepCorrupt;
}
