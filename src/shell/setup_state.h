// The installer's process-wide state: one instance, `setupState`, that
// lives for the whole process. It starts as zeros, so that it takes no
// room in the program's file; ResetSetupState, the first thing the
// installer does, gives it its first values.
#ifndef NEP_SHELL_SETUP_STATE_H
#define NEP_SHELL_SETUP_STATE_H

#include <windows.h>
#include <stdint.h>

#include "package/format.h"

struct PackageArchive;

enum {
  kSetupPathSize = kMaxPathLength + 1,  // setupDir, installDir: 259 characters + NUL
  kSetupNameSize = kMaxNameText + 1,    // appName, browseTitle: 79 characters + NUL
};

struct SetupState {
  HINSTANCE instance = nullptr;
  char setupDir[kSetupPathSize] = {};    // own directory, ends with a backslash
  char installDir[kSetupPathSize] = {};  // destination as the dialog holds it
  char appName[kSetupNameSize] = {};     // text of "AppN"
  char browseTitle[kSetupNameSize] = {}; // "for install " + appName
  uint32_t totalBytes = 0;               // "SumC": bytes of all files
  uint8_t placeOnDesktop = 0;            // check box 1002, first 1
  uint8_t runAfterInstall = 0;           // check box 1003, first 1
  PackageArchive* archive = nullptr;     // open from start-up to ShutDown
  HWND mainWindow = nullptr;             // hidden owner of dialog 101
  HWND activeDialog = nullptr;           // for IsDialogMessageA in the loop
  int logFile = 0;                       // open uninstall log, or -1 (first)
  HBITMAP progressPicture = nullptr;     // "pic1", until the title switch
  HBITMAP donePicture = nullptr;         // "pic2", until the title switch
};

extern SetupState setupState;

// Gives setupState its first values: no texts, no handles, both check
// boxes set, no log open.
void ResetSetupState();

#endif
