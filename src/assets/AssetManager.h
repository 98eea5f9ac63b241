#pragma once
// The asset manager: where the shell and the scripts get assets out of bundles.
// It instantiates object templates for the caller, gives sprites out of sprite
// sheets and single sprites, keeps one tracker per route whose users are the live
// scene objects that use the asset, and every 60 seconds drops the assets nobody
// uses, then asks the bundle manager to unload bundles nothing holds. Main thread
// only; bundle-backed loads give nothing while LoadFromBundle is off.
#include <cstdint>
#include <map>
#include <optional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "assets/AssetTracker.h"
#include "assets/RouteMap.h"
#include "core/ConstManager.h"
#include "engine/core/Component.h"
#include "engine/core/Delegate.h"
#include "engine/core/Task.h"

namespace mv {

class AssetBundleRequest;
class Sprite;
class BundleContainer;
class BundleManager;

// An asynchronous load in flight and whoever waits for it.
struct AssetLoadRequest {
    std::string _route;
    std::vector<Delegate<GameObject*>> _callbacks;
    // A synchronous load tracked the route while this one was in flight: new
    // requests are served from that tracker at once, as for any cached route.
    bool _tracked = false;
};

class AssetManager : public Component {
public:
    MV_CLASS(AssetManager, Component)

    using OnLoadCallback = Delegate<GameObject*>;
    static constexpr double CLEAN_INTERVAL = 60.0;

    bool IsDebugMode = false;
    double _LastTimeStamp = 0;
    RouteMap<std::shared_ptr<AssetLoadRequest>> RequestCache;
    RouteMap<std::shared_ptr<AssetTracker>> AssetCache;
    std::map<int64_t, std::vector<std::string>> NoAtlasRef;

    GameObject* LoadSync(std::string_view route);
    // Joins the route's load in flight, or starts one; the callback gets a new
    // copy of the template (null when the load fails). Inline: joining is the
    // busy case, and is no more than a lookup and a push.
    void LoadAsync(std::string_view route, const OnLoadCallback& callback) { Request(route, callback); }
    void LoadAsync(std::string_view route, OnLoadCallback&& callback) { Request(route, std::move(callback)); }
    GameObject* LoadAtlas(const std::string& route);
    Sprite* LoadSprite(const std::string& route, GameObject* gloo);
    Sprite* LoadNoAtlasSprite(const std::string& route, GameObject* gloo);
    void UnloadNoAtlasSpriteByGloo(GameObject* gloo);
    GameObject* LoadLocal(const std::string& route);
    std::optional<std::string> LoadText(const std::string& path);
    static bool FileExist(const std::string& path);
    static bool DeleteFile(const std::string& path);
    static bool CreateTextFile(const std::string& path, const std::string& content);
    void Print();
    void Recycle() { Clean(); }
    void LightRecycle();
    void Clean();

    // The routes of the loads in flight, for scripts.
    std::vector<std::string> PendingRoutes() const;
    // Whether bundle-backed loads run (the LoadFromBundle setting).
    bool BundlesOn() {
        ConstManager* c = settings_.Get();
        if (!c) c = Settings();
        return c && c->LoadFromBundle;
    }

    void Awake() override;
    void Update() override;
    void OnApplicationQuit() override;

private:
    // Adds a tracker made outside an asynchronous load (see AssetLoadRequest::_tracked).
    void Track(const std::string& route, std::shared_ptr<AssetTracker> tracker);
    // Loads the route's template the way LoadSync does and tracks it, uninstantiated.
    AssetTracker* TrackTemplate(const std::string& route, bool* created);
    // The load in flight a new request for the route joins, if there is one (a
    // route tracked meanwhile answers from its tracker, as a cached one does).
    AssetLoadRequest* Joinable(std::string_view route) {
        auto* r = RequestCache.lookup(route);
        return r && !(*r)->_tracked ? r->get() : nullptr;
    }
    // The callback is copied or moved once, straight into the list it waits in.
    template <class Callback>
    void Request(std::string_view route, Callback&& callback) {
        if (!BundlesOn()) return;
        if (AssetLoadRequest* r = Joinable(route)) {
            if (callback) r->_callbacks.push_back(std::forward<Callback>(callback));
            return;
        }
        StartLoad(route, std::forward<Callback>(callback));
    }
    // A request no load in flight takes: served from the tracker, or a new load.
    void StartLoad(std::string_view route, OnLoadCallback callback);
    Task RunLoad(std::shared_ptr<AssetLoadRequest> request, std::string bundleName,
                 std::shared_ptr<AssetBundleRequest> op);
    BundleManager* Bundles();
    // Looks the settings manager up (once: it lives as long as the facade).
    ConstManager* Settings();
    static void LuaGC();

    Handle<ConstManager> settings_;
    Handle<BundleManager> bundles_;
};

}  // namespace mv
