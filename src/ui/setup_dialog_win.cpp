#include "ui/setup_dialog.h"

#include <string.h>

#include "common/bounded_text.h"
#include "common/system_api.h"
#include "install/install_run.h"
#include "install/install_steps.h"
#include "package/entry_text.h"
#include "package/format.h"
#include "package/package_archive.h"
#include "package/package_sum.h"
#include "package/product_texts.h"
#include "shell/app_shell.h"
#include "shell/setup_state.h"
#include "ui/free_space.h"
#include "ui/install_dir.h"
#include "ui/pictures.h"
#include "ui/resource_ids.h"
#include "ui/space_figures.h"

namespace {

const char kDefaultInstallDir[] = "c:\\Program Files";
const UINT kBrowseFlags = BIF_DONTGOBELOWDOMAIN | BIF_STATUSTEXT;  // 6

// Set while the edit box holds a destination longer than installDir can
// take; "Next" then refuses instead of using a cut path.
bool destinationTooLong = false;

void ShowControl(HWND dialog, int control, bool visible) {
  ShowWindow(GetDlgItem(dialog, control), visible ? SW_SHOW : SW_HIDE);
}

void ReportDestinationTooLong() {
  MessageBoxA(nullptr, InstallerText(NEP_TEXT_DESTINATION_TOO_LONG),
              InstallerText(NEP_TEXT_DIRECTORY_CAPTION), MB_OK);
}

// "DirD", else the per-user application-data folder, else
// "c:\Program Files". False when a "DirD" entry exists but cannot be read.
bool ChooseDefaultDestination() {
  CopyText(setupState.installDir, sizeof setupState.installDir, kDefaultInstallDir);
  int32_t base = setupState.archive ? setupState.archive->findTag(kTagDefaultDir, 0, -1) : -1;
  if (base >= 0) {
    char text[kSetupPathSize];
    if (CopyEntryText(setupState.archive, base, text, sizeof text) != kEntryTextOk) {
      return false;
    }
    CopyText(setupState.installDir, sizeof setupState.installDir, text);
    return true;
  }
  char path[MAX_PATH];
  if (SpecialFolderPath(CSIDL_APPDATA, path)) {
    CopyText(setupState.installDir, sizeof setupState.installDir, path);
  }
  return true;
}

void ShowSpaceFigures(HWND dialog, const SpaceFigures& figures) {
  char text[kFigureTextSize];
  FormatFreeFigure(figures, text, sizeof text);
  HWND freeSpace = GetDlgItem(dialog, IDC_FREE_SPACE);
  ShowWindow(freeSpace, SW_HIDE);
  SetWindowTextA(freeSpace, text);
  ShowWindow(freeSpace, SW_SHOW);
  FormatKilobytes(figures.needKB, text, sizeof text);
  SetDlgItemTextA(dialog, IDC_NEED_SPACE, text);
}

void OnActivate(HWND dialog, WPARAM wParam) {
  setupState.activeDialog = LOWORD(wParam) != WA_INACTIVE ? dialog : nullptr;
}

void OnDestinationEdited(HWND dialog) {
  HWND edit = GetDlgItem(dialog, IDC_INSTALL_DIR);
  if (GetWindowTextLengthA(edit) >= kSetupPathSize) {
    destinationTooLong = true;
    return;
  }
  char text[kSetupPathSize] = {};
  GetWindowTextA(edit, text, sizeof text);
  CopyText(setupState.installDir, sizeof setupState.installDir, text);
  destinationTooLong = false;
}

void OnBrowse(HWND dialog) {
  char buffer[kSetupPathSize];
  CopyText(buffer, sizeof buffer, setupState.installDir);
  if (!BrowseForDirectory(buffer)) return;
  CopyText(setupState.installDir, sizeof setupState.installDir, buffer);
  RefreshSpaceInfo(dialog);
  SetFocus(GetDlgItem(dialog, IDC_NEXT));
}

uint8_t IsChecked(HWND dialog, int control) {
  return SendDlgItemMessageA(dialog, control, BM_GETCHECK, 0, 0) == BST_CHECKED ? 1 : 0;
}

void OnNext(HWND dialog) {
  if (RunHasBegun(dialog)) return;
  // The package's checksum first, before the destination is made: a
  // damaged package leaves nothing at all. Summing every byte takes a pass
  // over the package (about 18 ms for the 134 MB bench installer under
  // Wine, docs/benchmarks.md): here it adds 1 to 2 % to the run, where at
  // start-up it would add a tenth to the wait for the dialog. The dialog
  // keeps answering while a large package is read from a slow disk.
  if (CheckPackageSum(setupState.archive, KeepAnswering) == kPackageSumDiffers) {
    ReportCorruptSetup();
    FinishSetup(dialog);
    return;
  }
  if (destinationTooLong ||
      !ApplyDestinationRule(setupState.installDir, setupState.setupDir)) {
    ReportDestinationTooLong();
    return;
  }
  if (!PrepareInstallDir(setupState.installDir)) return;
  RunInstall(dialog);
}

void OnCommand(HWND dialog, WPARAM wParam) {
  if (RunIsRunning()) return;
  switch (LOWORD(wParam)) {
    case IDC_INSTALL_DIR:
      if (HIWORD(wParam) == EN_UPDATE) OnDestinationEdited(dialog);
      break;
    case IDC_BROWSE:
      OnBrowse(dialog);
      break;
    case IDC_DESKTOP_ICONS:
      setupState.placeOnDesktop = IsChecked(dialog, IDC_DESKTOP_ICONS);
      break;
    case IDC_RUN_AFTER:
      setupState.runAfterInstall = IsChecked(dialog, IDC_RUN_AFTER);
      break;
    case IDC_NEXT:
      OnNext(dialog);
      break;
    case IDC_CANCEL:
      FinishSetup(dialog);
      break;
    default:  // IDOK and IDCANCEL (Enter is 1006, Escape does nothing)
      break;
  }
}

}  // namespace

