#include "engine/core/CoreTypes.h"

#include "engine/core/Application.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace mv {

void RegisterCoreTypes() {
    TypeRegistry::Register<Object>("Object");
    TypeRegistry::Register<Component>("Component");
    TypeRegistry::Register<Transform>("Transform");
    TypeRegistry::Register<GameObject>("GameObject");
    TypeRegistry::Register<Time>("Time");
    TypeRegistry::Register<Application>("Application");
    TypeRegistry::Register<AsyncOperation>("AsyncOperation");
}

}  // namespace mv
