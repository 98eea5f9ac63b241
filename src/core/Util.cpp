/*
 * Builds the shared folder paths from what DeviceFolders reports. Nothing is cached, so each call
 * follows the current platform and bundle setting.
 */
#include "core/Util.h"

#include "core/DeviceFolders.h"

namespace mv {

namespace {
constexpr const char* kScriptRoot = "scriptroot";
}

std::string Util::LuaFolderName() { return DeviceFolders::Is64Bit() ? "lua64" : "lua"; }

std::string Util::PersistentDataPath() { return DeviceFolders::PersistentDataPath(); }

std::string Util::BundlePath() { return PersistentDataPath() + "/AssetBundles/"; }

std::string Util::DataPath() {
    // With bundle loading on, a desktop whose persistent folder is "/p" gets "/p/scriptroot/".
    if (DeviceFolders::Platform() != RuntimePlatform::Desktop || DeviceFolders::LoadFromBundle())
        return DeviceFolders::PersistentDataPath() + "/" + kScriptRoot + "/";
    return DeviceFolders::DataPath() + "/" + kScriptRoot + "/";
}

std::string Util::AppContentPath() {
    const std::string lua = LuaFolderName();
    const std::string data = DeviceFolders::DataPath();
    switch (DeviceFolders::Platform()) {
        case RuntimePlatform::Android: return "jar:file://" + data + "!/assets/" + lua + "/";
        case RuntimePlatform::IPhone: return data + "/Raw/" + lua + "/";
        default: return data + "/StreamingAssets/" + lua + "/";
    }
}

void Util::Declare(TypeBuilder<Util>& t) {
    t.Module("Mistvale")
        .StaticProperty("DataPath", &Util::DataPath)
        .Static("AppContentPath", &Util::AppContentPath);
}

}  // namespace mv
