// mv-pack SRC_FOLDER ROUTES_FILE OUT_FOLDER: builds the asset bundles of a folder
// of assets by a hand-written route map (docs/tools.md).
#include <cstdio>
#include <string>

#include "Pack.h"
#include "engine/EngineTypes.h"

int main(int argc, char** argv) {
    if (argc == 2 && (std::string(argv[1]) == "--help" || std::string(argv[1]) == "-h")) {
        std::puts("usage: mv-pack SRC_FOLDER ROUTES_FILE OUT_FOLDER\n"
                  "Builds OUT_FOLDER/AssetBundles/ (the bundles, the manifest bundle \"AssetBundles\" and\n"
                  "\"AssetBundles.manifest\"), OUT_FOLDER/PathMatcher.txt and OUT_FOLDER/BundleCRC.txt from the\n"
                  "assets under SRC_FOLDER, each placed by the first line \"PATTERN | BUNDLE | 0 or 1\" of\n"
                  "ROUTES_FILE that matches its route. See docs/tools.md.");
        return 0;
    }
    if (argc != 4) {
        std::fputs("mv-pack: usage: mv-pack SRC_FOLDER ROUTES_FILE OUT_FOLDER\n", stderr);
        return 2;
    }
    // The asset kinds every engine area registers decide what a file becomes.
    mv::RegisterEngineTypes();
    mv::pack::Result result;
    std::string error;
    bool ok = mv::pack::Run(argv[1], argv[2], argv[3], result, error);
    for (const auto& w : result.warnings) std::fprintf(stderr, "mv-pack: warning: %s\n", w.c_str());
    if (!ok) {
        std::fprintf(stderr, "mv-pack: %s\n", error.c_str());
        return 1;
    }
    std::printf("mv-pack: %zu bundles into %s\n", result.bundles.size(), argv[3]);
    return 0;
}
