#include "engine/bundle/BundleTypes.h"

#include "engine/bundle/AssetBundle.h"
#include "engine/bundle/AssetBundleManifest.h"
#include "engine/core/EngineModule.h"
#include "engine/scene/AssetImport.h"
#include "engine/scene/SceneManager.h"

namespace mv {

void RegisterBundleTypes() {
    TypeRegistry::Register<AssetBundle>();
    TypeRegistry::Register<AssetBundleManifest>();
    TypeRegistry::Register<AssetBundleRequest>();
    TypeRegistry::Register<AssetBundleCreateRequest>();
    AssetImporters::Register("manifest", [](const AssetSource& src, std::string& error) {
        return AssetBundleManifest::Import(src.bytes, error);
    });
    SceneManager::SetSceneSource([](const std::string& name, std::string& shown) {
        return AssetBundle::FindSceneText(name, &shown);
    });
    // After the scene layer's modules, so a test reset unloads bundles (and their
    // assets) before the resource cache goes.
    EngineModules::Install(std::make_unique<FunctionModule>(
        "Bundles", std::initializer_list<FramePhase>{FramePhase::Loading}, [](FramePhase) { AssetBundle::Step(); },
        &AssetBundle::Reset));
}

}  // namespace mv
