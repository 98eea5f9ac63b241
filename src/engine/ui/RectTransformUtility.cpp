/*
 * Casts a screen point as a ray onto a rectangle's plane and reports the hit in world space, in
 * the rectangle's local space, or as inside or outside. The three tests are stacked: containment
 * uses the local point, which uses the world point, so a null rectangle or a missed plane comes
 * back as false from each.
 */
#include "engine/ui/RectTransformUtility.h"

#include <cmath>

#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/ui/RectTransform.h"

namespace mv {

bool RectTransformUtility::ScreenPointToWorldPointInRectangle(RectTransform* rect, Vector2 sp, const Camera* cam,
                                                              Vector3& world) {
    if (!rect) return false;
    // Must come before the rotation and position are read, since the Transform may still lag
    // behind the rectangle's fields.
    rect->Sync();
    Transform* t = rect->transform();
    Vector3 normal = t->rotation().Rotate({0, 0, 1});
    Vector3 origin, dir;
    if (cam) {
        origin = cam->ScreenToWorldPoint({sp.x, sp.y, cam->nearClipPlane});
        Vector3 far = cam->ScreenToWorldPoint({sp.x, sp.y, cam->farClipPlane});
        dir = (far - origin).Normalized();
    } else {
        // With no camera, screen units are taken as world x and y, and the ray runs straight along
        // +z from far in front.
        origin = {sp.x, sp.y, -1e5f};
        dir = {0, 0, 1};
    }
    float denom = Vector3::Dot(normal, dir);
    // A plane seen edge-on has no single hit point, and the division below would blow up.
    if (std::fabs(denom) < 1e-8f) return false;
    float d = Vector3::Dot(t->position() - origin, normal) / denom;
    world = origin + dir * d;
    return true;
}

bool RectTransformUtility::ScreenPointToLocalPointInRectangle(RectTransform* rect, Vector2 sp, const Camera* cam,
                                                              Vector2& local) {
    Vector3 w;
    if (!ScreenPointToWorldPointInRectangle(rect, sp, cam, w)) return false;
    Vector3 l = rect->transform()->InverseTransformPoint(w);
    local = {l.x, l.y};
    return true;
}

bool RectTransformUtility::RectangleContainsScreenPoint(RectTransform* rect, Vector2 sp, const Camera* cam) {
    Vector2 l;
    return ScreenPointToLocalPointInRectangle(rect, sp, cam, l) && rect->rect().Contains(l);
}

Vector2 RectTransformUtility::WorldToScreenPoint(const Camera* cam, Vector3 p) {
    if (!cam) return {p.x, p.y};
    Vector3 s = cam->WorldToScreenPoint(p);
    return {s.x, s.y};
}

}  // namespace mv
