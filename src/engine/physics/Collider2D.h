#pragma once
// 2D colliders for pointer hits on world objects: rectangles and circles in the
// object's x-y plane (scaled and rotated with it), with an offset. Enabled
// colliders join a list, so queries never walk the scene. Point queries only:
// a physics engine may serve these shapes later. Main thread only.
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace mv {

class Collider2D : public Component {
public:
    MV_CLASS(Collider2D, Component)

    Vector2 offset{};
    bool isTrigger = false;

    // Whether a world point (its x and y, on the collider's plane) lies inside.
    virtual bool OverlapPoint(Vector2 worldPoint) const;
    // Every enabled collider, in the order they were enabled.
    static const std::vector<Collider2D*>& All();

    void OnEnable() override;
    void OnDisable() override;

protected:
    // The point in the collider's own plane, offset removed.
    Vector2 Local(Vector2 worldPoint) const;
    virtual bool ContainsLocal(Vector2) const { return false; }
};

class BoxCollider2D : public Collider2D {
public:
    MV_CLASS(BoxCollider2D, Collider2D)
    Vector2 size{1, 1};

protected:
    bool ContainsLocal(Vector2 p) const override;
};

class CircleCollider2D : public Collider2D {
public:
    MV_CLASS(CircleCollider2D, Collider2D)
    float radius = 0.5f;

protected:
    bool ContainsLocal(Vector2 p) const override;
};

class Physics2D {
public:
    MV_CLASS(Physics2D, void)
    // The first enabled collider holding the point; null when none.
    static Collider2D* OverlapPoint(Vector2 point);
    static std::vector<Collider2D*> OverlapPointAll(Vector2 point);
};

}  // namespace mv
