#pragma once
#include <string>
#include <utility>

#include "app/RunOptions.h"

namespace mv {

// Boots GAME and runs its frame loop headless. Returns the process exit code;
// throws BootError (one line for the user) on bad input.
int RunGame(const RunOptions& options);

// "N=FILE" of --snapshot and --dump-frame; throws BootError naming `option`.
std::pair<long, std::string> ParseFrameFile(const std::string& option, const std::string& text);
// "WxH" of --screen; throws BootError.
void ParseScreen(const std::string& text, int& width, int& height);

}  // namespace mv
