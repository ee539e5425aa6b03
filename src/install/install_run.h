// The installation run started by "Next" once the destination exists.
#ifndef NEP_INSTALL_INSTALL_RUN_H
#define NEP_INSTALL_INSTALL_RUN_H

#include <windows.h>

// Runs the whole installation inside the dialog's command handler and
// returns when it has ended (then FinishSetup has been called, or the
// dialog shows its completion view).
void RunInstall(HWND dialog);

// True once a run has begun in `dialog`: from then on "Next" (command
// 1006, which Enter still delivers to the hidden default button) does
// nothing at all, neither the destination rule nor the preparation.
bool RunHasBegun(HWND dialog);

// True while RunInstall runs: the dialog then takes no command at all.
// The run answers messages sent from other threads while it looks at its
// queue, so a command sent from outside could otherwise reach the dialog
// in the middle of the run.
bool RunIsRunning();

#endif
