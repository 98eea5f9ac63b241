/*
 * Keeps a scene's ordered list of root objects and the scene pointer of the objects below them.
 * AddRoot takes an object off its former scene's list, marks its whole subtree, then appends a
 * handle unless one is there. The readers resolve the handles on each call and return a fresh
 * vector, so a caller can walk the result while the list itself changes.
 */
#include "engine/scene/Scene.h"

#include "engine/core/GameObject.h"

namespace mv {

void Scene::Declare(TypeBuilder<Scene>& t) {
    t.Module("Engine")
        .Property("name", [](Scene& s) { return s.name(); })
        .Property("path", [](Scene& s) { return s.path(); })
        .Property("buildIndex", [](Scene& s) { return s.buildIndex(); })
        .Property("isLoaded", [](Scene& s) { return s.isLoaded(); })
        .Property("rootCount", [](Scene& s) { return s.rootCount(); })
        .Method("GetRootGameObjects", [](Scene& s) { return s.GetRootGameObjects(); });
}

Scene::Scene(std::string name, std::string path, int buildIndex)
    : name_(std::move(name)), path_(std::move(path)), buildIndex_(buildIndex) {}

std::vector<GameObject*> Scene::GetRootGameObjects() const {
    std::vector<GameObject*> out;
    out.reserve(roots_.size());
    for (const auto& h : roots_)
        if (GameObject* go = h.Get(); go && !go->IsDestroying()) out.push_back(go);
    return out;
}

std::vector<GameObject*> Scene::roots() const {
    std::vector<GameObject*> out;
    out.reserve(roots_.size());
    // SceneManager::Step waits for this result to become empty, so roots still being destroyed
    // must be counted.
    for (const auto& h : roots_)
        if (GameObject* go = h.Get()) out.push_back(go);
    return out;
}

void Scene::AssignTree(GameObject* go, Scene* scene) {
    go->scene_ = scene;
    for (Transform* child : go->transform()->children()) AssignTree(child->gameObject(), scene);
}

void Scene::AddRoot(GameObject* go) {
    // Must come before AssignTree, which overwrites the pointer to the old scene.
    if (go->scene_ && go->scene_ != this) go->scene_->RemoveRoot(go);
    AssignTree(go, this);
    // Dead handles go when the list is touched anyway.
    std::erase_if(roots_, [](const Handle<GameObject>& h) { return h.IsNull(); });
    for (const auto& h : roots_)
        if (h.Get() == go) return;
    roots_.emplace_back(go);
}

void Scene::RemoveRoot(GameObject* go) {
    // Changes the list alone; scene_ of the object stays as it was.
    std::erase_if(roots_, [go](const Handle<GameObject>& h) { return h.IsNull() || h.Get() == go; });
}

}  // namespace mv
