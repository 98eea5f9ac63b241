#pragma once
// The two documents of our bundle format (docs/bundles.md), read and written in
// one place so the loader and mv-pack agree:
//
//   "bundle.json"  in every bundle: its name, its direct dependencies and its
//                  asset list (name, entry file, kind), in entry order.
//   the manifest   the asset "AssetBundleManifest" of the manifest bundle
//                  "AssetBundles": every bundle with all the bundles it needs,
//                  directly or not, in the order they are to be loaded.
//
// Both readers take outside input (downloaded files): they never throw, and a
// document that breaks a rule is refused whole with one line saying why.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace mv {

inline constexpr int kBundleFormatVersion = 1;
inline constexpr std::string_view kBundleInfoEntry = "bundle.json";
inline constexpr std::string_view kManifestAssetName = "AssetBundleManifest";

struct BundleAsset {
    std::string name;  // what LoadAsset asks for: the last segment of the route
    std::string file;  // the entry holding it ("Formak/Icon/Hero.png")
    // "template", "scene", "text", or an importer's kind ("sprite", ...); empty:
    // the entry's ".meta" sidecar or its extension decides.
    std::string kind;
};

struct BundleInfo {
    int format = kBundleFormatVersion;
    std::string name;
    std::vector<std::string> dependencies;  // direct ones, for readers; the manifest is what loads
    std::vector<BundleAsset> assets;
};

struct ManifestEntry {
    std::string name;
    std::vector<std::string> dependencies;  // all of them, in load order
};

struct BundleManifestData {
    int format = kBundleFormatVersion;
    std::vector<ManifestEntry> bundles;
};

class BundleFormat {
public:
    // A bundle or asset name as files and URLs may carry it: relative, "/"-separated,
    // no empty, "." or ".." segment, no backslash, colon or control character.
    static bool IsSafeName(std::string_view name);

    static std::optional<BundleInfo> ParseInfo(std::string_view text, std::string& error);
    static std::string WriteInfo(const BundleInfo& info);
    static std::optional<BundleManifestData> ParseManifest(std::string_view text, std::string& error);
    static std::string WriteManifest(const BundleManifestData& manifest);
};

}  // namespace mv
