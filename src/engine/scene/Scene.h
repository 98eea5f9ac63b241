#pragma once
// A loaded scene: a name and its root objects in order. Objects belong to the
// scene of their root; GameObject keeps the list current (a root joins when
// created or unparented, leaves when parented). Roots are held by handle, so a
// destroyed root simply drops out.
#include <string>
#include <vector>

#include "engine/core/TypeRegistry.h"

namespace mv {

class GameObject;

class Scene {
public:
    MV_CLASS(Scene, void)

    Scene(std::string name, std::string path, int buildIndex);
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    const std::string& name() const { return name_; }
    const std::string& path() const { return path_; }  // the file it came from; empty if made in code
    int buildIndex() const { return buildIndex_; }     // -1 when not in the build list
    bool isLoaded() const { return loaded_; }
    int rootCount() const { return static_cast<int>(GetRootGameObjects().size()); }
    // Roots still alive and not being destroyed, in order.
    std::vector<GameObject*> GetRootGameObjects() const;
    // Every root still alive, those being destroyed included.
    std::vector<GameObject*> roots() const;

    // Bookkeeping for GameObject and SceneManager: sets the scene of the whole
    // subtree. AddRoot of an object already here does nothing.
    void AddRoot(GameObject* go);
    void RemoveRoot(GameObject* go);
    // Sets the scene of `go` and everything below it, without touching root lists.
    static void AssignTree(GameObject* go, Scene* scene);

private:
    friend class SceneManager;
    std::string name_;
    std::string path_;
    int buildIndex_;
    bool loaded_ = true;
    std::vector<Handle<GameObject>> roots_;
};

}  // namespace mv
