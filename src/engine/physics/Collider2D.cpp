/*
 * Answers point queries with plain arithmetic over boxes and circles. Enabled colliders sit in one
 * shared list, and a query walks it, asking each collider to bring the world point into its own
 * space and test it against its shape. OnEnable and OnDisable keep that list, so its order is the
 * order of enabling.
 */
#include "engine/physics/Collider2D.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"

namespace mv {

namespace {
// A local static, so the list exists from the first call on.
std::vector<Collider2D*>& List() {
    static std::vector<Collider2D*> list;
    return list;
}
}  // namespace

void Collider2D::Declare(TypeBuilder<Collider2D>& t) {
    t.Module("Engine")
        .Abstract()
        .Field("offset", &Collider2D::offset)
        .Field("isTrigger", &Collider2D::isTrigger)
        .Method("OverlapPoint", &Collider2D::OverlapPoint);
}

void BoxCollider2D::Declare(TypeBuilder<BoxCollider2D>& t) { t.Module("Engine").Field("size", &BoxCollider2D::size); }
void CircleCollider2D::Declare(TypeBuilder<CircleCollider2D>& t) {
    t.Module("Engine").Field("radius", &CircleCollider2D::radius);
}

void Physics2D::Declare(TypeBuilder<Physics2D>& t) {
    t.Module("Engine")
        .Static("OverlapPoint", &Physics2D::OverlapPoint)
        .Static("OverlapPointAll", &Physics2D::OverlapPointAll);
}

const std::vector<Collider2D*>& Collider2D::All() { return List(); }

void Collider2D::OnEnable() {
    if (std::find(List().begin(), List().end(), this) == List().end()) List().push_back(this);
}
void Collider2D::OnDisable() { std::erase(List(), this); }

// Taking off the offset leaves the point relative to the shape's centre, which is what
// ContainsLocal measures from.
Vector2 Collider2D::Local(Vector2 w) const {
    Transform* t = transform();
    // Onto the collider's own plane: its z, then into its space.
    Vector3 p = t ? t->InverseTransformPoint({w.x, w.y, t->position().z}) : Vector3{w.x, w.y, 0};
    return Vector2{p.x, p.y} - offset;
}

bool Collider2D::OverlapPoint(Vector2 w) const { return isActiveAndEnabled() && ContainsLocal(Local(w)); }

// Edges count as inside: with size.x 1 the test passes up to p.x = 0.5 on either side.
bool BoxCollider2D::ContainsLocal(Vector2 p) const {
    return std::fabs(p.x) <= size.x * 0.5f && std::fabs(p.y) <= size.y * 0.5f;
}

bool CircleCollider2D::ContainsLocal(Vector2 p) const { return p.SqrMagnitude() <= radius * radius; }

// When several overlap, the one enabled first wins.
Collider2D* Physics2D::OverlapPoint(Vector2 point) {
    for (Collider2D* c : List())
        if (c->OverlapPoint(point)) return c;
    return nullptr;
}

std::vector<Collider2D*> Physics2D::OverlapPointAll(Vector2 point) {
    std::vector<Collider2D*> out;
    for (Collider2D* c : List())
        if (c->OverlapPoint(point)) out.push_back(c);
    return out;
}

}  // namespace mv
