/*
 * Defines the shared setupState and restores its start values.
 */
#include "shell/setup_state.h"

SetupState setupState;

void ResetSetupState() {
  setupState = SetupState();
  setupState.placeOnDesktop = 1;
  setupState.runAfterInstall = 1;
  setupState.logFile = -1;
}
