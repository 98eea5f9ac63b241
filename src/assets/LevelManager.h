#pragma once
// Scene switches. With bundles in use, the scene's bundle is loaded before the
// switch and the previous scene's let go after it. Main thread only.
#include <string>

#include "engine/core/Component.h"
#include "engine/core/Delegate.h"
#include "engine/core/Task.h"

namespace mv {

class LevelManager : public Component {
public:
    MV_CLASS(LevelManager, Component)

    // Loads at once (no bundle is loaded or let go), then calls onComplete; a
    // scene that cannot be loaded is logged and onComplete still runs.
    void LoadLevelSync(const std::string& sceneName, Delegate<> onComplete);
    // Starts the frame-stepped switch on this manager.
    void LoadLevelAsync(const std::string& sceneName, Delegate<> onComplete);

private:
    Task SwitchScene(std::string sceneName, Delegate<> onComplete);
};

}  // namespace mv
