#include "support/BundleFiles.h"

#include <gtest/gtest.h>

#include "engine/bundle/BundleWriter.h"

namespace mv::test {

std::string TemplateJson(const std::string& name, const std::string& components) {
    return R"({"name": ")" + name + R"(", "components": )" + components + "}";
}

void WriteBundle(const std::filesystem::path& file, const std::string& name, const std::vector<TestAsset>& assets,
                 const std::vector<std::string>& dependencies,
                 const std::vector<std::pair<std::string, std::string>>& extraEntries) {
    BundleInfo info;
    info.name = name;
    info.dependencies = dependencies;
    for (const auto& a : assets) info.assets.push_back({a.name, a.file, a.kind});
    BundleWriter w(info);
    for (const auto& a : assets) w.AddEntry(a.file, a.bytes);
    for (const auto& [entry, bytes] : extraEntries) w.AddEntry(entry, bytes);
    std::filesystem::create_directories(file.parent_path());
    std::string error;
    ASSERT_TRUE(w.Write(file.string(), &error)) << error;
}

void WriteManifest(const std::filesystem::path& folder, const std::vector<ManifestEntry>& bundles) {
    BundleManifestData m;
    m.bundles = bundles;
    WriteBundle(folder / "AssetBundles", "AssetBundles",
                {{std::string(kManifestAssetName), "AssetBundleManifest.json", "manifest", BundleFormat::WriteManifest(m)}});
}

}  // namespace mv::test
