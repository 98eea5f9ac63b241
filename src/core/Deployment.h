#pragma once
// Deployment settings of a game: where the update server and the game servers
// are, the store ids, and the few limits an operator may tune. Read from
// boot.json (and --set) at start through the declaration; fixed for the run.
#include <cstdint>
#include <string>

#include "engine/core/TypeRegistry.h"

namespace mv {

class Deployment {
    MV_CLASS(Deployment, void)

    std::string UpdateURL;
    std::string LiveServerHost;
    std::string TestServerHost;
    std::string TapTapStoreId;
    std::string AppStoreId;
    std::string IosBundleId;
    std::string CrashReporterAppId;
    std::string NetworkReachable = "auto";  // "auto", "yes" or "no"
    bool Force32Bit = false;
    std::string ExtraCAFile;
    int64_t InflateLimitBytes = 16777216;

    static Deployment& Get();
};

}  // namespace mv
