#include "engine/EngineTypes.h"

#include "engine/core/CoreTypes.h"
#include "engine/scene/SceneTypes.h"

namespace mv {

void RegisterEngineTypes() {
    RegisterCoreTypes();
    RegisterSceneTypes();
}

}  // namespace mv
