#include "launcher/DeviceFolders.h"

#if __has_include("engine/core/Application.h")
#include "engine/core/Application.h"
#define MV_HAVE_APPLICATION 1
#endif
#if __has_include("core/ConstManager.h") && __has_include("core/GameFacade.h")
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#define MV_HAVE_CONST_MANAGER 1
#endif

namespace mv {

#ifdef MV_HAVE_APPLICATION
DeviceFolders::Os DeviceFolders::Platform() {
    switch (Application::platform()) {
        case RuntimePlatform::Android: return Os::Android;
        case RuntimePlatform::IPhone: return Os::IOS;
        default: return Os::Desktop;
    }
}
bool DeviceFolders::Is64Bit() { return Application::Is64Bit(); }
std::string DeviceFolders::PersistentDataPath() { return Application::persistentDataPath(); }
std::string DeviceFolders::DataPath() { return Application::dataPath(); }
#else
// Until the engine's application settings exist: a 64-bit desktop run from here.
DeviceFolders::Os DeviceFolders::Platform() { return Os::Desktop; }
bool DeviceFolders::Is64Bit() { return sizeof(void*) == 8; }
std::string DeviceFolders::PersistentDataPath() { return "."; }
std::string DeviceFolders::DataPath() { return "."; }
#endif

bool DeviceFolders::LoadFromBundle() {
#ifdef MV_HAVE_CONST_MANAGER
    GameFacade* facade = GameFacade::Instance();
    if (!facade) return false;
    ConstManager* c = facade->GetConstManager();
    return c && c->LoadFromBundle;
#else
    return false;
#endif
}

}  // namespace mv
