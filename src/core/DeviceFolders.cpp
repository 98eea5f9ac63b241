/*
 * Reads the setting through the facade at each call, giving false while the facade or its
 * ConstManager is absent.
 */
#include "core/DeviceFolders.h"

#include "core/ConstManager.h"
#include "core/GameFacade.h"

namespace mv {

bool DeviceFolders::LoadFromBundle() {
    GameFacade* facade = GameFacade::Instance();
    ConstManager* c = facade ? facade->GetConstManager() : nullptr;
    return c && c->LoadFromBundle;
}

}  // namespace mv
