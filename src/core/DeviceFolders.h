#pragma once
// The engine facts the folder rules depend on, read in one place.
#include <string>

#include "engine/core/Application.h"

namespace mv {

class DeviceFolders {
public:
    static RuntimePlatform Platform() { return Application::platform(); }
    static bool Is64Bit() { return Application::Is64Bit(); }
    static std::string PersistentDataPath() { return Application::persistentDataPath(); }
    static std::string DataPath() { return Application::dataPath(); }  // the game folder
    // The boot setting LoadFromBundle (on the desktop it decides where scripts live).
    static bool LoadFromBundle();
};

}  // namespace mv
