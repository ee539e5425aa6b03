// The installation run started by "Next" once the destination exists.
#ifndef NEP_INSTALL_INSTALL_RUN_H
#define NEP_INSTALL_INSTALL_RUN_H

#include <windows.h>

// Runs the whole installation inside the dialog's command handler and
// returns when it has ended (then FinishSetup has been called, or the
// dialog shows its completion view).
void RunInstall(HWND dialog);

#endif
