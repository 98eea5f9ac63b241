#pragma once
// One tracked asset of the asset manager: the asset, the route it was loaded by,
// and the live scene objects that use it (instantiated copies, atlas holders and
// the UI objects showing its sprites). Destroying those objects is how callers
// let go of the asset.
#include <string>
#include <vector>

#include "engine/core/GameObject.h"
#include "engine/core/Object.h"

namespace mv {

class AssetTracker {
public:
    AssetTracker(std::string route, Object* asset) : _asset(asset), _route(std::move(route)) {}

    // A new copy of the asset, remembered as a user; null when the asset is not an
    // object template.
    GameObject* AddReference();
    // A new empty object named `tag` that survives scene changes, remembered as a user.
    GameObject* AddAtlasRef(const std::string& tag);
    void AddGloo(GameObject* obj);
    void RemoveGloo(GameObject* obj);
    void ClearGloo() { _references.clear(); }
    void MarkAsTrashed() { _Trashed = true; }
    // Forgets the users that have been destroyed, then counts the rest.
    int RefCount();

    Object* Asset() const { return _asset.Get(); }
    bool IsTemplate() const { return dynamic_cast<GameObject*>(_asset.Get()) != nullptr; }
    const std::string& Route() const { return _route; }
    bool Trashed() const { return _Trashed; }
    const std::vector<Handle<GameObject>>& References() const { return _references; }

private:
    Handle<Object> _asset;
    std::string _route;
    std::vector<Handle<GameObject>> _references;
    bool _Trashed = false;
};

}  // namespace mv
