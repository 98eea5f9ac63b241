/*
 * Turns asset routes and scene names into loaded bundles and unloads them when their holders are
 * gone. The route table and the manifest must be in place first: LoadSearcher fills the one, Init
 * the other, and without them routes are not found or dependencies count as empty. Asset bundles
 * live in _BundleCache and scene bundles in _SceneCache, but both put their names on the
 * containers of their dependencies. Recycle and UnloadScene take those names off again, and a
 * container with neither names nor live trackers can be unloaded.
 */
#include "assets/BundleManager.h"

#include <algorithm>

#include "assets/AssetManager.h"
#include "assets/AssetTracker.h"
#include "assets/BundlePaths.h"
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "core/Util.h"
#include "engine/core/Log.h"
#include "engine/core/Time.h"
#include "engine/io/Files.h"
#include "engine/io/WebRequest.h"

namespace mv {

namespace {

constexpr const char* kManifestBundle = "AssetBundles";

// Counts as off while the facade or its ConstManager does not exist.
bool BundlesOn() {
    GameFacade* f = GameFacade::Instance();
    ConstManager* c = f ? f->GetConstManager() : nullptr;
    return c && c->LoadFromBundle;
}

}  // namespace

void BundleManager::Declare(TypeBuilder<BundleManager>& t) {
    // Both script forms of LoadSearcher start a task on this manager and return at once; a script
    // that needs the routes has to use the one with the callback.
    t.Module("Mistvale")
        .Method("LoadSearcher", [](BundleManager& m, Delegate<> done) { m.StartTask(m.ReadRoutes(std::move(done))); })
        .Method("LoadSearcher", [](BundleManager& m) { m.StartTask(m.LoadSearcher()); })
        .Method("Init", &BundleManager::Init)
        .Method("Recycle", &BundleManager::Recycle)
        .Method("Print", &BundleManager::Print);
}

Task BundleManager::ReadRoutes(Delegate<> done) {
    co_await LoadSearcher();
    // Runs after a failed read too, because LoadSearcher logs the failure and returns normally.
    // The callback therefore does not prove that the table was filled.
    if (done) done();
}

std::string BundleManager::GetStreamingPath() { return BundlePaths::StreamingPath(); }

std::string BundleManager::GetBundlePath(const std::string& bundleName) {
    std::string persistent = BundlePaths::PersistentFolder() + bundleName;
    // The package path is returned without a check that the file exists, so a missing bundle shows
    // up only when LoadInto tries to open it.
    if (Files::IsFile(persistent)) return persistent;
    return BundlePaths::PackageFolder() + bundleName;
}

Task BundleManager::LoadSearcher() {
    const std::string persistent = Util::PersistentDataPath() + "/PathMatcher.txt";
    const std::string url = Files::IsFile(persistent) ? "file://" + persistent
                                                      : BundlePaths::AsUrl(GetStreamingPath() + "PathMatcher.txt");
    auto request = std::make_shared<WebRequest>(url);
    request->Send();
    while (!request->IsDone()) co_await NextFrame();
    // A failed read leaves the table from an earlier read in place; a successful one replaces it
    // as a whole.
    if (request->GetResult() != WebResult::Success) {
        LogError("Reading " + url + " Error " + request->Error());
        co_return;
    }
    _FormakPathSearcher = BundleRoute::Parse(request->Text());
}

void BundleManager::Init() {
    if (BundlesOn()) {
        std::string persistent = Util::PersistentDataPath() + "/AssetBundles/" + kManifestBundle;
        std::string path = Files::IsFile(persistent) ? persistent : GetStreamingPath() + "AssetBundles/" + kManifestBundle;
        // Again (a launch retried after an update): the newest manifest replaces the old.
        if (AssetBundle* old = AssetBundle::FindLoaded(kManifestBundle)) old->Unload(true);
        if (AssetBundle* b = AssetBundle::LoadFromFile(path)) {
            _Manifest = Handle<AssetBundleManifest>(
                dynamic_cast<AssetBundleManifest*>(b->LoadAsset(kManifestAssetName, "manifest")));
            if (!_Manifest) LogError("AssetBundle " + path + ": holds no manifest");
        }
    }
    // Set with bundles off as well. Recycle measures its 1200 seconds from here, so another Init
    // starts the wait again.
    _Last_Recycle_Stamp = Time::realtimeSinceStartup();
}

const std::vector<std::string>& BundleManager::Dependencies(std::string_view bundleName) const {
    // Static because the function returns a reference, which must outlive the call when there is
    // no manifest.
    static const std::vector<std::string> none;
    AssetBundleManifest* m = _Manifest.Get();
    return m ? m->GetAllDependencies(bundleName) : none;
}

BundleContainer* BundleManager::Find(std::string_view bundleName) const {
    auto it = _BundleCache.find(bundleName);
    return it == _BundleCache.end() ? nullptr : it->second.get();
}

BundleContainer* BundleManager::LoadInto(const std::string& bundleName, const std::string& path, std::string& error) {
    AssetBundle* b = AssetBundle::LoadFromFile(path, &error);
    if (!b) return nullptr;
    // The cache, the manifest lookups and the reference names all go by the bundle name, so a file
    // holding some other bundle is unloaded again rather than cached under the wrong key.
    if (b->bundleName() != bundleName) {
        error = "it holds the bundle \"" + b->bundleName() + "\", not \"" + bundleName + "\"";
        b->Unload(true);
        return nullptr;
    }
    auto& slot = _BundleCache[bundleName];
    // Replaces whatever container the slot held, trackers and references included, so callers
    // check Find first.
    slot = std::make_unique<BundleContainer>(path, b);
    return slot.get();
}

BundleContainer* BundleManager::LoadSync(std::string_view route) {
    auto r = _FormakPathSearcher.find(route);
    if (r == _FormakPathSearcher.end()) {
        LogInfo("<color=red>AssetBundle Route Not Found: " + std::string(route) + "</color>");
        return nullptr;
    }
    const std::string& name = r->second._bundle_name;
    // A bundle already held is returned as it is, without walking its dependencies or adding
    // references again.
    if (BundleContainer* held = Find(name)) return held;
    auto path = r->second.GetBundlePath();
    if (!path) return nullptr;
    std::string error;
    BundleContainer* main = LoadInto(name, *path, error);
    if (!main) {
        LogError("AssetBundle " + *path + ": " + error);
        return nullptr;
    }
    // The bundle is loaded before its dependencies; a dependency that does not
    // load takes back what this call did, so nothing half-loaded stays held.
    std::vector<std::string> loadedHere{name};
    // These pointers stay valid while LoadInto adds to the cache, because the map owns each
    // container through a unique_ptr and does not move it.
    std::vector<BundleContainer*> refsAdded;
    for (const std::string& dep : Dependencies(name)) {
        BundleContainer* c = Find(dep);
        if (!c) {
            std::string depPath = GetBundlePath(dep);
            c = LoadInto(dep, depPath, error);
            if (!c) {
                LogError("AssetBundle " + depPath + ": " + error + " (a dependency of " + name + ", which is not loaded)");
                // References go before any container is destroyed, since refsAdded can point at
                // containers that the next loop unloads. Example: A needs B, C and D, B was held
                // before, C was loaded here and D fails. B and C drop the name A, then C and A are
                // unloaded, and B stays for its other holders.
                for (BundleContainer* held : refsAdded) held->RemoveRefCount(name);
                for (auto it = loadedHere.rbegin(); it != loadedHere.rend(); ++it) UnloadContainer(*it);
                return nullptr;
            }
            loadedHere.push_back(dep);
        }
        c->AddRefCount(name);
        refsAdded.push_back(c);
    }
    return main;
}

void BundleManager::UnloadContainer(const std::string& bundleName) {
    auto it = _BundleCache.find(bundleName);
    if (it == _BundleCache.end()) return;
    // Taken out of the cache before the bundle is unloaded, so Find no longer returns it; the
    // container itself lives until this function ends.
    std::unique_ptr<BundleContainer> c = std::move(it->second);
    _BundleCache.erase(it);
    // Passing true also destroys the objects loaded from the bundle, so nothing may still be using
    // them.
    if (AssetBundle* b = c->_bundle.Get()) b->Unload(true);
}

bool BundleManager::AssetLoadsPending() const {
    GameFacade* f = GameFacade::Instance();
    auto* assets = f ? dynamic_cast<AssetManager*>(f->FindManager(ManagerName::Asset)) : nullptr;
    return assets && !assets->RequestCache.empty();
}

void BundleManager::Recycle() {
    if (AssetLoadsPending()) {
        // Update calls Recycle again once no load is pending. Several requests made in the
        // meantime collapse into that one call, which still has to pass the time check below.
        _DelayRecycle = true;
        return;
    }
    if (Time::realtimeSinceStartup() - _Last_Recycle_Stamp < RECYCLE_TIME) return;
    // Names are collected first because UnloadContainer erases from _BundleCache, which must not
    // happen while the loop walks it.
    std::vector<std::string> empty;
    for (auto& [name, c] : _BundleCache)
        if (c->CheckEmpty()) empty.push_back(name);
    for (const std::string& name : empty) {
        if (!Find(name)) continue;  // went as a dependency of an earlier one
        UnloadContainer(name);
        for (const std::string& dep : Dependencies(name)) {
            BundleContainer* c = Find(dep);
            if (!c) continue;
            c->RemoveRefCount(name);
            // A dependency that was held only by this bundle goes in the same pass. If A was the
            // last holder of B, unloading A unloads B here, although B was not in the list when it
            // was built.
            if (c->CheckEmpty()) UnloadContainer(dep);
        }
    }
}

Task BundleManager::LoadScene(std::string sceneName) {
    _load_unload_scene_rec.push_back("Load " + sceneName + " | " + std::to_string(_SceneCache.size()) + ">");
    auto r = _FormakPathSearcher.find("Scenes/" + sceneName);
    // A scene without a route is not an error here: the task waits one frame and the caller goes
    // on to load the scene without a bundle.
    if (r == _FormakPathSearcher.end()) {
        co_await NextFrame();
        co_return;
    }
    const std::string bundleName = r->second._bundle_name;
    const bool exists = r->second._exist_streaming;
    for (const std::string& dep : Dependencies(bundleName)) {
        BundleContainer* c = Find(dep);
        if (!c) {
            std::string path = GetBundlePath(dep), error;
            c = LoadInto(dep, path, error);
            if (!c) {
                LogError("AssetBundle " + path + ": " + error + " (a dependency of the scene " + sceneName + ")");
                // Unlike LoadSync, a missing dependency does not stop the load; the scene's bundle
                // is still tried without it.
                continue;
            }
        }
        // Keeps Recycle from unloading the dependency while the scene is in use. UnloadScene
        // removes the same name.
        c->AddRefCount(bundleName);
    }
    std::string line = "=== LOAD SCENE === " + sceneName + " " + std::to_string(_SceneCache.size());
    for (const auto& [name, b] : _SceneCache) line += name + " + ";
    line += " ";
    for (const std::string& rec : _load_unload_scene_rec) line += rec;
    LogInfo(line);
    if (_SceneCache.count(sceneName)) {
        // Its bundle is loaded already: a second one of the same name would be refused.
        LogWarning("BundleManager: the bundle of the scene " + sceneName + " is held already; not loaded again");
        co_await NextFrame();
        co_return;
    }
    BundleRoute route;
    route._bundle_name = bundleName;
    route._exist_streaming = exists;
    auto url = route.GetWWWBundlePath();
    // Neither folder has the bundle, which GetWWWBundlePath has already logged.
    if (!url) co_return;
    auto request = AssetBundle::LoadFromFileAsync(*url);
    co_await request;
    if (!request->error().empty()) LogInfo("Bundle Error " + request->error());
    AssetBundle* bundle = request->assetBundle();
    // Only a bundle that really loaded enters _SceneCache, which is what UnloadScene goes by.
    if (!bundle) co_return;
    _SceneCache[sceneName] = Handle<AssetBundle>(bundle);
    co_await NextFrame();
}

void BundleManager::UnloadScene(const std::string& sceneName) {
    _load_unload_scene_rec.push_back("Unload " + sceneName + " | " + std::to_string(_SceneCache.size()) + ">");
    auto it = _SceneCache.find(sceneName);
    if (it == _SceneCache.end()) return;
    if (AssetBundle* b = it->second.Get()) b->Unload(true);
    _SceneCache.erase(it);
    auto r = _FormakPathSearcher.find("Scenes/" + sceneName);
    if (r == _FormakPathSearcher.end()) return;
    // Only the references are dropped here. The dependencies themselves stay loaded until a later
    // Recycle finds them without holders.
    for (const std::string& dep : Dependencies(r->second._bundle_name))
        if (BundleContainer* c = Find(dep)) c->RemoveRefCount(r->second._bundle_name);
}

std::vector<std::string> BundleManager::Report() const {
    std::vector<std::string> lines;
    for (const auto& [name, c] : _BundleCache) {
        std::string line = "bundle " + name + " (" + c->_path + "): ";
        std::string holders;
        for (const auto& t : c->_linked_assets) {
            // Trashed trackers are skipped rather than erased, since a report must not change what
            // it describes; CheckEmpty does the erasing.
            if (t->Trashed()) continue;
            int users = 0;
            std::string who;
            for (const auto& ref : t->References()) {
                if (!ref) continue;
                ++users;
                who += (who.empty() ? "" : ", ") + ref->name();
            }
            holders += (holders.empty() ? "" : "; ") + std::string("asset ") + t->Route() + " used by " +
                       std::to_string(users) + (who.empty() ? "" : " (" + who + ")");
        }
        for (const std::string& d : c->_Dependented) holders += (holders.empty() ? std::string() : std::string("; ")) + "bundle " + d;
        lines.push_back(line + (holders.empty() ? "held by nothing" : "held by " + holders));
    }
    for (const auto& [scene, b] : _SceneCache)
        if (b) lines.push_back("scene bundle " + b->bundleName() + " (" + b->source() + "): held by the scene " + scene);
    return lines;
}

void BundleManager::Print() const {
    auto lines = Report();
    if (lines.empty()) {
        LogInfo("BundleManager: no bundle is loaded");
        return;
    }
    for (const std::string& l : lines) LogInfo("BundleManager: " + l);
}

void BundleManager::Update() {
    if (_DelayRecycle && !AssetLoadsPending()) {
        // Cleared before the call, so Update does not repeat it every frame. If the time check
        // turns the call down, the request is dropped.
        _DelayRecycle = false;
        Recycle();
    }
}

}  // namespace mv
