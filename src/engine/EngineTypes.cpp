#include "engine/EngineTypes.h"

#include "engine/core/CoreTypes.h"
#include "engine/input/Input.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypeList.h"
#include "engine/scene/SceneTypes.h"
#include "engine/ui/UITypes.h"

namespace mv {

void RegisterEngineTypes() {
    RegisterCoreTypes();
    RegisterSceneTypes();
    TypeRegistry::Register<Touch>();
    TypeRegistry::Register<Input>();
    TypeRegistry::Register<script::KeyCode>();
    RegisterRenderTypes();
    RegisterPhysicsTypes();
    RegisterUITypes();
}

}  // namespace mv
