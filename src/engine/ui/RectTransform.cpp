/*
 * Turns anchors, offsets and pivot into a size and a local position, and keeps the Transform in
 * step with them. Sizes are worked out on demand, each rect asking its parent, so only the last
 * position written is remembered. The setters change the fields and end in SyncThisOnly, which
 * also takes over moves made directly on the Transform. Enabled rects sit in a shared registry
 * list that SyncAll walks.
 */
#include "engine/ui/RectTransform.h"


#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/UIModule.h"

namespace mv {

namespace {
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
}  // namespace

void RectTransform::Declare(TypeBuilder<RectTransform>& t) {
    t.Module("Engine")
        .Field("anchorMin", &RectTransform::anchorMin)
        .Field("anchorMax", &RectTransform::anchorMax)
        .Field("anchoredPosition", &RectTransform::anchoredPosition)
        .Field("sizeDelta", &RectTransform::sizeDelta)
        .Field("pivot", &RectTransform::pivot)
        .Property("rect", &RectTransform::rect)
        .Property("offsetMin", &RectTransform::offsetMin, &RectTransform::set_offsetMin)
        .Property("offsetMax", &RectTransform::offsetMax, &RectTransform::set_offsetMax)
        .Property("anchoredPosition3D", &RectTransform::anchoredPosition3D, &RectTransform::set_anchoredPosition3D)
        .Method("SetSizeWithCurrentAnchors", [](RectTransform& r, Axis axis, float size) {
            r.SetSizeWithCurrentAnchors(axis, size);
        })
        .Method("SetInsetAndSizeFromParentEdge", [](RectTransform& r, Edge edge, float inset, float size) {
            r.SetInsetAndSizeFromParentEdge(edge, inset, size);
        })
        .Method("GetWorldCorners", [](RectTransform& r) {
            auto c = r.GetWorldCorners();
            return std::vector<Vector3>(c.begin(), c.end());
        })
        .Method("GetLocalCorners", [](RectTransform& r) {
            auto c = r.GetLocalCorners();
            return std::vector<Vector3>(c.begin(), c.end());
        })
        .Method("ForceUpdateRectTransforms", [](RectTransform& r) { r.Sync(); })
        .Enum<Axis>("Axis", {{"Horizontal", Axis::Horizontal}, {"Vertical", Axis::Vertical}})
        .Enum<Edge>("Edge", {{"Left", Edge::Left}, {"Right", Edge::Right}, {"Top", Edge::Top}, {"Bottom", Edge::Bottom}});
}

RectTransform* RectTransform::Of(const GameObject* go) {
    if (!go) return nullptr;
    // Asked for constantly by layout and drawing: the registered type first (a
    // pointer compare), a cast only for classes derived from it.
    const TypeInfo* mine = TypeRegistry::Of<RectTransform>();
    if (mine)
        for (auto& c : go->components())
            if (c->Type() == mine && !c->IsDestroying()) return static_cast<RectTransform*>(c.get());
    return go->GetComponent<RectTransform>();
}

RectTransform* RectTransform::parentRect() const {
    Transform* p = transform() ? transform()->parent() : nullptr;
    return p ? Of(p->gameObject()) : nullptr;
}

Vector2 RectTransform::ParentSize() const {
    RectTransform* p = parentRect();
    return p ? p->rect().size() : Vector2{};
}

// The origin is the pivot: with size 200 by 100 and pivot (0.5, 0), x runs from -100 to 100 and y
// from 0 to 100. Without a parent rect the size is sizeDelta alone.
Rect RectTransform::rect() const {
    Vector2 size = (anchorMax - anchorMin) * ParentSize() + sizeDelta;
    return {-pivot.x * size.x, -pivot.y * size.y, size.x, size.y};
}

// Gives the pivot's place relative to the parent's own pivot, which is why the parent's lower
// corner is added. z is not laid out but kept from the Transform.
Vector3 RectTransform::PlacedLocalPosition() const {
    Vector2 parentSize{}, parentMin{};
    if (RectTransform* p = parentRect()) {
        Rect pr = p->rect();
        parentSize = pr.size();
        parentMin = pr.min();
    }
    Vector2 size = (anchorMax - anchorMin) * parentSize + sizeDelta;
    // The pivot point: the anchors' lower corner, the lower offset, then the pivot within.
    Vector2 p = parentMin + anchorMin * parentSize + offsetMin() + pivot * size;
    float z = transform() ? transform()->localPosition().z : 0.0f;
    return {p.x, p.y, z};
}

void RectTransform::SyncThisOnly() {
    Transform* t = transform();
    if (!t) return;
    Vector3 cur = t->localPosition();
    // A move made on the Transform has to be taken over before the placing below overwrites it:
    // last placed at x 100 and found at 130, anchoredPosition.x grows by 30. Before the first
    // placing there is nothing to compare with, so the fields win.
    if (placed_ && (cur.x != lastPlaced_.x || cur.y != lastPlaced_.y)) {
        // Moved through the Transform: the anchored position moves with it.
        anchoredPosition += Vector2{cur.x - lastPlaced_.x, cur.y - lastPlaced_.y};
    }
    Vector3 want = PlacedLocalPosition();
    if (want.x != cur.x || want.y != cur.y) t->set_localPosition(want);
    lastPlaced_ = want;
    placed_ = true;
}

// Parents come first, up to the topmost in the unbroken chain of rects, since world positions
// depend on all of them.
void RectTransform::Sync() {
    if (RectTransform* p = parentRect()) p->Sync();
    SyncThisOnly();
}

// The order does not matter: a placement reads the parent's fields through rect(), not its
// Transform.
void RectTransform::SyncAll() {
    for (RectTransform* r : UIRegistry::Get().rects) r->SyncThisOnly();
}

// Moves the lower edges and keeps the upper ones: with pivot 0.5, a change of 10 takes 10 from
// sizeDelta and moves the pivot by 5.
void RectTransform::set_offsetMin(Vector2 v) {
    Vector2 change = v - offsetMin();
    sizeDelta -= change;
    anchoredPosition += change * (Vector2{1, 1} - pivot);
    SyncThisOnly();
}

void RectTransform::set_offsetMax(Vector2 v) {
    Vector2 change = v - offsetMax();
    sizeDelta += change;
    anchoredPosition += change * pivot;
    SyncThisOnly();
}

Vector3 RectTransform::anchoredPosition3D() const {
    float z = transform() ? transform()->localPosition().z : 0.0f;
    return {anchoredPosition.x, anchoredPosition.y, z};
}

void RectTransform::set_anchoredPosition3D(Vector3 v) {
    anchoredPosition = {v.x, v.y};
    // x and y are written back as they were, so SyncThisOnly does not mistake this write for an
    // outside move.
    if (Transform* t = transform()) {
        Vector3 p = t->localPosition();
        t->set_localPosition({p.x, p.y, v.z});
    }
    SyncThisOnly();
}

void RectTransform::SetAnchoredPosition(Vector2 v) {
    anchoredPosition = v;
    SyncThisOnly();
}

void RectTransform::SetSizeDelta(Vector2 v) {
    sizeDelta = v;
    SyncThisOnly();
}

void RectTransform::SetAnchors(Vector2 min, Vector2 max) {
    anchorMin = min;
    anchorMax = max;
    SyncThisOnly();
}

void RectTransform::SetPivot(Vector2 p) {
    pivot = p;
    SyncThisOnly();
}

void RectTransform::SetSizeWithCurrentAnchors(Axis axis, float size) {
    int a = static_cast<int>(axis) & 1;
    Vector2 parent = ParentSize();
    // This is rect() solved for sizeDelta: with a parent 800 wide and anchors at 0.25 and 0.75,
    // the anchors already span 400, so a size of 500 stores 100.
    At(sizeDelta, a) = size - At(parent, a) * (At(anchorMax, a) - At(anchorMin, a));
    SyncThisOnly();
}

void RectTransform::SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size) {
    int a = (edge == Edge::Top || edge == Edge::Bottom) ? 1 : 0;
    bool fromEnd = edge == Edge::Top || edge == Edge::Right;
    float anchor = fromEnd ? 1.0f : 0.0f;
    At(anchorMin, a) = anchor;
    At(anchorMax, a) = anchor;
    At(sizeDelta, a) = size;
    float p = At(pivot, a);
    // Both anchors now lie on the edge, so the position is measured from it: for size 100, inset
    // 10 and pivot 0.5, Right gives -60 and Left gives 60.
    At(anchoredPosition, a) = fromEnd ? -inset - size * (1.0f - p) : inset + size * p;
    SyncThisOnly();
}

// Runs from the lower left corner to the upper left, upper right and lower right.
std::array<Vector3, 4> RectTransform::GetLocalCorners() const {
    Rect r = rect();
    return {Vector3{r.xMin(), r.yMin(), 0}, Vector3{r.xMin(), r.yMax(), 0}, Vector3{r.xMax(), r.yMax(), 0},
            Vector3{r.xMax(), r.yMin(), 0}};
}

std::array<Vector3, 4> RectTransform::GetWorldCorners() {
    // TransformPoint uses the Transforms, which may lag behind the fields until they are synced.
    Sync();
    auto c = GetLocalCorners();
    if (Transform* t = transform())
        for (Vector3& v : c) v = t->TransformPoint(v);
    return c;
}

void RectTransform::Awake() { UIRegistry::EnsureModule(); }

void RectTransform::OnEnable() { UIRegistry::Join(UIRegistry::Get().rects, this); }

// A disabled rect is left out of SyncAll, though its own setters still place it.
void RectTransform::OnDisable() { UIRegistry::Leave(UIRegistry::Get().rects, this); }

}  // namespace mv
