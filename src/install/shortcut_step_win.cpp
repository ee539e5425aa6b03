// The shortcut steps: links in the application's group below the user's
// Start-menu Programs folder, and on the desktop when "Place Icons on
// Desktop" is set. One shell-link object serves both steps; its working
// directory is set once.
//
// When the shell gives no link object (or no persist-file interface), no
// shortcut step runs; when it gives no folder, that step is passed over.
// A folder text, target path or link path that does not fit in 259
// characters is passed over as well, never cut: a cut path would save a
// link elsewhere or point it at another file. So is a link that would not
// lie in its step's folder (a ".." level climbs out of it): a link name
// may name a sub-folder, and the link is then saved only if that
// sub-folder exists. The group folder is passed over when the application
// name holds a separator or would name a folder above Programs.
#include <objbase.h>
#include <shlobj.h>
#include <string.h>

#include "common/ansi_names.h"
#include "common/bounded_text.h"
#include "common/system_api.h"
#include "install/install_steps.h"
#include "install/install_text.h"
#include "package/entries.h"
#include "package/names.h"
#include "package/package_archive.h"
#include "package/product_texts.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"

namespace {

const char kLinkExtension[] = ".lnk";

enum { kWidePathSize = 260 };

struct LinkObject {
  IShellLinkA* link;
  IPersistFile* file;
};

HRESULT CreateShellLink(IShellLinkA** link) {
  typedef HRESULT(WINAPI * Fn)(REFCLSID, LPUNKNOWN, DWORD, REFIID, LPVOID*);
  Fn create = reinterpret_cast<Fn>(
      reinterpret_cast<void*>(SystemProc(kOle32, "CoCreateInstance")));
  *link = nullptr;
  if (!create) return E_NOTIMPL;
  return create(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                reinterpret_cast<void**>(link));
}

// A backslash or a slash, double-byte characters taken whole.
bool HoldsSeparator(const char* name) {
  for (const char* c = name; *c; ++c) {
    if (SystemLeadByte(static_cast<unsigned char>(*c)) && c[1]) {
      ++c;
    } else if (*c == '\\' || *c == '/') {
      return true;
    }
  }
  return false;
}

int32_t CountRecords(EntryTag tag) {
  PackageArchive* archive = setupState.archive;
  int32_t count = 0;
  for (int32_t i = archive->findTag(tag, 0, -1); i >= 0; i = archive->findTag(tag, i + 1, -1)) {
    ++count;
  }
  return count;
}

// `path`, as the system resolves it, lies in `folder` or below it (or is
// `folder` itself, when `orSame`). Both are resolved alike from texts that
// begin alike, so their resolved forms begin alike unless `path` climbs
// out (or names a device, "\\.\CON").
bool ResolvesInto(const char* path, const char* folder, bool orSame) {
  char resolvedFolder[kSetupPathSize];
  char resolved[kSetupPathSize];
  DWORD folderLength = GetFullPathNameA(folder, sizeof resolvedFolder, resolvedFolder, nullptr);
  DWORD length = GetFullPathNameA(path, sizeof resolved, resolved, nullptr);
  if (folderLength == 0 || folderLength >= sizeof resolvedFolder || length == 0 ||
      length >= sizeof resolved || length < folderLength ||
      strncmp(resolved, resolvedFolder, folderLength) != 0) {
    return false;
  }
  char next = resolved[folderLength];
  if (next == 0) return orSame;
  return next == '\\' || resolvedFolder[folderLength - 1] == '\\';
}

// Saves one link of `entry` in `folder`; a path that does not fit, or that
// would not lie in the folder, is passed over. `logLink`: the desktop's
// "DelF" line before the save. False only when that line cannot be
// written.
bool SaveLink(const LinkObject& object, const ShortcutEntry& entry, const char* folder,
              bool logLink) {
  char target[kSetupPathSize];
  char path[kSetupPathSize];
  if (ClimbsOut(entry.linkName)) return true;
  if (!JoinPathBounded(target, sizeof target, setupState.installDir, entry.targetName)) {
    return true;
  }
  if (!JoinPathBounded(path, sizeof path, folder, entry.linkName) ||
      !AppendText(path, sizeof path, kLinkExtension) || !ResolvesInto(path, folder, false)) {
    return true;
  }
  object.link->SetPath(target);
  object.link->SetDescription(entry.targetName);
  if (logLink && !WriteLogLine(kTagDelFile, path)) return false;
  WCHAR widePath[kWidePathSize];
  if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, kWidePathSize) == 0) return true;
  object.file->Save(widePath, TRUE);
  return true;
}

