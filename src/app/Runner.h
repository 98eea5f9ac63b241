#pragma once
#include "app/RunOptions.h"

namespace mv {

// Boots GAME and runs its frame loop headless. Returns the process exit code;
// throws BootError (one line for the user) on bad input.
int RunGame(const RunOptions& options);

}  // namespace mv
