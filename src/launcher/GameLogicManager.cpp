#include "launcher/GameLogicManager.h"

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Screen.h"

namespace mv {

void GameLogicManager::Declare(TypeBuilder<GameLogicManager>& t) { t.Base<Component>().Module("Mistvale"); }

void GameLogicManager::Awake() {
    Application::set_targetFrameRate(30);
    Screen::sleepTimeout = SleepTimeout::NeverSleep;
    LogInfo("GameLogicManager Start");
}

}  // namespace mv
