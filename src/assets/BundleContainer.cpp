/*
 * Loads assets out of one bundle by route and tells when nothing holds that bundle any more. The
 * loads go through a handle, so they give null once the bundle is gone.
 */
#include "assets/BundleContainer.h"

#include <algorithm>

#include "assets/AssetTracker.h"

namespace mv {

std::string_view BundleContainer::AssetName(std::string_view route) {
    // "UI/Main" gives "Main", a route without a separator comes back whole, and one ending in "/"
    // gives an empty name. The result is a view into the route's characters.
    size_t cut = route.find_last_of("/\\");
    return cut == std::string_view::npos ? route : route.substr(cut + 1);
}

Object* BundleContainer::Load(std::string_view route) {
    AssetBundle* b = _bundle.Get();
    return b ? b->LoadAsset(AssetName(route)) : nullptr;
}

Sprite* BundleContainer::LoadSprite(std::string_view route) {
    AssetBundle* b = _bundle.Get();
    return b ? dynamic_cast<Sprite*>(b->LoadAsset(AssetName(route))) : nullptr;
}

std::shared_ptr<AssetBundleRequest> BundleContainer::LoadAsync(std::string_view route) {
    AssetBundle* b = _bundle.Get();
    return b ? b->LoadAssetAsync(AssetName(route)) : nullptr;
}

void BundleContainer::AddRefCount(const std::string& name) {
    // A name is listed once however often it is added, so one RemoveRefCount releases it.
    if (std::find(_Dependented.begin(), _Dependented.end(), name) == _Dependented.end()) _Dependented.push_back(name);
}

void BundleContainer::RemoveRefCount(const std::string& name) {
    auto it = std::find(_Dependented.begin(), _Dependented.end(), name);
    if (it != _Dependented.end()) _Dependented.erase(it);
}

bool BundleContainer::CheckEmpty() {
    // Runs from the back so that an erase shifts only entries already checked.
    for (size_t i = _linked_assets.size(); i-- > 0;)
        if (_linked_assets[i]->Trashed()) _linked_assets.erase(_linked_assets.begin() + static_cast<std::ptrdiff_t>(i));
    return _linked_assets.empty() && _Dependented.empty();
}

}  // namespace mv
