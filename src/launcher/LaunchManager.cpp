#include "launcher/LaunchManager.h"

#include "core/ConstManager.h"
#include "core/GameFacade.h"
#include "core/ManagerName.h"
#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "core/ManagerRoles.h"

namespace mv {

void LaunchManager::Declare(TypeBuilder<LaunchManager>& t) {
    t.Module("Mistvale").Method("Launch", &LaunchManager::Launch);
}

void LaunchManager::Launch() {
    GameFacade* facade = GameFacade::Instance();
    ConstManager* settings = facade ? facade->GetConstManager() : nullptr;
    if (settings && settings->LoadFromBundle) {
        // The hot-update pipeline is not part of this build yet; say so rather than
        // pretend to have updated.
        LogError("LaunchManager: LoadFromBundle is set, but this build has no launch pipeline; "
                 "run with LoadFromBundle false");
        Application::Quit(1);
        return;
    }
    auto* lua = facade ? facade->GetManager<IScriptHost>(ManagerName::Lua) : nullptr;
    if (!lua) {
        LogError("LaunchManager: no LuaManager registered");
        Application::Quit(1);
        return;
    }
    if (!lua->InitStart()) Application::Quit(1);
}

}  // namespace mv
