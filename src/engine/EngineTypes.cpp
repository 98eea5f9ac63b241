/*
 * Fills the type registry by running the areas' registration functions in a fixed order. That
 * order is what the Lua binder sees, so a new type belongs in its area's list and a new area at
 * its place in the sequence.
 */
#include "engine/EngineTypes.h"

#include "engine/bundle/BundleTypes.h"
#include "engine/anim/AnimTypes.h"
#include "engine/core/CoreTypes.h"
#include "engine/core/GameObject.h"
#include "engine/input/Input.h"
#include "engine/media/audio/AudioTypes.h"
#include "engine/media/video/VideoPlayer.h"
#include "engine/nav/NavTypes.h"
#include "engine/physics/PhysicsTypes.h"
#include "engine/render/RenderTypeList.h"
#include "engine/scene/SceneTypes.h"
#include "engine/ui/UITypes.h"

namespace mv {

void RegisterEngineTypes() {
    RegisterCoreTypes();
    RegisterSceneTypes();
    RegisterBundleTypes();
    // The input classes have no list function of their own and are registered here directly.
    TypeRegistry::Register<Touch>();
    TypeRegistry::Register<Input>();
    TypeRegistry::Register<script::KeyCode>();
    RegisterAnimTypes();
    RegisterAudioTypes();
    TypeRegistry::Register<VideoPlayer>();
    RegisterPhysicsTypes();
    RegisterNavTypes();
    RegisterRenderTypes();
    RegisterUITypes();
}

}  // namespace mv
