#pragma once
// Writes bundles and manifests in our format for tests, with the engine's own
// writer (the same one mv-pack uses).
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bundle/BundleFormat.h"

namespace mv::test {

struct TestAsset {
    std::string name;   // asset name
    std::string file;   // entry name
    std::string kind;   // may be empty: the sidecar or extension decides
    std::string bytes;
};

// A 2x2 red PNG image.
std::string TinyPng();

// A template document: one object named `name` with the given components (a JSON array text).
std::string TemplateJson(const std::string& name, const std::string& components = "[]");

void WriteBundle(const std::filesystem::path& file, const std::string& name, const std::vector<TestAsset>& assets,
                 const std::vector<std::string>& dependencies = {},
                 const std::vector<std::pair<std::string, std::string>>& extraEntries = {});
// The manifest bundle "AssetBundles" at folder / "AssetBundles".
void WriteManifest(const std::filesystem::path& folder, const std::vector<ManifestEntry>& bundles);

}  // namespace mv::test
