#pragma once
// The shell's managers on a facade of their own with bundle loading on, over a
// temporary game folder, for the asset benchmarks.
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bundle/BundleFormat.h"

namespace mv {
class AssetManager;
class BundleManager;
}

namespace mv::bench {

class AssetBench {
public:
    AssetBench();
    ~AssetBench();
    // Writes a bundle into the package's bundle folder.
    void Bundle(const std::string& name, const std::vector<BundleAsset>& assets,
                const std::vector<std::pair<std::string, std::string>>& entries);
    // The manifest of every bundle written (no dependencies), the routes, then Init.
    void Ready(const std::string& routeTable);
    AssetManager* assets() const;
    BundleManager* bundles() const;
    std::string PackagePath(const std::string& bundle) const;

private:
    std::filesystem::path root_;
    std::vector<std::string> names_;
};

}  // namespace mv::bench
