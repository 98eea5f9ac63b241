#pragma once
// The manifest of a bundle set: the asset "AssetBundleManifest" of the manifest
// bundle. For each bundle it lists every bundle it needs, directly or not, in
// the order they are to be loaded.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/BundleFormat.h"
#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"

namespace mv {

class AssetBundleManifest : public Object {
public:
    MV_CLASS(AssetBundleManifest, Object)

    AssetBundleManifest() = default;
    explicit AssetBundleManifest(BundleManifestData data);

    // Every bundle the manifest lists, in its order.
    std::vector<std::string> GetAllAssetBundles() const;
    // All dependencies of a bundle in load order; empty for an unknown name.
    const std::vector<std::string>& GetAllDependencies(std::string_view bundleName) const;
    bool Has(std::string_view bundleName) const { return index_.count(bundleName) != 0; }

    // The importer of the "manifest" kind (registered by the bundle area).
    static Object* Import(std::string_view text, std::string& error);

private:
    BundleManifestData data_;
    std::map<std::string, size_t, std::less<>> index_;
};

}  // namespace mv
