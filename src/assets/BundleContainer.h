#pragma once
// One loaded bundle of the bundle manager, with who holds it: the asset trackers
// made from it and the loaded bundles that depend on it.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bundle/AssetBundle.h"
#include "engine/render/Sprite.h"

namespace mv {

class AssetTracker;

class BundleContainer {
public:
    BundleContainer(std::string path, AssetBundle* bundle) : _path(std::move(path)), _bundle(bundle) {}

    std::vector<std::shared_ptr<AssetTracker>> _linked_assets;
    std::string _path;
    Handle<AssetBundle> _bundle;
    std::vector<std::string> _Dependented;

    // The asset a route names: the last segment after every "/" and "\".
    static std::string_view AssetName(std::string_view route);
    // Any asset; a sprite; an asynchronous load polled each frame. Null when the
    // bundle is gone or holds no such asset.
    Object* Load(std::string_view route);
    Sprite* LoadSprite(std::string_view route);
    std::shared_ptr<AssetBundleRequest> LoadAsync(std::string_view route);

    void AddLinkedAsset(std::shared_ptr<AssetTracker> tracker) { _linked_assets.push_back(std::move(tracker)); }
    void AddRefCount(const std::string& name);
    void RemoveRefCount(const std::string& name);
    // Forgets trashed trackers, then: nothing holds the bundle.
    bool CheckEmpty();
};

}  // namespace mv
