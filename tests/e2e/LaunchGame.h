#pragma once
// The small game of the launch tests: its own boot scene and scripts, with the
// demo's launcher scene and windows, so the tests drive the windows players see.
#include <filesystem>

#include "support/TestSupport.h"

namespace mv::test {

inline void CopyLaunchGame(const std::filesystem::path& to) {
    CopyTree(SourceDir() / "tests/e2e/fixtures/launch", to);
    CopyTree(SourceDir() / "examples/demo/Resources/Static", to / "Resources/Static");
    std::filesystem::copy_file(SourceDir() / "examples/demo/Scenes/Check.json", to / "Scenes/Check.json");
}

}  // namespace mv::test
