/*
 * Keeps the list of scene objects that use one asset. Copies, atlas holders and gloos share that
 * list, and RefCount is what removes the destroyed ones.
 */
#include "assets/AssetTracker.h"

#include <algorithm>

namespace mv {

GameObject* AssetTracker::AddReference() {
    auto* tmpl = dynamic_cast<GameObject*>(_asset.Get());
    if (!tmpl) return nullptr;
    auto* copy = static_cast<GameObject*>(Object::Instantiate(tmpl));
    _references.emplace_back(copy);
    return copy;
}

GameObject* AssetTracker::AddAtlasRef(const std::string& tag) {
    GameObject* holder = GameObject::Create(tag);
    GameObject::DontDestroyOnLoad(holder);
    _references.emplace_back(holder);
    return holder;
}

void AssetTracker::AddGloo(GameObject* obj) {
    if (!obj) return;
    Handle<GameObject> h(obj);
    // An object is listed once however often it is added, so a single RemoveGloo is enough to let
    // go.
    if (std::find(_references.begin(), _references.end(), h) == _references.end()) _references.push_back(h);
}

void AssetTracker::RemoveGloo(GameObject* obj) {
    if (!obj) return;
    Handle<GameObject> h(obj);
    auto it = std::find(_references.begin(), _references.end(), h);
    if (it != _references.end()) _references.erase(it);
}

int AssetTracker::RefCount() {
    // Walks from the end, so an erase shifts only entries already checked.
    for (size_t i = _references.size(); i-- > 0;)
        if (!_references[i]) _references.erase(_references.begin() + static_cast<std::ptrdiff_t>(i));
    return static_cast<int>(_references.size());
}

}  // namespace mv
