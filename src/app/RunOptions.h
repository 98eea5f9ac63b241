#pragma once
#include <optional>
#include <string>
#include <vector>

namespace mv {

// What `mistvale run` was asked to do.
struct RunOptions {
    std::string gameDir;
    std::string dataDir;   // empty: the user's data folder + "/mistvale/" + game name
    std::string platform = "desktop";
    std::vector<std::string> sets;
    std::optional<long> frames;
    std::optional<double> seconds;
    bool fixedStep = false;
    std::optional<int> fps;
    std::string logFile;
    std::string sdkScript;  // how the simulated channel SDK answers; empty: the default script
    std::string sdkRecord;  // where it records the calls, as JSON lines
};

}  // namespace mv
