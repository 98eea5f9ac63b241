#pragma once
// The engine facts the folder rules depend on, read in one place.
#include <string>

namespace mv {

class DeviceFolders {
public:
    enum class Os { Desktop, Android, IOS };
    static Os Platform();
    static bool Is64Bit();
    static std::string PersistentDataPath();
    static std::string DataPath();  // the application data (game) folder
    // The boot setting LoadFromBundle (desktop: where the scripts live).
    static bool LoadFromBundle();
};

}  // namespace mv
