#pragma once
// Pointer hits on world objects with 2D colliders, seen through the camera on
// its object: the ray under the screen point meets each collider's plane; hits
// sort by the sorting layer and order of a renderer on the object, then by
// distance from the camera. Layers outside the camera's culling mask and
// eventMask are not hit.
#include "engine/ui/events/BaseRaycaster.h"

namespace mv {

class Camera;

class Physics2DRaycaster : public BaseRaycaster {
public:
    MV_CLASS(Physics2DRaycaster, BaseRaycaster)

    int eventMask = -1;

    void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
    Component* eventCamera() const override;
    float cameraDepth() const override;
};

}  // namespace mv
