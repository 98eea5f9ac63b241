#include "engine/scene/SceneTypes.h"

#include "engine/scene/ResourceRequest.h"
#include "engine/scene/Resources.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SceneLoadOperation.h"
#include "engine/scene/SceneManager.h"
#include "engine/scene/TextAsset.h"

namespace mv {

void RegisterSceneTypes() {
    TypeRegistry::Register<Scene>("Scene");
    TypeRegistry::Register<SceneLoadOperation>("SceneLoadOperation");
    TypeRegistry::Register<SceneManager>("SceneManager");
    TypeRegistry::Register<TextAsset>("TextAsset");
    TypeRegistry::Register<ResourceRequest>("ResourceRequest");
    TypeRegistry::Register<Resources>("Resources");
    SceneManager::InstallLink();
}

}  // namespace mv
