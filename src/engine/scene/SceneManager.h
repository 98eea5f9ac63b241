#pragma once
// Scenes by name: the scene folder (GAME/Scenes/<name>.json), the build list
// (its first entry is the boot scene), synchronous and asynchronous loads in
// single mode, the active scene, the kept objects and the scene-loaded hooks.
//
// Single mode: loading a scene first reads the whole new file (a broken file
// leaves the current scene as it is), then destroys every object of the old
// scenes at the end of the frame (objects marked DontDestroyOnLoad survive),
// then wakes the new scene's objects root by root and calls the hooks.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/core/TypeRegistry.h"

namespace mv {

class SceneLoadOperation;
class GameObject;
class Scene;

class SceneManager {
public:
    MV_CLASS(SceneManager, void)

    // Hooks the scene bookkeeping into GameObject (done by RegisterEngineTypes
    // and by the first load; safe to repeat).
    static void InstallLink();
    static void SetSceneFolder(std::filesystem::path folder);
    static const std::filesystem::path& SceneFolder();
    // Scene names in build order; a name's position is its buildIndex.
    static void SetBuildList(std::vector<std::string> names);
    static const std::vector<std::string>& BuildList();
    static std::string BootScene();  // first of the build list; empty when none

    // Never null: before any load this is an empty scene named "Untitled".
    static Scene* GetActiveScene();
    static std::shared_ptr<Scene> GetActiveSceneRef();
    // The scene that holds objects marked DontDestroyOnLoad.
    static Scene* KeptScene();
    // Every loaded scene (the kept scene not included), the active one first.
    static std::vector<Scene*> LoadedScenes();
    static int sceneCount();

    // Loads at once. A name that is not a plain file name, a missing file or a
    // broken one throws SceneLoadError and leaves the current scene in place.
    static void LoadScene(const std::string& name);
    static void LoadScene(int buildIndex);
    // Completes in a later frame: the file is read in the next frame step, the
    // scene is switched in once allowSceneActivation is true (progress stays at
    // 0.9 until then). Loads run one after another in the order asked. A failure
    // is logged, the operation still completes and error() tells why.
    static std::shared_ptr<SceneLoadOperation> LoadSceneAsync(const std::string& name);

    // Hooks for C++ code, called after a scene's objects have woken.
    using LoadedHook = std::function<void(Scene&)>;
    static int AddSceneLoadedHook(LoadedHook hook);
    static void RemoveSceneLoadedHook(int id);

    // Where scenes come from besides the scene folder (loaded asset bundles): the
    // scene's document text and the name it goes by in messages, or nullopt. Asked
    // before the folder. Installed once by an engine area; Reset keeps it.
    using SceneSource = std::function<std::optional<std::string>(const std::string& name, std::string& shown)>;
    static void SetSceneSource(SceneSource source);

    // Kept-object support for GameObject::DontDestroyOnLoad.
    static void MoveToKept(GameObject* root);

    // Advances asynchronous loads and lets go of unloaded scenes; the frame loop
    // calls it once per frame.
    static void Step();
    // Tests: forget every scene, load and hook (objects are destroyed at once).
    static void Reset();

private:
    static void MarkUnloaded(Scene& scene);
    friend struct SceneSwitch;
};

}  // namespace mv
