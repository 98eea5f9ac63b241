/*
 * Registers the script-visible classes under explicit names, then sets up the SceneManager link.
 * It covers the types of RegisterCoreTypes except Rect and adds those for scenes and resources.
 * Base classes come before the classes derived from them, so a new type belongs after its base.
 */
#include "engine/core/EngineTypes.h"

#include "engine/core/Application.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/GameObject.h"
#include "engine/core/ResourceRequest.h"
#include "engine/core/Resources.h"
#include "engine/core/Scene.h"
#include "engine/core/SceneLoadOperation.h"
#include "engine/core/SceneManager.h"
#include "engine/core/TextAsset.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace mv {

void RegisterEngineTypes() {
    TypeRegistry::Register<Object>("Object");
    TypeRegistry::Register<Component>("Component");
    TypeRegistry::Register<Transform>("Transform");
    TypeRegistry::Register<GameObject>("GameObject");
    TypeRegistry::Register<Time>("Time");
    TypeRegistry::Register<Application>("Application");
    TypeRegistry::Register<AsyncOperation>("AsyncOperation");
    TypeRegistry::Register<Scene>("Scene");
    TypeRegistry::Register<SceneLoadOperation>("SceneLoadOperation");
    TypeRegistry::Register<SceneManager>("SceneManager");
    TypeRegistry::Register<TextAsset>("TextAsset");
    TypeRegistry::Register<ResourceRequest>("ResourceRequest");
    TypeRegistry::Register<Resources>("Resources");
    // The one call here that is not a registration; it comes last, when Scene and SceneManager are
    // already in the registry.
    SceneManager::InstallLink();
}

}  // namespace mv
