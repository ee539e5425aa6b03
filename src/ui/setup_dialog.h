// Dialog 101, the installer's one dialog: its choice page (destination,
// free and needed space, options, folder browser) and its end.
#ifndef NEP_UI_SETUP_DIALOG_H
#define NEP_UI_SETUP_DIALOG_H

#include <windows.h>

// Hands each message to its handler; returns 0 (FALSE) for every message,
// WM_INITDIALOG included, so the dialog manager sets no initial focus.
INT_PTR CALLBACK SetupDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// WM_INITDIALOG: centring, caption, browseTitle, check boxes, pictures,
// the default destination and the space figures. A "DirD" entry that
// cannot be read is a damaged package: "Setup corrupted", then FinishSetup.
void InitSetupDialog(HWND dialog);

// Measures the free space at installDir (as it stands, or its nearest
// existing parent), shows both figures, completes installDir with a
// backslash and appName, shows it in the edit box, and shows "Next" or the
// shortage line. A completed destination that would not fit in 259
// characters is shown in full but not taken: "Next" then refuses it.
void RefreshSpaceInfo(HWND dialog);

// The shell's folder browser. True when the user chose a folder that has a
// file-system path; `buffer` (260 bytes) then holds it. False when the
// user cancelled or chose a virtual folder; `buffer` may have changed.
bool BrowseForDirectory(char* buffer);

// The one way out of the dialog: clears the pictures, ends the dialog and
// posts WM_CLOSE to the main window.
void FinishSetup(HWND dialog);

#endif
