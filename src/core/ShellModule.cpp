/*
 * Installs an engine module with no frame phases, whose callback drops the script bridge and
 * returns the boot fields and deployment settings to their defaults.
 */
#include "core/ShellModule.h"

#include <memory>

#include "core/Deployment.h"
#include "core/EventManager.h"
#include "core/GameEntry.h"
#include "engine/core/EngineModule.h"

namespace mv {

void InstallShellModule() {
    EngineModules::Install(std::make_unique<FunctionModule>("Shell", std::initializer_list<FramePhase>{}, nullptr, [] {
        EventManager::instance()->lua_event_bridge.reset();
        GameEntry::SetBootFields({});
        Deployment::Get() = Deployment{};
    }));
}

}  // namespace mv
