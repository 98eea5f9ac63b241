#pragma once
#include <optional>
#include <utility>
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
    std::string packageFile;  // android: the install package; empty: GAME/build/android.apk
    std::string sdkScript;  // how the simulated channel SDK answers; empty: the default script
    std::string sdkRecord;  // where it records the calls, as JSON lines
    bool reportAssets = false;  // at quit, one line per loaded bundle with who holds it
    std::string audioOut;              // --audio-out FILE.wav: the mixed sound, recorded headless
    std::string audioDriver;  // --audio record|openal; empty: openal with --window, else record
    // Presentation.
    bool window = false;                                   // --window: draw in a window for a person
    std::vector<std::pair<long, std::string>> snapshots;   // --snapshot N=FILE.png
    std::vector<std::pair<long, std::string>> dumps;       // --dump-frame N=FILE.json
    int screenWidth = 1280, screenHeight = 720;            // --screen WxH
    std::string inputFile;                                 // --input FILE: an input script to replay
    std::string recordInputFile;                           // --record-input FILE: write the input taken up
};

}  // namespace mv
