// Start-up, the hidden main window, the dialog table, the message loop and
// the orderly end of the installer.
#ifndef NEP_SHELL_APP_SHELL_H
#define NEP_SHELL_APP_SHELL_H

#include <windows.h>

#define NEP_MAIN_WINDOW_CLASS "Nep Installer"

struct DialogTableRow {
  WORD templateId;
  DLGPROC procedure;
};

// One row: template 101 with SetupDialogProc.
extern const DialogTableRow dialogTable[1];

// setupDir from `commandLine` (the whole command line, program path
// included): the text without double quotes, made a full path and cut
// after its last backslash. When that text does not fit in 260 bytes, or
// cannot be made a full path, the directory of the running module is used
// instead, so a long command line never gives a cut directory. Returns
// false when neither fits; `setupDir` is then empty.
bool FindSetupDir(const char* commandLine, char* setupDir);

struct PackageArchive;

// appName from the first "AppN" entry and totalBytes from the first "SumC"
// record of `archive`, as start-up reads them. False when either is
// missing or "AppN" cannot be read or does not fit.
bool ReadRequiredEntries(PackageArchive* archive);

// The main window's class "Nep Installer": no style, MainWindowProc, icon
// 200 of the installer, the arrow cursor, the white stock brush.
void RegisterMainWindowClass();

// The current directory, the package with "AppN" and "SumC", the
// window class, the main window and the modal dialog 101. True once the
// dialog has run and ended; false when start-up fails (a damaged package
// has been reported).
bool InitInstaller();

// Registers the progress bar's class (msctls_progress32) that dialog 101
// needs; the dialog manager cannot create the dialog without it.
void RegisterProgressBarClass();

// Modal: runs the row's dialog to its end and returns nothing; when the dialog
// cannot be created at all, WM_CLOSE is posted to the main window so that
// the installer ends instead of waiting on its hidden window. Modeless:
// creates and shows the dialog and returns it.
HWND ShowDialogFromTable(HWND owner, int row, bool modal);

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// Runs until WM_QUIT; returns its wParam.
int RunMessageLoop();

// Closes and frees the package, then posts the quit message.
void ShutDown();

// "Setup corrupted", caption "Error", no owner, OK only.
void ReportCorruptSetup();

// Text `id` of the installer's string table (package/product_texts.h).
const char* InstallerText(int id);

// Whether the installer can run the package on this system: a package
// made for UTF-8 needs a Windows that runs the installer in UTF-8 (its
// manifest asks for it); on any other, the message "windows_too_old"
// has been shown and nothing must be done. True for every other package.
bool CheckPackageCodePage(PackageArchive* archive);

#endif
