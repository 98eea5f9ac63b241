#pragma once
// How GameObject keeps the scene layer's root lists current without the core
// depending on it. The scene layer installs one; without it objects simply have
// no scene.
#include <memory>

namespace mv {

class GameObject;
class Scene;

class SceneLink {
public:
    virtual ~SceneLink() = default;
    // The scene that new root objects join; may be null.
    virtual Scene* ActiveScene() = 0;
    // `go` became a root (created or unparented); go->scene() is already set.
    virtual void RootAdded(GameObject* go) = 0;
    // `go` stopped being a root of `scene` (parented or destroyed).
    virtual void RootRemoved(GameObject* go, Scene* scene) = 0;
    // A root asked to survive scene loads.
    virtual void KeepRoot(GameObject* go) = 0;

    static void Install(std::shared_ptr<SceneLink> link);
    static SceneLink* Get();
};

}  // namespace mv
