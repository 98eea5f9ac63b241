#pragma once
// The release step behind mv-publish (docs/tools.md): from a game folder and a
// version it writes the update server's folder for that version and the install
// package that ships it.
#include <string>
#include <vector>

namespace mv::publish {

struct Options {
    std::string gameDir;
    std::string version;     // "1.4.12": dot-separated decimal components
    std::string outDir;
    std::string minVersion;  // hard_version.txt; empty: keep the server's, or this version on a first publish
    std::string bundlesDir;  // mv-pack's output folder; empty: no asset bundles
};

struct Result {
    std::string serverDir;    // OUT/server: what an update server serves as its base URL
    std::string packageDir;   // OUT/package: StreamingAssets/ and android.apk
    int luaFiles = 0;
    int bundles = 0;
};

// False with the cause in `error` (one line).
bool Run(const Options& options, Result& result, std::string& error);

// "1.4.12" as the server's folder name "1_4_12".
std::string FolderName(const std::string& version);
bool ValidVersion(const std::string& version);

}  // namespace mv::publish
