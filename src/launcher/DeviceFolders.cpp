/*
 * Reads the LoadFromBundle boot setting through the GameFacade's ConstManager, and answers false
 * when either object is absent or their headers are not in the build.
 */
#include "launcher/DeviceFolders.h"

#if __has_include("core/ConstManager.h") && __has_include("core/GameFacade.h")
#include "core/ConstManager.h"
#include "core/GameFacade.h"
#define MV_HAVE_CONST_MANAGER 1
#endif

namespace mv {

bool DeviceFolders::LoadFromBundle() {
#ifdef MV_HAVE_CONST_MANAGER
    GameFacade* facade = GameFacade::Instance();
    if (!facade) return false;
    ConstManager* c = facade->GetConstManager();
    return c && c->LoadFromBundle;
#else
    return false;  // the start-up settings are not built yet
#endif
}

}  // namespace mv
