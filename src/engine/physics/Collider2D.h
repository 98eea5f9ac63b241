#pragma once
// 2D colliders for queries (touches on world objects, containment tests) and
// triggers, on Box2D: box, circle and polygon shapes with an offset, placed by
// their object's world position, z rotation and scale. The physics module
// brings the Box2D world up to date with the transforms and settings once per
// frame (at the first query, and each fixed step) and reports trigger overlaps
// as they begin and end. Main thread only.
#include <memory>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/Delegate.h"
#include "engine/math/Math.h"

namespace mv {

class Collider2D : public Component {
public:
    MV_CLASS(Collider2D, Component)
    ~Collider2D() override;

    Vector2 offset{};
    bool isTrigger = false;
    Delegate<Collider2D*> onTriggerEnter, onTriggerExit;

    // The world-space box around the shape.
    Bounds bounds();
    bool OverlapPoint(Vector2 point);

    void OnEnable() override;
    void OnDisable() override;

    // The shape in the object's space (scale applied): convex pieces, or a circle.
    struct Shape {
        std::vector<std::vector<Vector2>> pieces;  // convex polygons
        bool circle = false;
        Vector2 centre{};
        float radius = 0;
    };
    // The base itself has no shape (it is declared abstract: never added).
    virtual Shape MakeShape(Vector2 scale) const { return {}; }

    struct Body;  // the Box2D side, kept by the physics module
    Collider2D();

private:
    friend class Physics2D;
    std::unique_ptr<Body> body_;
};

class BoxCollider2D : public Collider2D {
public:
    MV_CLASS(BoxCollider2D, Collider2D)
    Vector2 size{1, 1};
    Shape MakeShape(Vector2 scale) const override;
};

class CircleCollider2D : public Collider2D {
public:
    MV_CLASS(CircleCollider2D, Collider2D)
    float radius = 0.5f;
    Shape MakeShape(Vector2 scale) const override;
};

class PolygonCollider2D : public Collider2D {
public:
    MV_CLASS(PolygonCollider2D, Collider2D)
    std::vector<Vector2> points{{-0.5f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.5f}, {-0.5f, 0.5f}};
    Shape MakeShape(Vector2 scale) const override;
};

// What a ray cast hit; `collider` is null for a miss.
class RaycastHit2D {
public:
    MV_CLASS(RaycastHit2D, void)
    Collider2D* collider = nullptr;
    Vector2 point{};
    Vector2 normal{};
    float distance = 0;
    float fraction = 0;
};

class Physics2D {
public:
    MV_CLASS(Physics2D, void)
    static constexpr int kAllLayers = -1;

    static inline bool queriesHitTriggers = true;

    // The collider at `point` (the one nearest the camera, lowest z, when several).
    static Collider2D* OverlapPoint(Vector2 point, int layerMask = kAllLayers);
    static std::vector<Collider2D*> OverlapPointAll(Vector2 point, int layerMask = kAllLayers);
    static std::vector<Collider2D*> OverlapCircleAll(Vector2 centre, float radius, int layerMask = kAllLayers);
    // The first hit along the ray within `distance`.
    static std::shared_ptr<RaycastHit2D> Raycast(Vector2 origin, Vector2 direction, float distance = 1e9f,
                                                 int layerMask = kAllLayers);
    // Every hit, nearest first.
    static std::vector<std::shared_ptr<RaycastHit2D>> RaycastAll(Vector2 origin, Vector2 direction, float distance = 1e9f,
                                                                 int layerMask = kAllLayers);
    // A 3D ray (a camera's, through a touch) against the colliders, each in the
    // plane of its object's z; the nearest along the ray.
    static std::shared_ptr<RaycastHit2D> GetRayIntersection(Vector3 origin, Vector3 direction, float distance = 1e9f,
                                                            int layerMask = kAllLayers);
    // Every collider the 3D ray crosses inside its shape, nearest first.
    static std::vector<std::shared_ptr<RaycastHit2D>> GetRayIntersectionAll(Vector3 origin, Vector3 direction,
                                                                            float distance = 1e9f,
                                                                            int layerMask = kAllLayers);
    // Brings the world up to date with every collider's transform and settings now.
    static void SyncTransforms();
    static size_t ColliderCount();
    // Each fixed step: sync, then trigger enter and exit reports.
    static void StepTriggers();
};

}  // namespace mv
