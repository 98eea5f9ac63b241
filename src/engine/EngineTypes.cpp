#include "engine/EngineTypes.h"

#include "engine/bundle/BundleTypes.h"
#include "engine/core/CoreTypes.h"
#include "engine/input/Input.h"
#include "engine/render/RenderTypeList.h"
#include "engine/scene/SceneTypes.h"

namespace mv {

void RegisterEngineTypes() {
    RegisterCoreTypes();
    RegisterSceneTypes();
    RegisterBundleTypes();
    TypeRegistry::Register<Input>();
    RegisterRenderTypes();
}

}  // namespace mv
