/*
 * Runs the installer from opening its package to process exit. InitInstaller opens the archive
 * into setupState, reads the name and byte total the dialog uses, creates a hidden main window and
 * then blocks in the modal setup dialog. Ending that dialog posts WM_CLOSE to the main window;
 * RunMessageLoop, which must run afterwards, delivers it to MainWindowProc, where ShutDown
 * destroys the archive and posts the quit message that ends the loop. setupState.instance and
 * setupState.setupDir must be set before InitInstaller.
 */
#include "shell/app_shell.h"

#include <commctrl.h>

#include "common/bounded_text.h"
#include "common/system_api.h"
#include "package/entry_text.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "package/product_texts.h"
#include "shell/setup_state.h"
#include "ui/resource_ids.h"
#include "ui/setup_dialog.h"

const DialogTableRow dialogTable[1] = {
    {IDD_SETUP, SetupDialogProc},
};

void ReportCorruptSetup() {
  MessageBoxA(nullptr, InstallerText(NEP_TEXT_CORRUPTED), InstallerText(NEP_TEXT_ERROR_CAPTION),
              MB_OK);
}

void ShutDown() {
  if (setupState.archive) {
    PackageArchive::Destroy(setupState.archive);
    // Clearing the pointer keeps a second WM_CLOSE from destroying the archive twice.
    setupState.archive = nullptr;
  }
  PostQuitMessage(0);
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    ShutDown();
  } else if (message == WM_KEYDOWN && wParam == VK_ESCAPE) {
    PostMessageA(setupState.mainWindow, WM_CLOSE, 0, 0);
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterProgressBarClass() {
  INITCOMMONCONTROLSEX controls;
  controls.dwSize = sizeof controls;
  controls.dwICC = ICC_PROGRESS_CLASS;
  SysInitCommonControlsEx(&controls);
}

// The modal form returns only after the dialog has ended and then gives nullptr, so nullptr means
// failure only for a modeless dialog. `row` must be 0, the table's one index.
HWND ShowDialogFromTable(HWND owner, int row, bool modal) {
  const DialogTableRow& entry = dialogTable[row];
  if (modal) {
    INT_PTR result = DialogBoxParamA(setupState.instance, MAKEINTRESOURCEA(entry.templateId),
                                     owner, entry.procedure, 0);
    // Nothing would post WM_CLOSE for a dialog that never existed.
    if (result == -1) PostMessageA(setupState.mainWindow, WM_CLOSE, 0, 0);
    return nullptr;
  }
  HWND dialog = CreateDialogParamA(setupState.instance, MAKEINTRESOURCEA(entry.templateId),
                                   owner, entry.procedure, 0);
  if (dialog) ShowWindow(dialog, SW_SHOWNORMAL);
  return dialog;
}

int RunMessageLoop() {
  MSG message;
  BOOL got;
  while ((got = GetMessageA(&message, nullptr, 0, 0)) != 0) {
    // GetMessageA gives -1 on error, which is nonzero and would otherwise pass as a message.
    if (got == -1) return 0;
    // A message that IsDialogMessageA has taken is already processed; dispatching it again would
    // handle it twice.
    if (setupState.activeDialog && IsDialogMessageA(setupState.activeDialog, &message)) {
      continue;
    }
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  // WM_QUIT carries the exit code given to PostQuitMessage, here 0.
  return static_cast<int>(message.wParam);
}

namespace {

// Makes the installer's own directory the current one: setupDir without
// its trailing backslash ("C:" for an installer in a drive root).
void EnterSetupDir() {
  char directory[kSetupPathSize];
  CopyText(directory, sizeof directory, setupState.setupDir);
  size_t length = BoundedLength(directory, sizeof directory);
  if (length > 0) directory[length - 1] = 0;
  SetCurrentDirectoryA(directory);
}

}  // namespace

// A name that does not fit in appName counts as damage: a cut name would
// silently change the destination and the shortcut folder.
bool ReadRequiredEntries(PackageArchive* archive) {
  int32_t name = archive->findTag(kTagAppName, 0, -1);
  if (name < 0) return false;
  if (CopyEntryText(archive, name, setupState.appName, sizeof setupState.appName) !=
      kEntryTextOk) {
    return false;
  }
  int32_t total = archive->findTag(kTagSum, 0, -1);
  if (total < 0) return false;
  // The fetched bytes are only tested for null, to learn whether the entry can be read; the total
  // itself is the record's unpackedSize.
  const uint8_t* record = archive->fetch(total);
  if (!record) return false;
  setupState.totalBytes = archive->records[total].unpackedSize;
  if (archive->records[total].dataOffset != 0) archive->release(total);
  return true;
}

void RegisterMainWindowClass() {
  WNDCLASSEXA windowClass = {};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = 0;
  windowClass.lpfnWndProc = MainWindowProc;
  windowClass.hInstance = setupState.instance;
  windowClass.hIcon = LoadIconA(setupState.instance, MAKEINTRESOURCEA(IDI_INSTALLER));
  windowClass.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  windowClass.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  windowClass.lpszClassName = NEP_MAIN_WINDOW_CLASS;
  RegisterClassExA(&windowClass);
}

bool InitInstaller() {
  EnterSetupDir();
  setupState.archive = PackageArchive::open(setupState.instance, NEP_RESOURCE_TYPE);
  if (!setupState.archive || !ReadRequiredEntries(setupState.archive)) {
    ReportCorruptSetup();
    return false;
  }
  // CheckPackageCodePage shows its own message before it returns false.
  if (!CheckPackageCodePage(setupState.archive)) return false;
  RegisterMainWindowClass();
  // Zero-sized and without WS_VISIBLE, it only owns the dialog and receives WM_CLOSE.
  setupState.mainWindow =
      CreateWindowExA(0, NEP_MAIN_WINDOW_CLASS, NEP_MAIN_WINDOW_CLASS, WS_POPUP, 0, 0, 0, 0,
                      nullptr, nullptr, setupState.instance, nullptr);
  if (!setupState.mainWindow) return false;
  // A dialog template cannot create a progress bar before its class is registered, so this
  // precedes the dialog.
  RegisterProgressBarClass();
  ShowDialogFromTable(setupState.mainWindow, 0, true);
  return true;
}
