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
#include "package/entry_text.h"
#include "package/package_archive.h"
#include "package/product_texts.h"
#include "package/registry_names.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"

namespace {


bool SameAsTheSystemCompares(const char* rootName, const char* tableName) {
  return lstrcmpiA(rootName, tableName) == 0;
}

// The predefined key of `rootName`, compared as lstrcmpiA compares; none
// for a name outside the table, whose key then cannot be created.
HKEY PredefinedKey(const char* rootName) {
  static const HKEY kKeys[kRootNameCount] = {HKEY_LOCAL_MACHINE, HKEY_CLASSES_ROOT,
                                             HKEY_CURRENT_CONFIG, HKEY_CURRENT_USER, HKEY_USERS};
  int index = FindRootName(rootName, SameAsTheSystemCompares);
  return index < 0 ? nullptr : kKeys[index];
}

// The open key of the root entry at `index`, after its "DelK" line; none
// when it cannot be created (then the failure has been shown) or the entry
// is damaged (then it has been reported).
HKEY CreateRootKey(HWND dialog, int32_t index, StepResult* result) {
  PackageArchive* archive = setupState.archive;
  const uint8_t* payload = archive->fetch(index);
  KeyEntry entry;
  if (!payload) {
    *result = StopCorrupt(dialog);
    return nullptr;
  }
  if (ParseKeyEntry(payload, EntryPayloadSize(archive, index), &entry) != kEntryOk) {
    archive->release(index);
    *result = StopCorrupt(dialog);
    return nullptr;
  }
  char* removal = JoinText(entry.rootName, " ", entry.subkey);
  bool logged = WriteLogLine(kTagDelKey, removal);
  FreeText(removal);
  if (!logged) {
    archive->release(index);
    *result = StopCreateFailed(dialog);
    return nullptr;
  }

  HKEY root = PredefinedKey(entry.rootName);
  HKEY key = nullptr;
  if (!root || RegCreateKeyExA(root, entry.subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                               nullptr) != ERROR_SUCCESS) {
    key = nullptr;
    const char* keyFailed = InstallerText(NEP_TEXT_KEY_NOT_CREATED);
    char* failure = JoinText(keyFailed, "", entry.subkey);
    archive->release(index);
    *result = StopRun(dialog, failure ? failure : keyFailed, setupState.appName);
    FreeText(failure);
    return nullptr;
  }
  archive->release(index);
  *result = kStepGoOn;
  return key;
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

// The values of the "valr" records in [first, end); false on a damaged
// entry (not yet reported).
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
    const uint8_t* payload = archive->fetch(i);
    if (!payload) return false;
    ValueEntry entry;
    if (ParseValueEntry(payload, EntryPayloadSize(archive, i), &entry) != kEntryOk) {
      archive->release(i);
      return false;
    }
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
    archive->release(i);
    SetProgressPos(view, ++done);
  }
  return true;
}

}  // namespace

StepResult RunRegistryStep(const ProgressView& view) {
  PackageArchive* archive = setupState.archive;
  int32_t root = archive->findTag(kTagRoot, 0, -1);
  if (root < 0) return kStepGoOn;
  int32_t end = archive->findTag(kTagRoot, root + 1, -1);  // -1: the directory's end
  StepResult result = kStepGoOn;
  HKEY key = CreateRootKey(view.dialog, root, &result);
  if (!key) return result;
  bool written = WriteValues(view, key, root, end);
  RegCloseKey(key);
  return written ? kStepGoOn : StopCorrupt(view.dialog);
}
