/*
 * Hands six types to TypeRegistry one after another, with Collider2D ahead of the box, circle and
 * polygon colliders, in a single call.
 */
#include "engine/physics/PhysicsTypes.h"

#include "engine/core/GameObject.h"
#include "engine/physics/Collider2D.h"

namespace mv {

void RegisterPhysicsTypes() {
    TypeRegistry::Register<Collider2D>();
    TypeRegistry::Register<BoxCollider2D>();
    TypeRegistry::Register<CircleCollider2D>();
    TypeRegistry::Register<PolygonCollider2D>();
    TypeRegistry::Register<RaycastHit2D>();
    TypeRegistry::Register<Physics2D>();
}

}  // namespace mv
