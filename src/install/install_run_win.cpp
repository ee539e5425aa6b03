#include "install_run.h"

// Placeholder until the install sequence exists: "Next" prepares the
// destination and returns here without installing anything, leaving the
// dialog on its choice page.
void RunInstall(HWND) {}
