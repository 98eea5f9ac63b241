#pragma once
// The bundle manager: which bundle holds an asset path (the route table
// "PathMatcher.txt"), where the bundle file is (the persistent folder before the
// install package's), and when a loaded bundle may go (nothing holds it: no
// tracked asset, no dependent bundle; never within RECYCLE_TIME of Init). Scene
// bundles are loaded and unloaded with their scene. Main thread only; bundles
// are used only while the boot setting LoadFromBundle is on.
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "assets/BundleContainer.h"
#include "assets/BundleRoute.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "core/ManagerRoles.h"
#include "engine/core/Component.h"
#include "engine/core/Delegate.h"
#include "engine/core/Task.h"

namespace mv {

class BundleManager : public Component, public IBundleManager {
public:
    MV_CLASS(BundleManager, Component)

    static constexpr float RECYCLE_TIME = 1200.0f;

    double _Last_Recycle_Stamp = 0;
    std::map<std::string, BundleRoute, std::less<>> _FormakPathSearcher;
    std::map<std::string, std::unique_ptr<BundleContainer>, std::less<>> _BundleCache;
    std::map<std::string, Handle<AssetBundle>, std::less<>> _SceneCache;
    Handle<AssetBundleManifest> _Manifest;
    bool _DelayRecycle = false;
    std::vector<std::string> _load_unload_scene_rec;

    // Frame-stepped: reads the route table, the persistent "PathMatcher.txt" when
    // there is one, else the package's, through the engine's web request.
    Task LoadSearcher() override;
    // With LoadFromBundle on, loads the manifest bundle (persistent before package);
    // always starts the recycle grace period.
    void Init() override;
    static std::string GetStreamingPath();
    static std::string GetBundlePath(const std::string& bundleName);

    // The container of the route's bundle, loaded with its dependencies; null
    // (logged) when the route, the file or a dependency is missing. A failed load
    // leaves nothing of itself behind.
    BundleContainer* LoadSync(std::string_view route);
    // Frame-stepped: the scene's dependencies, then its bundle, before a switch.
    Task LoadScene(std::string sceneName);
    // After a switch: the scene's bundle goes, its dependencies are let go.
    void UnloadScene(const std::string& sceneName);
    // Unloads every bundle nothing holds (deferred while asynchronous asset loads
    // are pending; nothing within RECYCLE_TIME of Init).
    void Recycle();

    // The manifest's dependencies of a bundle, in load order.
    const std::vector<std::string>& Dependencies(std::string_view bundleName) const;
    BundleContainer* Find(std::string_view bundleName) const;
    // One line per loaded bundle with who holds it; empty when none is loaded.
    std::vector<std::string> Report() const;
    // Logs the report.
    void Print() const;

    void Update() override;

private:
    Task ReadRoutes(Delegate<> done);
    BundleContainer* LoadInto(const std::string& bundleName, const std::string& path, std::string& error);
    void UnloadContainer(const std::string& bundleName);
    bool AssetLoadsPending() const;
};

}  // namespace mv
