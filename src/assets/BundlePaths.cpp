/*
 * Builds the folder prefixes for bundles and turns paths into URLs; the package prefixes end in
 * "/" so that a name can be appended directly.
 */
#include "assets/BundlePaths.h"

#include "core/Util.h"
#include "engine/core/Application.h"

namespace mv {

std::string BundlePaths::PersistentFolder() { return Util::BundlePath(); }

std::string BundlePaths::StreamingPath() { return Application::streamingAssetsPath() + "/"; }

std::string BundlePaths::PackageFolder() { return StreamingPath() + "AssetBundles/"; }

std::string BundlePaths::AsUrl(const std::string& path) {
    if (path.find("://") != std::string::npos) return path;
    return "file://" + path;
}

}  // namespace mv
