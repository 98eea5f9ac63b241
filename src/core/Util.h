#pragma once
// The device folders the launcher, the bundle manager and the Lua host share.
#include <string>

#include "engine/core/TypeRegistry.h"

namespace mv {

class Util {
public:
    MV_CLASS(Util, void)

    // The script data root, ending in "/": on phones persistent data + "/scriptroot/";
    // on the desktop the same when bundle loading is on, else the game folder +
    // "/scriptroot/" (scripts run in place).
    static std::string DataPath();
    // The built-in script folder of the install package, ending in "/".
    static std::string AppContentPath();
    // "lua" or "lua64", by the process width.
    static std::string LuaFolderName();
    // The persistent data folder and its bundle folder (".../AssetBundles/").
    static std::string PersistentDataPath();
    static std::string BundlePath();
};

}  // namespace mv
