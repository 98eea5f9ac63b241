#pragma once
// Pointer hits on the graphics of the canvas on its object, from the list the
// canvas gathered in the last Layout phase: graphics that take hits, whose
// canvas groups let hits through, whose screen quad holds the point, inside the
// masks above them, and that no raycast filter refuses; topmost first. Overlay
// canvases sort against each other by sorting order, then drawing order.
#include "engine/ui/events/BaseRaycaster.h"

namespace mv {

class Canvas;

class GraphicRaycaster : public BaseRaycaster {
public:
    MV_CLASS(GraphicRaycaster, BaseRaycaster)

    bool ignoreReversedGraphics = true;

    void Raycast(const PointerEventData& eventData, std::vector<RaycastResult>& results) override;
    // The graphics under a screen point, topmost first.
    void Raycast(Vector2 screenPoint, std::vector<RaycastResult>& results);
    int sortOrderPriority() const override { return sortOrder_; }
    int renderOrderPriority() const override { return renderOrder_; }
    Canvas* canvas() const;
    // Takes up its canvas and its priorities (each Layout phase, after the
    // canvases gathered), so a hit test looks nothing up.
    void Refresh();
    void OnEnable() override;

private:
    Handle<Canvas> canvas_;
    int sortOrder_ = INT_MIN, renderOrder_ = INT_MIN;
};

}  // namespace mv
