/*
 * Builds small bundles and manifests on disk for tests. WriteBundle describes the assets, adds
 * their bytes and writes the file; WriteManifest wraps a manifest as the single asset of such a
 * bundle and goes through the same path.
 */
#include "support/BundleFiles.h"

#include <gtest/gtest.h>

#include "engine/bundle/BundleWriter.h"

namespace mv::test {

std::string TinyPng() {
    static const char bytes[] =
        "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x02\x08"
        "\x06\x00\x00\x00\x72\xb6\x0d\x24\x00\x00\x00\x11\x49\x44\x41\x54\x78\xda\x63\xf8\xcf\xc0\xf0\x1f\x84"
        "\x19\x60\x0c\x00\x47\xca\x07\xf9\x1a\xb6\xf1\xa9\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82";
    // The image contains zero bytes, so the length is passed explicitly; the - 1 drops the
    // literal's closing zero.
    return std::string(bytes, sizeof bytes - 1);
}

std::string TemplateJson(const std::string& name, const std::string& components) {
    // Both texts are pasted in without escaping, so the name must be free of quotes and
    // backslashes, and components must already be JSON.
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
    // These entries get bytes but no row in the asset list.
    for (const auto& [entry, bytes] : extraEntries) w.AddEntry(entry, bytes);
    std::filesystem::create_directories(file.parent_path());
    std::string error;
    // A failed assertion returns from this function only; the calling test goes on.
    ASSERT_TRUE(w.Write(file.string(), &error)) << error;
}

void WriteManifest(const std::filesystem::path& folder, const std::vector<ManifestEntry>& bundles) {
    BundleManifestData m;
    m.bundles = bundles;
    WriteBundle(folder / "AssetBundles", "AssetBundles",
                {{std::string(kManifestAssetName), "AssetBundleManifest.json", "manifest", BundleFormat::WriteManifest(m)}});
}

}  // namespace mv::test
