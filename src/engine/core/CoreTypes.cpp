/*
 * Registers eight types, with Object ahead of Component and Component ahead of Transform, so that
 * a base is known before what derives from it. Keep that order when adding one.
 */
#include "engine/core/CoreTypes.h"

#include "engine/core/Application.h"
#include "engine/core/AsyncOperation.h"
#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"

namespace mv {

void RegisterCoreTypes() {
    TypeRegistry::Register<Rect>();
    TypeRegistry::Register<Object>();
    TypeRegistry::Register<Component>();
    TypeRegistry::Register<Transform>();
    TypeRegistry::Register<GameObject>();
    TypeRegistry::Register<Time>();
    TypeRegistry::Register<Application>();
    TypeRegistry::Register<AsyncOperation>();
}

}  // namespace mv
