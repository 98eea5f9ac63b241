/*
 * Builds a throwaway game folder with real bundle files in it and a live facade whose managers
 * load from them. The constructor sets the paths and creates the facade; Bundle then writes one
 * file per call and remembers its name; Ready turns the remembered names into the manifest bundle
 * and initialises the bundle manager. Calls must come in that order, because a bundle written
 * after Ready is not in the manifest.
 */
#include "support/AssetBench.h"

#include <unistd.h>

#include "app/ShellTypes.h"
#include "assets/AssetManager.h"
#include "assets/BundleManager.h"
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/bundle/BundleWriter.h"
#include "engine/core/Application.h"
#include "engine/core/Clock.h"
#include "engine/core/GameObject.h"
#include "engine/core/Log.h"

namespace mv::bench {

AssetBench::AssetBench() {
    RegisterShellTypes();
    Application::ResetForTests();
    Log::ClearSinks();
    Clock::Set(std::make_shared<ManualClock>());
    // The process id keeps two benchmark processes running at once out of each other's folder.
    root_ = std::filesystem::temp_directory_path() / ("mv-bench-assets-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root_ / "data");
    std::filesystem::create_directories(root_ / "game/StreamingAssets/AssetBundles");
    Application::SetPersistentDataPath((root_ / "data").string());
    Application::SetDataPath((root_ / "game").string());
    GameObject* holder = GameObject::Create("Facade");
    GameObject::DontDestroyOnLoad(holder);
    holder->AddComponent<GameFacade>()->GetConstManager()->LoadFromBundle = true;
}

AssetBench::~AssetBench() {
    Application::ResetForTests();
    // The error_code overload reports a failed removal through ec instead of throwing, which would
    // end the program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
}

std::string AssetBench::PackagePath(const std::string& bundle) const {
    return (root_ / "game/StreamingAssets/AssetBundles" / bundle).string();
}

void AssetBench::Bundle(const std::string& name, const std::vector<BundleAsset>& assets,
                        const std::vector<std::pair<std::string, std::string>>& entries) {
    BundleInfo info;
    info.name = name;
    info.assets = assets;
    BundleWriter w(info);
    for (const auto& [entry, bytes] : entries) w.AddEntry(entry, bytes);
    // A bundle name may contain slashes: "ui/main" needs the folder "ui" to exist before the
    // write.
    std::filesystem::create_directories(std::filesystem::path(PackagePath(name)).parent_path());
    w.Write(PackagePath(name));
    names_.push_back(name);
}

void AssetBench::Ready(const std::string& routeTable) {
    BundleManifestData m;
    for (const auto& n : names_) m.bundles.push_back({n, {}});
    BundleInfo info;
    info.name = "AssetBundles";
    // The second field names the entry that holds the asset's bytes, so it has to match the
    // AddEntry call below.
    info.assets = {{std::string(kManifestAssetName), "AssetBundleManifest.json", "manifest"}};
    BundleWriter w(info);
    w.AddEntry("AssetBundleManifest.json", BundleFormat::WriteManifest(m));
    w.Write(PackagePath("AssetBundles"));
    // Routes and manifest are both in place before Init runs.
    bundles()->_FormakPathSearcher = BundleRoute::Parse(routeTable);
    bundles()->Init();
}

AssetManager* AssetBench::assets() const {
    return GameFacade::Instance()->GetManager<AssetManager>(ManagerName::Asset);
}

BundleManager* AssetBench::bundles() const {
    return GameFacade::Instance()->GetManager<BundleManager>(ManagerName::Bundle);
}

}  // namespace mv::bench
