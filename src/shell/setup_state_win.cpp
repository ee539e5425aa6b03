#include "shell/setup_state.h"

SetupState setupState;
