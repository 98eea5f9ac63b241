/*
 * Switches scenes either at once or as a task that wraps the engine's load in bundle work. The
 * task loads the new scene's bundle, switches, and then unloads the previous scene's bundle.
 */
#include "assets/LevelManager.h"

#include "assets/BundleManager.h"
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Log.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneLoadError.h"
#include "engine/scene/SceneLoadOperation.h"
#include "engine/scene/SceneManager.h"

namespace mv {

namespace {

// Null means that scenes load without bundle work: no facade, no ConstManager, the setting off or
// no such manager.
BundleManager* BundlesInUse() {
    GameFacade* f = GameFacade::Instance();
    ConstManager* c = f ? f->GetConstManager() : nullptr;
    if (!c || !c->LoadFromBundle) return nullptr;
    return dynamic_cast<BundleManager*>(f->FindManager(ManagerName::Bundle));
}

}  // namespace

void LevelManager::Declare(TypeBuilder<LevelManager>& t) {
    t.Module("Mistvale")
        .Method("LoadLevelSync", &LevelManager::LoadLevelSync)
        .Method("LoadLevelSync", [](LevelManager& m, std::string name) { m.LoadLevelSync(name, {}); })
        .Method("LoadLevelAsync", &LevelManager::LoadLevelAsync)
        .Method("LoadLevelAsync", [](LevelManager& m, std::string name) { m.LoadLevelAsync(name, {}); });
}

void LevelManager::LoadLevelSync(const std::string& sceneName, Delegate<> onComplete) {
    try {
        SceneManager::LoadScene(sceneName);
    } catch (const SceneLoadError& e) {
        LogError(e.what());
    }
    if (onComplete) onComplete();
}

void LevelManager::LoadLevelAsync(const std::string& sceneName, Delegate<> onComplete) {
    StartTask(SwitchScene(sceneName, std::move(onComplete)));
}

Task LevelManager::SwitchScene(std::string sceneName, Delegate<> onComplete) {
    // Read before the switch, because afterwards the active scene is the new one.
    const std::string previous = SceneManager::GetActiveScene()->name();
    // Asking for the active scene reloads nothing, but the callback still runs, within the call.
    if (previous == sceneName) {
        if (onComplete) onComplete();
        co_return;
    }
    if (BundleManager* bundles = BundlesInUse()) co_await bundles->LoadScene(sceneName);
    auto op = SceneManager::LoadSceneAsync(sceneName);
    co_await op;
    // Looked up again because frames have passed since the first lookup. The unload destroys the
    // old scene's loaded objects, so it must wait for the switch.
    if (BundleManager* bundles = BundlesInUse(); bundles && !previous.empty()) bundles->UnloadScene(previous);
    if (onComplete) onComplete();
}

}  // namespace mv
