/*
 * Start-up glue with no state of its own: one call hands six classes to the type registry and
 * installs the scene manager's link last, after all six registrations.
 */
#include "engine/scene/SceneTypes.h"

#include "engine/scene/ResourceRequest.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneLoadOperation.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TextAsset.h"

namespace mv {

void RegisterSceneTypes() {
    TypeRegistry::Register<Scene>();
    TypeRegistry::Register<SceneLoadOperation>();
    TypeRegistry::Register<SceneManager>();
    TypeRegistry::Register<TextAsset>();
    TypeRegistry::Register<ResourceRequest>();
    TypeRegistry::Register<Resources>();
    SceneManager::InstallLink();
}

}  // namespace mv
