#pragma once
// Finds what lies under a pointer for the event system. Each raycaster answers
// for its own objects (a canvas's graphics, the 2D colliders a camera sees) and
// says how it sorts against the others.
#include <climits>
#include <vector>

#include "engine/core/Component.h"
#include "engine/ui/events/EventData.h"

namespace mv {

class BaseRaycaster : public Component {
public:
    MV_CLASS(BaseRaycaster, Component)

    virtual void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) {}
    // The camera the results are seen through; null for screen-space overlays.
    virtual Component* eventCamera() const { return nullptr; }
    // Higher sorts first (overlay canvases: their sorting order and draw order).
    virtual int sortOrderPriority() const { return INT_MIN; }
    virtual int renderOrderPriority() const { return INT_MIN; }
    // The depth of eventCamera when there is one (cameras in front sort first).
    virtual float cameraDepth() const { return 0; }

    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace mv
