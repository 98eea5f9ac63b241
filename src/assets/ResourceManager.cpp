/*
 * Loads assets from the engine's Resources and keeps them for later calls. LoadPaths maps a path
 * to its asset and LoadAssets maps back, so Cached, Remember and UnLoad change the two together.
 * Asynchronous loads wait in AsyncLoadingQueue, from which Update delivers the finished ones.
 */
#include "assets/ResourceManager.h"

#include "assets/AssetManager.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/render/Sprite.h"
#include "engine/scene/ResourceRequest.h"
#include "engine/scene/Resources.h"

namespace mv {

void ResourceManager::Declare(TypeBuilder<ResourceManager>& t) {
    t.Module("Mistvale")
        .Method("LoadSync", &ResourceManager::LoadSync)
        .Method("LoadSprite", &ResourceManager::LoadSprite)
        .Method("LoadAsync", &ResourceManager::LoadAsync)
        .Method("UnLoad", &ResourceManager::UnLoad)
        .Method("LoadText", &ResourceManager::LoadText)
        .Method("FileExist", [](ResourceManager&, std::string path) { return FileExist(path); })
        .Method("CreateTextFile",
                [](ResourceManager&, std::string path, std::string text) { return CreateTextFile(path, text); });
}

Object* ResourceManager::Cached(const std::string& path) {
    auto it = LoadPaths.find(path);
    if (it == LoadPaths.end()) return nullptr;
    if (Object* o = it->second.Get()) return o;
    // Destroyed elsewhere (an unload of all unused assets): forget it.
    LoadPaths.erase(it);
    // The map is keyed by the asset's address, which the emptied handle no longer gives, so the
    // entry is searched for by its path.
    std::erase_if(LoadAssets, [&](const auto& p) { return p.second == path; });
    return nullptr;
}

void ResourceManager::Remember(const std::string& path, Object* asset) {
    // A null asset is not remembered, so a failed path is looked up afresh next time.
    if (!asset || LoadPaths.count(path)) return;
    LoadPaths.emplace(path, Handle<Object>(asset));
    LoadAssets.emplace(asset, path);
}

GameObject* ResourceManager::LoadSync(const std::string& path) {
    Object* asset = Cached(path);
    if (!asset) {
        asset = Resources::Load(path);
        if (!asset) {
            LogError("Cannot Load " + path + ": not found");
            return nullptr;
        }
        Remember(path, asset);
    }
    auto* tmpl = dynamic_cast<GameObject*>(asset);
    // Only the template is cached, so each call gives a new instance. An asset that is not a
    // GameObject gives null without a log line.
    return tmpl ? static_cast<GameObject*>(Object::Instantiate(tmpl)) : nullptr;
}

Sprite* ResourceManager::LoadSprite(const std::string& path) {
    if (Object* cached = Cached(path)) return dynamic_cast<Sprite*>(cached);
    auto* sprite = dynamic_cast<Sprite*>(Resources::Load(path));
    if (!sprite) {
        LogWarning("Cannot Load " + path + ": not found");
        return nullptr;
    }
    Remember(path, sprite);
    return sprite;
}

void ResourceManager::LoadAsync(const std::string& path, Delegate<Object*> onComplete) {
    if (Object* cached = Cached(path)) {
        // With a cached asset the callback runs before LoadAsync returns; otherwise it runs later,
        // from Update.
        if (onComplete) onComplete(cached);
        return;
    }
    if (auto it = AsyncLoadingQueue.find(path); it != AsyncLoadingQueue.end()) {
        // Three requests for one path while it is loading make one engine load and three
        // callbacks.
        it->second->Action.push_back(std::move(onComplete));
        return;
    }
    auto r = std::make_shared<LoadingRequest>();
    r->Path = path;
    r->Action.push_back(std::move(onComplete));
    r->Request = Resources::LoadAsync(path);
    AsyncLoadingQueue.emplace(path, std::move(r));
}

void ResourceManager::UnLoad(Object* asset) {
    auto it = LoadAssets.find(asset);
    if (!asset || it == LoadAssets.end()) return;
    // This entry goes first, because its key is read from the one erased next. Both are gone
    // before the engine unloads the asset, so no stale address stays behind as a key.
    LoadPaths.erase(it->second);
    LoadAssets.erase(it);
    Resources::UnloadAsset(asset);
}

std::string ResourceManager::LoadText(const std::string& path) { return Resources::LoadText(path).value_or(std::string()); }

bool ResourceManager::FileExist(const std::string& path) { return AssetManager::FileExist(path); }

bool ResourceManager::CreateTextFile(const std::string& path, const std::string& content) {
    return AssetManager::CreateTextFile(path, content);
}

void ResourceManager::Update() {
    if (AsyncLoadingQueue.empty()) return;
    // Finished requests are gathered first, since a callback may call LoadAsync and change
    // AsyncLoadingQueue. The shared pointer held here keeps a request alive after its queue entry
    // is erased.
    NeedRemoveLoadingQueue.clear();
    for (auto& [path, r] : AsyncLoadingQueue)
        if (r->Request->isDone()) NeedRemoveLoadingQueue.emplace(path, r);
    for (auto& [path, r] : NeedRemoveLoadingQueue) {
        AsyncLoadingQueue.erase(path);
        Object* asset = r->Request->asset();
        // The callbacks get null when the load failed, so they have to check for it.
        for (auto& cb : r->Action)
            if (cb) cb(asset);
        Remember(path, asset);
    }
    NeedRemoveLoadingQueue.clear();
}

}  // namespace mv
