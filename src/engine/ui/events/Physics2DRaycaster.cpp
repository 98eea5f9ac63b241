/*
 * Finds the 2D colliders under a pointer by casting a ray through the camera on the same object,
 * from its near plane to its far plane. Hits are appended to the shared result list, sorted among
 * themselves and numbered, before EventSystem::RaycastAll sorts them against those of other
 * raycasters.
 */
#include "engine/ui/events/Physics2DRaycaster.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/physics/Collider2D.h"
#include "engine/render/Camera.h"
#include "engine/render/Renderer.h"
#include "engine/render/SortingLayer.h"

namespace mv {

void Physics2DRaycaster::Declare(TypeBuilder<Physics2DRaycaster>& t) {
    t.Module("Engine").Field("eventMask", &Physics2DRaycaster::eventMask);
}

Component* Physics2DRaycaster::eventCamera() const { return GetComponent<Camera>(); }

float Physics2DRaycaster::cameraDepth() const {
    // RaycastComparer reads the depth only when both raycasters have a camera, so the 0 does not
    // affect its order.
    Camera* c = GetComponent<Camera>();
    return c ? c->depth : 0.0f;
}

void Physics2DRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
    Camera* cam = GetComponent<Camera>();
    if (!cam || !cam->isActiveAndEnabled()) return;
    Vector3 nearP = cam->ScreenToWorldPoint({data.position.x, data.position.y, cam->nearClipPlane});
    Vector3 farP = cam->ScreenToWorldPoint({data.position.x, data.position.y, cam->farClipPlane});
    Vector3 dir = farP - nearP;
    // Earlier raycasters may have filled the list already; only entries from here on belong to
    // this one.
    size_t first = results.size();
    // A layer must be in both masks: 0110 and 0011 leave 0010. The length of dir limits the ray to
    // the far plane.
    for (const auto& hit : Physics2D::GetRayIntersectionAll(nearP, dir, dir.Magnitude(), cam->cullingMask & eventMask)) {
        GameObject* go = hit->collider->gameObject();
        Vector3 w = nearP + dir.Normalized() * hit->distance;
        RaycastResult r;
        r.gameObject = go;
        r.module = this;
        r.distance = hit->distance;
        r.worldPosition = w;
        r.worldNormal = {0, 0, -1};
        r.screenPosition = data.position;
        // Without a Renderer, layer and order stay 0.
        if (auto* rend = go->GetComponent<Renderer>()) {
            r.sortingLayer = rend->sortingLayerID();
            r.sortingOrder = rend->sortingOrder();
        }
        results.push_back(r);
    }
    std::stable_sort(results.begin() + static_cast<std::ptrdiff_t>(first), results.end(),
                     [](const RaycastResult& a, const RaycastResult& b) {
                         if (a.sortingLayer != b.sortingLayer)
                             return SortingLayer::GetLayerValueFromID(a.sortingLayer) > SortingLayer::GetLayerValueFromID(b.sortingLayer);
                         if (a.sortingOrder != b.sortingOrder) return a.sortingOrder > b.sortingOrder;
                         return a.distance < b.distance;
                     });
    // With 3 results already present, two new hits get index 0 and 1, the comparer's last
    // tie-break.
    for (size_t i = first; i < results.size(); ++i) results[i].index = static_cast<float>(i - first);
}

}  // namespace mv