void InitSetupDialog(HWND dialog) {
  RECT rect;
  GetWindowRect(dialog, &rect);
  int width = rect.right - rect.left + 1;
  int height = rect.bottom - rect.top + 1;
  int x = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
  int y = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;

  char caption[kSetupNameSize];
  FillTextValue(caption, sizeof caption, InstallerText(NEP_TEXT_CAPTION), setupState.appName);
  SetWindowTextA(dialog, caption);
  FillTextValue(setupState.browseTitle, sizeof setupState.browseTitle,
                InstallerText(NEP_TEXT_BROWSE_TITLE), setupState.appName);

  SendDlgItemMessageA(dialog, IDC_DESKTOP_ICONS, BM_SETCHECK, BST_CHECKED, 0);
  SendDlgItemMessageA(dialog, IDC_RUN_AFTER, BM_SETCHECK, BST_CHECKED, 0);

  LoadDialogPictures(dialog);

  destinationTooLong = false;
  if (!ChooseDefaultDestination()) {
    ReportCorruptSetup();
    FinishSetup(dialog);
    return;
  }
  RefreshSpaceInfo(dialog);
  MoveWindow(dialog, x, y, width, height, TRUE);
}

void RefreshSpaceInfo(HWND dialog) {
  uint64_t freeBytes = 0;
  bool known = QueryFreeSpace(setupState.installDir, &freeBytes);
  SpaceFigures figures = ComputeSpaceFigures(known, freeBytes, setupState.totalBytes);
  ShowSpaceFigures(dialog, figures);

  // Room for the longest installDir, a backslash and the longest appName.
  char completed[kSetupPathSize + 1 + kSetupNameSize];
  CopyText(completed, sizeof completed, setupState.installDir);
  size_t length = strlen(completed);
  if (length == 0 || completed[length - 1] != '\\') AppendText(completed, sizeof completed, "\\");
  AppendText(completed, sizeof completed, setupState.appName);
  destinationTooLong = !CopyText(setupState.installDir, sizeof setupState.installDir, completed);
  if (destinationTooLong) {
    // Keep the uncompleted text rather than a cut one.
    size_t keep = length < kSetupPathSize ? length : kSetupPathSize - 1;
    setupState.installDir[keep] = 0;
  }
  // The edit box answers with EN_UPDATE, which reads the same text back.
  SetDlgItemTextA(dialog, IDC_INSTALL_DIR, completed);

  ShowControl(dialog, IDC_NEXT, !figures.shortage);
  ShowControl(dialog, IDC_SHORTAGE, figures.shortage);
}

bool BrowseForDirectory(char* buffer) {
  BROWSEINFOA info = {};
  info.hwndOwner = nullptr;
  info.pidlRoot = nullptr;
  info.pszDisplayName = buffer;
  info.lpszTitle = setupState.browseTitle;
  info.ulFlags = kBrowseFlags;
  info.lpfn = nullptr;
  info.lParam = 0;
  info.iImage = 0;
  LPITEMIDLIST items = SysSHBrowseForFolderA(&info);
  if (!items) return false;
  // A virtual folder has no path; its display name is no destination.
  bool hasPath = SysSHGetPathFromIDListA(items, buffer) != 0;
  SysFreeItemList(items);
  return hasPath;
}

void FinishSetup(HWND dialog) {
  ClearDialogPictures(dialog);
  EndDialog(dialog, 0);
  PostMessageA(setupState.mainWindow, WM_CLOSE, 0, 0);
}

INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  switch (message) {
    case WM_ACTIVATE:
      OnActivate(dialog, wParam);
      break;
    case WM_INITDIALOG:
      InitSetupDialog(dialog);
      break;
    case WM_COMMAND:
      OnCommand(dialog, wParam);
      break;
    default:
      break;
  }
  return FALSE;
}
