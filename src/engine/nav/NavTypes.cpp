/*
 * Enters the navigation classes into the type registry, then adds the navmesh asset importer, all
 * from one call.
 */
#include "engine/nav/NavTypes.h"

#include "engine/core/GameObject.h"
#include "engine/nav/NavMeshAgent.h"
#include "engine/nav/NavMeshData.h"

namespace mv {

void RegisterNavTypes() {
    TypeRegistry::Register<NavMeshData>();
    TypeRegistry::Register<NavMesh>();
    TypeRegistry::Register<NavMeshAgent>();
    TypeRegistry::Register<NavMeshSurface>();
    NavMeshData::RegisterImporter();
}

}  // namespace mv
