#pragma once
// The game's built-in resources: GAME/Resources/<path>.json are object
// templates, any other file is a text asset. Paths are relative to the root,
// "/"-separated, without the extension ("Prefabs/Card"); a path that would
// leave the root is refused. Loaded assets are cached until unloaded.
//
// A template is a dormant object tree in no scene: its components never wake.
// Object::Instantiate makes live copies of it.
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/core/TypeRegistry.h"

namespace mv {

class AsyncOperation;
class GameObject;
class Object;
class ResourceRequest;
class TextAsset;

class Resources {
public:
    MV_CLASS(Resources, void)

    static void SetRoot(std::filesystem::path folder);
    static const std::filesystem::path& Root();

    // The template root or text asset at `path`; null when there is none or the
    // path is refused (a warning says why). A broken template file is logged as
    // an error and gives null.
    static Object* Load(std::string_view path);
    template <class T>
    static T* Load(std::string_view path) { return dynamic_cast<T*>(Load(path)); }
    // As Load, but a broken template throws SceneLoadError.
    static Object* LoadObject(std::string_view path);
    // The text of the file at `path` (exact name, else any extension); nullopt when absent.
    static std::optional<std::string> LoadText(std::string_view path);
    // Loads in a later frame; the request's asset() is null when nothing was found.
    static std::shared_ptr<ResourceRequest> LoadAsync(std::string_view path);

    // Takes over an asset loaded elsewhere (one a bundle let go of): it is cached
    // under no path and goes at the next UnloadUnusedAssets that finds it unused.
    static void Adopt(Object* asset);

    // Drops one cached asset and destroys it.
    static void UnloadAsset(Object* asset);
    // Calls the hooks, then drops every cached asset that nothing references: no
    // field of a live object and no handle outside the cache.
    static void UnloadUnusedAssets();
    static int AddUnloadUnusedHook(std::function<void()> hook);
    static void RemoveUnloadUnusedHook(int id);

    // Whether an object is a cached asset (a template root or text asset).
    static bool IsAsset(const Object* obj);
    static size_t CachedCount();

    // Advances asynchronous loads; the frame loop calls it once per frame.
    static void Step();
    // Tests: destroy every cached asset and forget pending loads and hooks.
    static void Reset();

    // The cleaned relative path, or nullopt when it is empty, absolute or
    // climbs out of the root.
    static std::optional<std::string> CleanPath(std::string_view path);
};

}  // namespace mv