// The link of the `tag` record at `index`: kStepCorrupt for a damaged
// entry, kStepCreateFailed when its log line cannot be written.
StepResult MakeLink(const ProgressView& view, const LinkObject& object, int32_t index,
                    const char* folder, bool logLink) {
  HeldEntry held(index);
  ShortcutEntry entry;
  if (ParseShortcutEntry(held.payload, held.size, &entry) != kEntryOk) return kStepCorrupt;
  SetItemText(view, entry.linkName);
  return SaveLink(object, entry, folder, logLink) ? kStepGoOn : kStepCreateFailed;
}

// The links of every `tag` record, the k-th setting the bar to k.
StepResult MakeLinks(const ProgressView& view, const LinkObject& object, EntryTag tag,
                     const char* folder, bool logLinks) {
  PackageArchive* archive = setupState.archive;
  uint32_t made = 0;
  for (int32_t i = archive->findTag(tag, 0, -1); i >= 0; i = archive->findTag(tag, i + 1, -1)) {
    StepResult result = MakeLink(view, object, i, folder, logLinks);
    if (result != kStepGoOn) return result;
    SetProgressPos(view, ++made);
  }
  PaintStepEnd();
  return kStepGoOn;
}

StepResult RunStartMenuStep(const ProgressView& view, const LinkObject& object,
                            uint32_t count) {
  char programs[kSetupPathSize];
  char folder[kSetupPathSize];
  // The group folder is Programs and the application name: a name with
  // levels, or one that names a folder above Programs (".."), would put it
  // elsewhere.
  if (HoldsSeparator(setupState.appName) || !SpecialFolderPath(CSIDL_PROGRAMS, programs) ||
      !JoinPathBounded(folder, sizeof folder, programs, setupState.appName) ||
      !ResolvesInto(folder, programs, true)) {
    return kStepGoOn;
  }
  CreateDirectoryA(folder, nullptr);
  if (!WriteLogLine(kTagDelDir, folder)) return kStepCreateFailed;
  SetProgressRange(view, count);
  SetProgressPos(view, 0);
  SetStatusText(view, InstallerText(NEP_TEXT_CREATE_SHORTCUTS));
  return MakeLinks(view, object, kTagGroupLink, folder, false);
}

StepResult RunDesktopStep(const ProgressView& view, const LinkObject& object, uint32_t count) {
  char folder[kSetupPathSize];
  if (!SpecialFolderPath(CSIDL_DESKTOPDIRECTORY, folder)) return kStepGoOn;
  SetStatusText(view, InstallerText(NEP_TEXT_PLACE_TO_DESKTOP));
  SetProgressRange(view, count);
  SetProgressPos(view, 0);
  return MakeLinks(view, object, kTagDeskLink, folder, true);
}

StepResult RunWithLinkObject(const ProgressView& view, const LinkObject& object) {
  object.link->SetWorkingDirectory(setupState.installDir);
  uint32_t groupCount = static_cast<uint32_t>(CountRecords(kTagGroupLink));
  if (groupCount != 0) {
    StepResult group = RunStartMenuStep(view, object, groupCount);
    if (group != kStepGoOn) return group;
  }
  uint32_t deskCount = static_cast<uint32_t>(CountRecords(kTagDeskLink));
  if (deskCount != 0 && setupState.placeOnDesktop) {
    return RunDesktopStep(view, object, deskCount);
  }
  return kStepGoOn;
}

}  // namespace

StepResult RunShortcutSteps(const ProgressView& view) {
  StepResult result = kStepGoOn;
  LinkObject object = {nullptr, nullptr};
  if (SUCCEEDED(CreateShellLink(&object.link)) && object.link) {
    if (SUCCEEDED(object.link->QueryInterface(IID_IPersistFile,
                                              reinterpret_cast<void**>(&object.file))) &&
        object.file) {
      result = RunWithLinkObject(view, object);
      object.file->Release();
    }
    object.link->Release();
  }
  // The run reports a failure once the interfaces are given back.
  return result;
}
