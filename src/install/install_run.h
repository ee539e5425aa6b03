// The installation run started by "Next" once the destination exists.
#ifndef NEP_INSTALL_INSTALL_RUN_H
#define NEP_INSTALL_INSTALL_RUN_H

#include <windows.h>

// Runs the whole installation inside the dialog's command handler and
// returns when it has ended (then FinishSetup has been called, or the
// dialog shows its completion view).
void RunInstall(HWND dialog);

// Checks the package's checksum (package_sum.h) once, before "Next"
// writes anything: a package that carries one and does not match it is
// reported as "Setup corrupted", and the installer ends (FinishSetup).
// True when it has stopped so; a package without a checksum passes.
bool StopIfPackageDamaged(HWND dialog);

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
