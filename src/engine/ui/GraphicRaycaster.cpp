/*
 * Turns a screen point into a sorted list of hits by running the canvas's packed hit boxes through
 * ever costlier tests: bounds, exact quad, clip rectangle, then filters. Refresh caches the canvas
 * and its priorities, and the hit test reads that cache, so it must run again when the canvas or
 * its order changes.
 */
#include "engine/ui/GraphicRaycaster.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/Graphic.h"

namespace mv {

namespace {
float Cross(Vector2 o, Vector2 a, Vector2 b) { return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x); }

// Inside a convex quad given in order, either winding.
bool InQuad(Vector2 p, const std::array<Vector2, 4>& q) {
    // The cross product's sign tells on which side of an edge the point lies. Mixed signs mean
    // outside; a point on an edge gives zero, which counts for neither side, so the border is
    // inside.
    bool pos = false, neg = false;
    for (size_t i = 0; i < 4; ++i) {
        float c = Cross(q[i], q[(i + 1) % 4], p);
        pos = pos || c > 0;
        neg = neg || c < 0;
    }
    return !(pos && neg);
}
}  // namespace

void GraphicRaycaster::Declare(TypeBuilder<GraphicRaycaster>& t) {
    t.Module("Engine").Field("ignoreReversedGraphics", &GraphicRaycaster::ignoreReversedGraphics);
}

Canvas* GraphicRaycaster::canvas() const {
    // Falls back to a lookup when the cached handle is empty, without storing the result.
    if (Canvas* c = canvas_.Get()) return c;
    Canvas* c = Canvas::Find(gameObject());
    return c ? c->sortingCanvas() : nullptr;
}

void GraphicRaycaster::Refresh() {
    Canvas* c = Canvas::Find(gameObject());
    c = c ? c->sortingCanvas() : nullptr;
    canvas_ = c;
    bool overlay = c && c->IsOverlay();
    // Canvases that are not overlays, and a missing canvas, report the lowest int for both
    // priorities.
    sortOrder_ = overlay ? c->sortingOrder : INT_MIN;
    renderOrder_ = overlay ? c->renderOrder() : INT_MIN;
}

void GraphicRaycaster::OnEnable() {
    BaseRaycaster::OnEnable();
    Refresh();
}

void GraphicRaycaster::Raycast(const PointerEventData& data, std::vector<RaycastResult>& results) {
    Raycast(data.position, results);
}

void GraphicRaycaster::Raycast(Vector2 p, std::vector<RaycastResult>& results) {
    Canvas* c = canvas();
    if (!c) return;
    // The caller's list may already hold other hits; only those appended from here on are sorted
    // and numbered, starting at 0.
    size_t first = results.size();
    const auto& entries = c->entries();
    for (const Canvas::HitBox& box : c->hitBoxes()) {
        if (!box.rect.Contains(p)) continue;
        const Canvas::Entry& e = entries[static_cast<size_t>(box.entry)];
        if (!e.axisAligned && !InQuad(p, e.quad)) continue;
        if (e.clipped && !e.clipRect.Contains(p)) continue;
        Graphic* g = e.graphic;
        if (!g) continue;  // gone since the canvas gathered
        // The flag spares unfiltered graphics the climb through their parents.
        if (e.filtered && !g->RaycastFilters(p)) continue;
        RaycastResult r;
        r.gameObject = g->gameObject();
        r.module = this;
        r.depth = e.depth;
        r.sortingLayer = c->sortingLayerID;
        r.sortingOrder = c->sortingOrder;
        r.screenPosition = p;
        results.push_back(r);
    }
    std::sort(results.begin() + static_cast<std::ptrdiff_t>(first), results.end(),
              [](const RaycastResult& a, const RaycastResult& b) { return a.depth > b.depth; });
    for (size_t i = first; i < results.size(); ++i) results[i].index = static_cast<float>(i - first);
}

}  // namespace mv
