/*
 * Answers which bundles a given bundle needs, from a manifest parsed once. Import builds the
 * object from text, the constructor indexes the names, and lookups go through that index.
 */
#include "engine/bundle/AssetBundleManifest.h"

namespace mv {

void AssetBundleManifest::Declare(TypeBuilder<AssetBundleManifest>& t) {
    t.Module("Engine")
        .Method("GetAllAssetBundles", &AssetBundleManifest::GetAllAssetBundles)
        .Method("GetAllDependencies",
                [](AssetBundleManifest& m, std::string name) { return m.GetAllDependencies(name); });
}

AssetBundleManifest::AssetBundleManifest(BundleManifestData data) : data_(std::move(data)) {
    // Stores positions, so data_.bundles must keep its order after this.
    for (size_t i = 0; i < data_.bundles.size(); ++i) index_.emplace(data_.bundles[i].name, i);
}

std::vector<std::string> AssetBundleManifest::GetAllAssetBundles() const {
    std::vector<std::string> out;
    out.reserve(data_.bundles.size());
    for (const ManifestEntry& e : data_.bundles) out.push_back(e.name);
    return out;
}

const std::vector<std::string>& AssetBundleManifest::GetAllDependencies(std::string_view bundleName) const {
    // A lasting empty list, so the returned reference stays valid for an unknown name. Otherwise
    // it is valid only while the manifest lives.
    static const std::vector<std::string> none;
    auto it = index_.find(bundleName);
    return it == index_.end() ? none : data_.bundles[it->second].dependencies;
}

Object* AssetBundleManifest::Import(std::string_view text, std::string& error) {
    auto data = BundleFormat::ParseManifest(text, error);
    if (!data) return nullptr;
    auto* m = new AssetBundleManifest(std::move(*data));
    m->set_name(std::string(kManifestAssetName));
    return m;
}

}  // namespace mv
