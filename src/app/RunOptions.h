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
    std::string audioOut;              // --audio-out FILE.wav: the mixed sound, recorded headless
    std::string audioDriver = "record";  // --audio record|openal
};

}  // namespace mv
