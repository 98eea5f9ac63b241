#pragma once
// Where bundles and the route table live: the persistent data folder (hot
// updates) before the install package's read-only folder.
#include <string>

namespace mv {

class BundlePaths {
public:
    // The persistent data folder + "/AssetBundles/".
    static std::string PersistentFolder();
    // The package's read-only asset folder + "/" (BundleManager.GetStreamingPath).
    static std::string StreamingPath();
    // StreamingPath() + "AssetBundles/".
    static std::string PackageFolder();
    // A path as a URL the web request reads: plain paths become "file://" ones
    // (the package folder is a plain path on the desktop and iOS).
    static std::string AsUrl(const std::string& path);
};

}  // namespace mv
