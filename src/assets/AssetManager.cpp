/*
 * Hands out bundle assets by route and remembers who uses them. A load first looks in AssetCache;
 * on a miss it asks the bundle manager for the container, loads the asset, and gives one shared
 * tracker to both the cache and the container. Asynchronous loads wait in RequestCache until
 * RunLoad moves their result into AssetCache and calls the waiting callbacks. Users are live scene
 * objects, so Clean finds unused assets by counting the objects that still exist, then lets the
 * bundle manager recycle.
 */
#include "assets/AssetManager.h"

#include <algorithm>

#include "assets/BundleContainer.h"
#include "assets/BundleManager.h"
#include "assets/UIDynamic.h"
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/ManagerRoles.h"
#include "engine/bundle/AssetBundle.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Files.h"
#include "engine/scene/Resources.h"

namespace mv {

namespace {

// Splits at each slash and keeps empty parts: "a/b" gives "a" and "b", "a/" gives "a" and an empty
// part, and an empty route gives one empty part. The views point into the route, which must
// outlive them.
std::vector<std::string_view> Segments(std::string_view route) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        size_t slash = route.find('/', start);
        out.push_back(route.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

// Scripts may hand a UI component rather than its object.
GameObject* OwnerOf(Object* o) { return o ? o->OwnerObject() : nullptr; }

}  // namespace

// The lambdas fit the C++ signatures to what scripts pass: owned strings for routes, and either a
// component or its object for a gloo. LoadText turns a missing result into an empty string, so a
// script cannot tell a missing file from an empty one.
void AssetManager::Declare(TypeBuilder<AssetManager>& t) {
    t.Module("Mistvale")
        .Field("IsDebugMode", &AssetManager::IsDebugMode)
        .Property("RequestCache", &AssetManager::PendingRoutes)
        .CallbackType("OnLoadCallback", {"obj"})
        .Method("LoadLocal", &AssetManager::LoadLocal)
        .Method("LoadSync", [](AssetManager& m, std::string route) { return m.LoadSync(route); })
        .Method("LoadAsync", [](AssetManager& m, std::string route, OnLoadCallback fn) { m.LoadAsync(route, std::move(fn)); })
        .Method("LoadAsync", [](AssetManager& m, std::string route) { m.LoadAsync(route, {}); })
        // Instance methods for scripts (`assets:FileExist(path)`), as the rest.
        .Method("FileExist", [](AssetManager&, std::string path) { return FileExist(path); })
        .Method("DeleteFile", [](AssetManager&, std::string path) { return DeleteFile(path); })
        .Method("CreateTextFile", [](AssetManager&, std::string path, std::string text) { return CreateTextFile(path, text); })
        .Method("LoadText", [](AssetManager& m, std::string path) { return m.LoadText(path).value_or(std::string()); })
        .Method("UnloadNoAtlasSpriteByGloo", [](AssetManager& m, Object* gloo) { m.UnloadNoAtlasSpriteByGloo(OwnerOf(gloo)); })
        .Method("LoadNoAtlasSprite",
                [](AssetManager& m, std::string route, Object* gloo) { return m.LoadNoAtlasSprite(route, OwnerOf(gloo)); })
        .Method("LoadAtlas", &AssetManager::LoadAtlas)
        .Method("LoadSprite",
                [](AssetManager& m, std::string route, Object* gloo) { return m.LoadSprite(route, OwnerOf(gloo)); })
        .Method("Print", &AssetManager::Print)
        .Method("LightRecycle", &AssetManager::LightRecycle)
        .Method("Recycle", &AssetManager::Recycle);
}

// The handle is filled on first use and looked up again whenever it is empty, so a call made
// before the manager exists does not fix the answer at null.
BundleManager* AssetManager::Bundles() {
    if (!bundles_) {
        GameFacade* f = GameFacade::Instance();
        bundles_ = Handle<BundleManager>(f ? dynamic_cast<BundleManager*>(f->FindManager(ManagerName::Bundle)) : nullptr);
    }
    return bundles_.Get();
}

// Does nothing when there is no facade or no Lua manager that implements IScriptHost.
void AssetManager::LuaGC() {
    GameFacade* f = GameFacade::Instance();
    if (auto* host = f ? dynamic_cast<IScriptHost*>(f->FindManager(ManagerName::Lua)) : nullptr) host->LuaGC();
}

// Does the lookup on each call; BundlesOn comes here only when its handle is empty, which keeps
// the usual path short.
ConstManager* AssetManager::Settings() {
    GameFacade* f = GameFacade::Instance();
    settings_ = Handle<ConstManager>(f ? f->GetConstManager() : nullptr);
    return settings_.Get();
}

// Starts the first clean interval here; counted from zero, it could already be over at the first
// Update.
void AssetManager::Awake() { _LastTimeStamp = Time::realtimeSinceStartup(); }

// Sorted, so that scripts get the same order whatever order the cache keeps.
std::vector<std::string> AssetManager::PendingRoutes() const {
    std::vector<std::string> out;
    out.reserve(RequestCache.size());
    for (const auto& [route, r] : RequestCache) out.push_back(route);
    std::sort(out.begin(), out.end());
    return out;
}

GameObject* AssetManager::LoadSync(std::string_view route) {
    // The cache is asked before the setting, so a route already tracked still gives copies while
    // LoadFromBundle is off.
    if (auto it = AssetCache.find(route); it != AssetCache.end()) return it->second->AddReference();
    if (!BundlesOn()) return nullptr;
    bool created = false;
    AssetTracker* t = TrackTemplate(std::string(route), &created);
    return t ? t->AddReference() : nullptr;
}

// The returned pointer belongs to AssetCache and is good only until Clean drops the route. The
// created flag is only ever set to true, so callers must start it at false.
AssetTracker* AssetManager::TrackTemplate(const std::string& route, bool* created) {
    if (auto it = AssetCache.find(route); it != AssetCache.end()) return it->second.get();
    BundleManager* bundles = Bundles();
    BundleContainer* c = bundles ? bundles->LoadSync(route) : nullptr;
    if (!c) return nullptr;
    Object* asset = c->Load(route);
    // Only an object template is kept; anything else tracks as none.
    if (!dynamic_cast<GameObject*>(asset)) asset = nullptr;
    // A null asset is tracked too. Later calls for the route then find the tracker and give null
    // without loading again, until Clean drops it.
    auto tracker = std::make_shared<AssetTracker>(route, asset);
    Track(route, tracker);
    c->AddLinkedAsset(tracker);
    *created = true;
    return tracker.get();
}

// Marking the load in flight makes Joinable refuse it, so the next request reaches StartLoad and
// is answered from the tracker at once instead of waiting.
void AssetManager::Track(const std::string& route, std::shared_ptr<AssetTracker> tracker) {
    AssetCache.emplace(route, std::move(tracker));
    if (auto it = RequestCache.find(route); it != RequestCache.end()) it->second->_tracked = true;
}

void AssetManager::StartLoad(std::string_view route, OnLoadCallback callback) {
    if (auto it = AssetCache.find(route); it != AssetCache.end()) {
        if (callback) callback(it->second->AddReference());
        return;
    }
    // Request has already tried to join, so a load found here carries the _tracked mark. For
    // example, LoadAsync starts a route, LoadSync tracks it, its copy is destroyed and Clean drops
    // the tracker, and then LoadAsync asks again: the new callback waits for the first load.
    if (auto pending = RequestCache.find(route); pending != RequestCache.end()) {
        // tracked meanwhile, and dropped again since
        if (callback) pending->second->_callbacks.push_back(std::move(callback));
        return;
    }
    BundleManager* bundles = Bundles();
    BundleContainer* c = bundles ? bundles->LoadSync(route) : nullptr;
    if (!c) return;
    auto op = c->LoadAsync(route);
    if (!op) return;
    auto request = std::make_shared<AssetLoadRequest>();
    // The request keeps its own copy of the route, since the caller's view may end before the load
    // does.
    request->_route = route;
    if (callback) request->_callbacks.push_back(std::move(callback));
    // Entered before the task starts, so RunLoad finds the entry to remove however soon it
    // finishes.
    RequestCache.emplace(request->_route, request);
    // The task gets the bundle's name and not the container pointer, because the container may be
    // gone by the time the load is done.
    StartTask(RunLoad(request, c->_bundle ? c->_bundle->bundleName() : std::string(), std::move(op)));
}

// The parameters are taken by value so that the coroutine owns them across its waits; references
// could dangle after the first co_await.
Task AssetManager::RunLoad(std::shared_ptr<AssetLoadRequest> request, std::string bundleName,
                           std::shared_ptr<AssetBundleRequest> op) {
    while (!op->isDone()) co_await NextFrame();
    const std::string route = request->_route;
    std::shared_ptr<AssetTracker> tracker;
    if (auto it = AssetCache.find(route); it != AssetCache.end()) {
        // Loaded meanwhile by LoadSync: one tracker per route, or the second would
        // hold its bundle for ever.
        tracker = it->second;
    } else if (Object* asset = op->asset()) {
        BundleManager* bundles = Bundles();
        // If the container has gone meanwhile, no tracker is made and the load counts as failed.
        BundleContainer* c = bundles ? bundles->Find(bundleName) : nullptr;
        if (c) {
            tracker = std::make_shared<AssetTracker>(route, asset);
            AssetCache.emplace(route, tracker);
            c->AddLinkedAsset(tracker);
        }
    }
    // Taken out of the request first, because a callback may ask for a route again, and a list
    // that grew during the loop would break the iteration.
    auto callbacks = std::move(request->_callbacks);
    request->_callbacks.clear();
    // Out of the cache before anyone is called, so a failed load never keeps the
    // bundle manager's recycling waiting.
    if (auto it = RequestCache.find(route); it != RequestCache.end() && it->second == request) RequestCache.erase(it);
    if (!tracker) {
        LogError("AssetManager: LoadAsync " + route + " loaded nothing");
        for (auto& cb : callbacks)
            if (cb) cb(nullptr);
        co_return;
    }
    // Each waiting caller gets its own copy: three callbacks make three users. The local shared
    // pointer keeps the tracker alive even if a callback causes a Clean.
    for (auto& cb : callbacks)
        if (cb) cb(tracker->AddReference());
}

// Gives an empty holder object, not a copy of the sheet. The holder counts as a user, so
// destroying it lets go of the atlas.
GameObject* AssetManager::LoadAtlas(const std::string& route) {
    if (auto it = AssetCache.find(route); it != AssetCache.end()) {
        if (!it->second->IsTemplate()) return nullptr;
        return it->second->AddAtlasRef(route);
    }
    if (!BundlesOn()) return nullptr;
    bool created = false;
    AssetTracker* t = TrackTemplate(route, &created);
    if (!t || !t->IsTemplate()) return nullptr;
    // The sheet is generated only when the tracker is new; later calls use the template as it was
    // left.
    if (created)
        if (auto* sheet = static_cast<GameObject*>(t->Asset())->GetComponent<UIDynamic>()) sheet->Generate();
    return t->AddAtlasRef(route);
}

// The last two parts of the route choose the sheet and the sprite: "UI/Shop/coin" looks for "coin"
// in "Formak/Icon/Shop_Icon". The gloo becomes a user of the whole sheet, even if the sprite is
// not found.
Sprite* AssetManager::LoadSprite(const std::string& route, GameObject* gloo) {
    if (route.empty()) return nullptr;
    auto seg = Segments(route);
    // With a single part, seg.size() - 2 below would wrap round to a huge index.
    if (seg.size() < 2) {
        LogWarning("AssetManager: LoadSprite \"" + route + "\" names no sheet folder");
        return nullptr;
    }
    const std::string sheetRoute = "Formak/Icon/" + std::string(seg[seg.size() - 2]) + "_Icon";
    const std::string spriteName(seg.back());
    AssetTracker* t = nullptr;
    if (auto it = AssetCache.find(sheetRoute); it != AssetCache.end()) {
        t = it->second.get();
        // A null gloo is ignored by the tracker, so a sheet with no other user goes at the next
        // Clean.
        t->AddGloo(gloo);
    } else {
        if (!BundlesOn()) return nullptr;
        bool created = false;
        t = TrackTemplate(sheetRoute, &created);
        if (!t) return nullptr;
        t->AddGloo(gloo);
        if (created && t->IsTemplate())
            if (auto* sheet = static_cast<GameObject*>(t->Asset())->GetComponent<UIDynamic>()) sheet->Generate();
    }
    auto* tmpl = dynamic_cast<GameObject*>(t->Asset());
    UIDynamic* sheet = tmpl ? tmpl->GetComponent<UIDynamic>() : nullptr;
    return sheet ? sheet->Get(spriteName) : nullptr;
}

// Notes the gloo twice: in the tracker, which keeps the sprite loaded, and in NoAtlasRef, which
// lists the routes to release by the gloo's instance id.
Sprite* AssetManager::LoadNoAtlasSprite(const std::string& route, GameObject* gloo) {
    if (route.empty()) return nullptr;
    auto remember = [&] {
        if (!gloo) return;
        auto& routes = NoAtlasRef[gloo->GetInstanceID()];
        if (std::find(routes.begin(), routes.end(), route) == routes.end()) routes.push_back(route);
    };
    AssetTracker* t = nullptr;
    if (auto it = AssetCache.find(route); it != AssetCache.end()) {
        t = it->second.get();
        t->AddGloo(gloo);
        remember();
    } else {
        if (!BundlesOn()) return nullptr;
        BundleManager* bundles = Bundles();
        BundleContainer* c = bundles ? bundles->LoadSync(route) : nullptr;
        if (!c) return nullptr;
        auto tracker = std::make_shared<AssetTracker>(route, c->LoadSprite(route));
        Track(route, tracker);
        tracker->AddGloo(gloo);
        remember();
        c->AddLinkedAsset(tracker);
        t = tracker.get();
    }
    return dynamic_cast<Sprite*>(t->Asset());
}

// Releases just the routes noted by LoadNoAtlasSprite. The sprites themselves stay loaded until a
// Clean finds no users left.
void AssetManager::UnloadNoAtlasSpriteByGloo(GameObject* gloo) {
    if (!gloo) return;
    auto it = NoAtlasRef.find(gloo->GetInstanceID());
    if (it == NoAtlasRef.end()) return;
    for (const std::string& route : it->second)
        if (auto t = AssetCache.find(route); t != AssetCache.end()) t->second->RemoveGloo(gloo);
    it->second.clear();
}

// Goes to Resources, not to bundles, so the LoadFromBundle setting does not matter and the copy is
// not tracked.
GameObject* AssetManager::LoadLocal(const std::string& route) {
    auto* tmpl = dynamic_cast<GameObject*>(Resources::Load(route));
    return tmpl ? static_cast<GameObject*>(Object::Instantiate(tmpl)) : nullptr;
}

std::optional<std::string> AssetManager::LoadText(const std::string& path) { return Resources::LoadText(path); }

bool AssetManager::FileExist(const std::string& path) { return Files::IsFile(path); }

// The file check comes first, so a folder or a missing path gives false and is never passed to
// Remove.
bool AssetManager::DeleteFile(const std::string& path) { return Files::IsFile(path) && Files::Remove(path); }

bool AssetManager::CreateTextFile(const std::string& path, const std::string& content) {
    std::string error;
    if (Files::WriteAtomic(path, content, &error)) return true;
    LogError("AssetManager: CreateTextFile " + path + ": " + error);
    return false;
}

void AssetManager::Print() {
    std::vector<std::pair<std::string, AssetTracker*>> live;
    // RefCount also drops destroyed users, so the list printed below holds those still alive at
    // this point.
    for (auto& [route, t] : AssetCache)
        if (t->RefCount() > 0) live.emplace_back(route, t.get());
    std::sort(live.begin(), live.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (auto& [route, t] : live) {
        text += "ROUTE: " + route + " " + std::to_string(t->RefCount()) + "\n";
        for (const auto& ref : t->References())
            if (ref) text += " " + ref->name() + " ";
        text += "\n";
    }
    const std::string rule(47, '#');
    LogInfo(rule);
    LogInfo(text);
    LogInfo(rule);
}

// Collects script garbage only; no tracker or bundle is dropped.
void AssetManager::LightRecycle() { LuaGC(); }

// Works in two passes, because erasing from the cache while walking it would invalidate the
// iterator. Trackers go first and bundles after them, so that a bundle whose last asset was just
// dropped can go in the same call.
void AssetManager::Clean() {
    std::vector<std::string> drop;
    for (auto& [route, t] : AssetCache) {
        if (t->RefCount() != 0) continue;
        t->ClearGloo();
        if (!t->Asset()) LogError("Try To Delete Null Asset " + route);
        drop.push_back(route);
    }
    for (const std::string& route : drop) {
        auto it = AssetCache.find(route);
        // This copy keeps the tracker alive after the erase, as it is still used below.
        std::shared_ptr<AssetTracker> t = it->second;
        AssetCache.erase(it);
        // The container was given this same tracker, so the mark has to be set before the bundle
        // manager recycles.
        t->MarkAsTrashed();
        // Templates go with their bundle; sprites, textures and clips go now.
        if (Object* asset = t->Asset(); asset && !t->IsTemplate())
            if (!AssetBundle::UnloadAsset(asset)) Resources::UnloadAsset(asset);
    }
    if (BundleManager* b = Bundles()) b->Recycle();
    LuaGC();
    Resources::UnloadUnusedAssets();
}

void AssetManager::Update() {
    const double now = Time::realtimeSinceStartup();
    // Uses real time and a strict comparison: with the last stamp at 10.0, nothing happens at
    // 70.0, and the first frame after it cleans. A Recycle from a script does not move the stamp.
    if (now - _LastTimeStamp > CLEAN_INTERVAL) {
        LogInfo("===== CLEAN =====");
        Clean();
        _LastTimeStamp = now;
    }
}

// Clean removes what has no users; the clear then drops the remaining trackers, whose objects may
// still be alive.
void AssetManager::OnApplicationQuit() {
    Clean();
    AssetCache.clear();
    LuaGC();
    Resources::UnloadUnusedAssets();
}

}  // namespace mv
