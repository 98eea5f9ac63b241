/*
 * Flattens a tree of UI objects into an ordered list of entries, then turns that list into draw
 * items with clip rectangles and stencil masks. Gather walks the hierarchy and fills entries_ and
 * hitBoxes_; EmitDraws replays entries_ in the same order, so it shows whatever the last Gather
 * recorded. DriveRoot writes the size and transform of a screen-space root, which Gather reads, so
 * it has to run first. A nested canvas without its own sorting emits nothing, because its graphics
 * sit in the list of the canvas it sorts with.
 */
#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <typeindex>
#include <unordered_map>

#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Camera.h"
#include "engine/render/RenderSources.h"
#include "engine/render/Shader.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/CanvasScaler.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIModule.h"

namespace mv {

namespace {

// What a component is to the canvas walk, found once per class.
enum Role : uint8_t {
    kGraphic = 1,
    kGroup = 2,
    kMask = 4,
    kRectMask = 8,
    kCanvas = 16,
    kFilter = 32,
};

// Keyed on the dynamic type, so c must not be null. A result of 0 is cached too, which lets later
// walks dismiss unrelated components with one lookup. Flags combine: a class that is both a
// Graphic and a raycast filter yields 1 | 32 = 33.
uint8_t RoleOf(Component* c) {
    static std::unordered_map<std::type_index, uint8_t> cache;
    std::type_index key(typeid(*c));
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    uint8_t r = 0;
    if (dynamic_cast<Graphic*>(c)) r |= kGraphic;
    if (dynamic_cast<CanvasGroup*>(c)) r |= kGroup;
    if (dynamic_cast<Mask*>(c)) r |= kMask;
    if (dynamic_cast<RectMask2D*>(c)) r |= kRectMask;
    if (dynamic_cast<Canvas*>(c)) r |= kCanvas;
    if (dynamic_cast<ICanvasRaycastFilter*>(c)) r |= kFilter;
    cache.emplace(key, r);
    return r;
}

Matrix4x4 LocalMatrix(const Transform* t) {
    return Matrix4x4::TRS(t->localPosition(), t->localRotation(), t->localScale());
}

// Each ancestor multiplies from the left, so a point passes through its own transform first and
// the topmost parent's last.
Matrix4x4 WorldMatrix(const Transform* t) {
    Matrix4x4 m = LocalMatrix(t);
    for (const Transform* p = t->parent(); p; p = p->parent()) m = LocalMatrix(p) * m;
    return m;
}

// Passed by value down the walk, so a change reaches an object's subtree but not its siblings. The
// clip rectangle has meaning only while clipped is true.
struct WalkState {
    Matrix4x4 world;
    float alpha = 1;
    bool blocks = true;
    bool interactable = true;
    bool clipped = false;
    Rect clip;
    int stencil = 0;
    bool filtered = false;
};

// For a rotated quad this is the enclosing box: corners (0,1), (1,0), (2,1), (1,2) give 0,0 to
// 2,2.
Rect QuadBounds(const std::array<Vector2, 4>& q) {
    float x0 = q[0].x, x1 = q[0].x, y0 = q[0].y, y1 = q[0].y;
    for (const Vector2& p : q) {
        x0 = std::min(x0, p.x);
        x1 = std::max(x1, p.x);
        y0 = std::min(y0, p.y);
        y1 = std::max(y1, p.y);
    }
    return Rect::MinMax(x0, y0, x1, y1);
}

}  // namespace

void Canvas::Declare(TypeBuilder<Canvas>& t) {
    t.Module("Engine")
        .Field("renderMode", &Canvas::renderMode)
        .Field("overrideSorting", &Canvas::overrideSorting)
        .Field("sortingOrder", &Canvas::sortingOrder)
        .Field("sortingLayerName", &Canvas::sortingLayerName)
        .Field("sortingLayerID", &Canvas::sortingLayerID)
        .Field("worldCamera", &Canvas::worldCamera)
        .Field("planeDistance", &Canvas::planeDistance)
        .Field("referencePixelsPerUnit", &Canvas::referencePixelsPerUnit)
        .Field("pixelPerfect", &Canvas::pixelPerfect)
        .Property("scaleFactor", &Canvas::scaleFactor, &Canvas::set_scaleFactor)
        .Property("isRootCanvas", &Canvas::isRootCanvas)
        .Property("rootCanvas", &Canvas::rootCanvas)
        .Property("renderOrder", &Canvas::renderOrder)
        .Static("ForceUpdateCanvases", &Canvas::ForceUpdateCanvases)
        .Enum<RenderMode>("RenderMode", {{"ScreenSpaceOverlay", RenderMode::ScreenSpaceOverlay},
                                         {"ScreenSpaceCamera", RenderMode::ScreenSpaceCamera},
                                         {"WorldSpace", RenderMode::WorldSpace}});
}

// Zero, negative, infinite and NaN values are ignored and the previous factor stays, because
// DriveRoot divides by it.
void Canvas::set_scaleFactor(float s) {
    if (s > 0 && std::isfinite(s)) scaleFactor_ = s;
}

// The search includes go itself and then climbs. Disabled or dying canvases are passed over, and a
// null go gives null.
Canvas* Canvas::Find(const GameObject* go) {
    for (const Transform* t = go ? go->transform() : nullptr; t; t = t->parent())
        for (auto& c : t->gameObject()->components())
            if (auto* cv = dynamic_cast<Canvas*>(c.get()); cv && cv->enabled() && !cv->IsDestroying()) return cv;
    return nullptr;
}

bool Canvas::isRootCanvas() const {
    Transform* p = transform() ? transform()->parent() : nullptr;
    return !p || !Find(p->gameObject());
}

// Find cannot return null in this loop: isRootCanvas was false because the same search from the
// parent succeeded.
Canvas* Canvas::rootCanvas() const {
    const Canvas* c = this;
    while (!c->isRootCanvas()) c = Find(c->transform()->parent()->gameObject());
    return const_cast<Canvas*>(c);
}

// Climbs to the nearest canvas that overrides sorting, or else the root. With root order 0, a
// child overriding with order 5 and a plain canvas below it, the plain one sorts at 5.
Canvas* Canvas::sortingCanvas() const {
    const Canvas* c = this;
    while (!c->isRootCanvas() && !c->overrideSorting) c = Find(c->transform()->parent()->gameObject());
    return const_cast<Canvas*>(c);
}

int Canvas::effectiveSortingOrder() const { return sortingCanvas()->sortingOrder; }

bool Canvas::IsOverlay() const {
    const Canvas* root = rootCanvas();
    return root->renderMode == RenderMode::ScreenSpaceOverlay ||
           (root->renderMode == RenderMode::ScreenSpaceCamera && !root->worldCamera);
}

// Null means world coordinates are taken as screen pixels. A ScreenSpaceCamera root without a
// camera also gives null, in line with IsOverlay; the main camera is a fallback for WorldSpace
// alone.
Camera* Canvas::eventCamera() const {
    const Canvas* root = rootCanvas();
    if (root->renderMode == RenderMode::ScreenSpaceOverlay) return nullptr;
    auto* cam = dynamic_cast<Camera*>(root->worldCamera.Get());
    if (!cam && root->renderMode == RenderMode::WorldSpace) cam = Camera::main();
    return cam;
}

Vector2 Canvas::WorldToScreen(Vector3 world) const {
    if (Camera* cam = eventCamera()) {
        Vector3 s = cam->WorldToScreenPoint(world);
        return {s.x, s.y};
    }
    return {world.x, world.y};
}

// Mode and camera come from the root, sorting from the sorting canvas, and layer and owner from
// this canvas.
CanvasPlacement Canvas::Placement() const {
    CanvasPlacement p;
    const Canvas* root = rootCanvas();
    switch (root->renderMode) {
        case RenderMode::ScreenSpaceOverlay: p.mode = CanvasRenderMode::ScreenSpaceOverlay; break;
        case RenderMode::ScreenSpaceCamera: p.mode = CanvasRenderMode::ScreenSpaceCamera; break;
        case RenderMode::WorldSpace: p.mode = CanvasRenderMode::WorldSpace; break;
    }
    p.camera = dynamic_cast<const Camera*>(root->worldCamera.Get());
    const Canvas* s = sortingCanvas();
    p.sortingLayerID = s->sortingLayerID;
    p.sortingOrder = s->sortingOrder;
    p.layer = gameObject()->layer();
    p.owner = this;
    return p;
}

namespace {

uint32_t Pack(Color c) { return c.ToRGBA8(); }

// Each mask depth owns one stencil bit, and a nested mask writes only where all outer bits are
// set. At depth 2, bit is 4: the test reads mask 3 and expects 3, then 7 is written. Eight bits
// hold depths 0 to 7.
StencilState MaskWrite(int depth) {
    StencilState st;
    st.enabled = true;
    if (depth == 0) {
        st.ref = 1;
        st.comp = CompareFunction::Always;
        st.pass = StencilOp::Replace;
    } else {
        int bit = 1 << depth;
        st.ref = static_cast<uint8_t>(bit | (bit - 1));
        st.readMask = static_cast<uint8_t>(bit - 1);
        st.writeMask = static_cast<uint8_t>(bit | (bit - 1));
        st.comp = CompareFunction::Equal;
        st.pass = StencilOp::Replace;
    }
    return st;
}

// Keeps the test of MaskWrite but removes this depth's bit. At depth 2 it replaces 7 with 3,
// leaving the two outer masks in force; at depth 0 it zeroes the value.
StencilState MaskClear(int depth) {
    StencilState st = MaskWrite(depth);
    if (depth == 0) {
        st.pass = StencilOp::Zero;
    } else {
        int bit = 1 << depth;
        st.ref = static_cast<uint8_t>(bit - 1);
        st.pass = StencilOp::Replace;
    }
    return st;
}

// Here depth counts the enclosing masks: 2 gives ref 3, so pixels pass where both outer bits are
// set. Nothing is written, so siblings see the same stencil.
StencilState MaskedRead(int depth) {
    StencilState st;
    st.enabled = true;
    int ref = (1 << depth) - 1;
    st.ref = static_cast<uint8_t>(ref);
    st.readMask = static_cast<uint8_t>(ref);
    st.writeMask = 0;
    st.comp = CompareFunction::Equal;
    st.pass = StencilOp::Keep;
    return st;
}

}  // namespace

void Canvas::EmitDraws(CanvasEmitter& out) {
    if (sortingCanvas() != this) return;
    std::vector<Vertex> verts;
    struct Pending {
        int after;
        int depth;
        const Entry* mask;
    };
    // Works as a stack of open masks. The mask pointers refer into entries_, which must not change
    // size while this method runs.
    std::vector<Pending> unmasks;
    auto emitMesh = [&](const Entry& e, const UIMesh& m, std::optional<StencilState> stencil, bool hidden) {
        Graphic* g = e.graphic;
        verts.clear();
        verts.reserve(m.vertices.size());
        Rect r = g->GetPixelAdjustedRect();
        Color tint = g->tint();
        tint.a *= e.alpha;
        for (const UIVertex& v : m.vertices) {
            Vertex o;
            o.position = e.localToWorld.MultiplyPoint3x4(v.position);
            o.uv = v.uv;
            // Gives the position within the graphic's rectangle as 0 to 1: x = -20 in a rectangle
            // starting at -50 and 100 wide gives 0.3. A zero-sized axis gives 0 instead of
            // dividing.
            o.uv1 = {r.width != 0 ? (v.position.x - r.x) / r.width : 0, r.height != 0 ? (v.position.y - r.y) / r.height : 0};
            o.color = Pack(v.color * tint);
            verts.push_back(o);
        }
        DrawItem& item = out.Add(g->materialForRendering(), g->mainTexture(), verts, m.indices, g->gameObject());
        if (e.clipped) out.SetClip(item, e.clipRect);
        if (stencil) out.SetStencil(item, *stencil);
        // A hidden mask is still submitted, since its stencil write is what its children depend
        // on.
        if (hidden) out.OwnValues(item).Put(PropertyToID("_ColorMask"), PropertyKind::Int).v.x = 0;
    };
    for (size_t i = 0; i < entries_.size(); ++i) {
        const Entry& e = entries_[i];
        // Checked again at draw time, because Forget may have cleared the pointer or the graphic
        // may have been disabled since Gather.
        if (e.graphic && e.graphic->isActiveAndEnabled()) {
            const UIMesh& m = e.graphic->mesh();
            if (e.isMask) {
                auto* mk = e.graphic->gameObject()->GetComponent<Mask>();
                bool hidden = mk && !mk->showMaskGraphic;
                emitMesh(e, m, MaskWrite(e.stencilDepth), hidden);
                unmasks.push_back({e.unmaskAfter, e.stencilDepth, &e});
            } else if (!m.vertices.empty()) {
                std::optional<StencilState> st;
                if (e.stencilDepth > 0) st = MaskedRead(e.stencilDepth);
                emitMesh(e, m, st, false);
            }
        }
        // Masks whose subtree ends here clear their stencil bit again.
        while (!unmasks.empty() && unmasks.back().after == static_cast<int>(i)) {
            // An inner mask is pushed later and ends no later than its outer one, so checking the
            // back is enough. The same mesh is drawn again, this time to clear.
            Pending p = unmasks.back();
            unmasks.pop_back();
            if (p.mask->graphic) emitMesh(*p.mask, p.mask->graphic->mesh(), MaskClear(p.depth), true);
        }
    }
}

void Canvas::Awake() {
    UIRegistry::EnsureModule();
    if (!RectTransform::Of(gameObject())) gameObject()->AddComponent<RectTransform>();
}

void Canvas::OnEnable() {
    UIRegistry::Join(UIRegistry::Get().canvases, this);
    RenderSources::AddCanvas(this);
}
void Canvas::OnDisable() {
    UIRegistry::Leave(UIRegistry::Get().canvases, this);
    RenderSources::RemoveCanvas(this);
}

// Nested canvases that sort with another are left out, as that one draws their graphics. The sort
// is stable, so equal orders keep registry order; an overlay of order -1 still follows a camera
// canvas of order 10.
std::vector<Canvas*> Canvas::SortingCanvases() {
    std::vector<Canvas*> out;
    for (Canvas* c : UIRegistry::Get().canvases)
        if (c->gameObject()->activeInHierarchy() && c->sortingCanvas() == c) out.push_back(c);
    // Canvases drawn by cameras first, then the overlays by sorting order.
    std::stable_sort(out.begin(), out.end(), [](Canvas* a, Canvas* b) {
        bool oa = a->IsOverlay(), ob = b->IsOverlay();
        if (oa != ob) return !oa;
        return a->effectiveSortingOrder() < b->effectiveSortingOrder();
    });
    return out;
}

// The index may be stale after a new Gather, so the slot is cleared only if it still holds g. It
// is nulled, not erased, because hitBoxes_, unmaskAfter and other graphics refer to entries by
// index.
void Canvas::Forget(const Graphic* g, int index) {
    if (index >= 0 && index < static_cast<int>(entries_.size()) && entries_[static_cast<size_t>(index)].graphic == g)
        entries_[static_cast<size_t>(index)].graphic = nullptr;
}

void Canvas::ForceUpdateCanvases() { UIModule::RunLayout(); }

void Canvas::DriveRoot() {
    if (!isRootCanvas() || renderMode == RenderMode::WorldSpace) return;
    float w = static_cast<float>(Screen::width), h = static_cast<float>(Screen::height);
    // Must precede the read of scaleFactor_ below. Without an enabled scaler the last factor set
    // stays in use.
    if (auto* scaler = gameObject()->GetComponent<CanvasScaler>(); scaler && scaler->enabled())
        set_scaleFactor(scaler->ScaleFor(w, h));
    RectTransform* rt = RectTransform::Of(gameObject());
    if (!rt) return;
    float s = scaleFactor_;
    if (Camera* cam = eventCamera()) {
        // In front of the camera at planeDistance, filling its view.
        float d = planeDistance;
        Vector3 lo = cam->ViewportToWorldPoint({0, 0, d}), hi = cam->ViewportToWorldPoint({1, 1, d});
        Vector3 centre = cam->ViewportToWorldPoint({0.5f, 0.5f, d});
        float worldWidth = Vector3::Distance(lo, {hi.x, lo.y, hi.z});
        Vector2 px{static_cast<float>(cam->pixelWidth()), static_cast<float>(cam->pixelHeight())};
        rt->anchorMin = {0, 0};
        rt->anchorMax = {0, 0};
        rt->pivot = {0.5f, 0.5f};
        rt->sizeDelta = {px.x / s, px.y / s};
        // World size of one canvas unit. With 1920 pixels, s = 2 and a view 19.2 wide, the canvas
        // is 960 units across and each is 0.02.
        float unit = px.x > 0 ? worldWidth / (px.x / s) : 1.0f;
        Transform* t = transform();
        t->set_rotation(cam->transform()->rotation());
        t->set_localScale({unit, unit, unit});
        t->set_position(centre);
        // The Transform was placed directly: its position is the anchored one.
        rt->anchoredPosition = {t->localPosition().x, t->localPosition().y};
        rt->SyncThisOnly();
        return;
    }
    rt->anchorMin = {0, 0};
    rt->anchorMax = {0, 0};
    rt->pivot = {0.5f, 0.5f};
    // Size shrinks by s and the scale below restores it: 1920x1080 at s = 2 becomes 960x540 units,
    // scaled by 2 and centred at (960, 540).
    rt->sizeDelta = {w / s, h / s};
    rt->anchoredPosition = {w * 0.5f, h * 0.5f};
    Transform* t = transform();
    t->set_localRotation(Quaternion::Identity());
    t->set_localScale({s, s, s});
    rt->SyncThisOnly();
}

void Canvas::Gather() {
    entries_.clear();
    hitBoxes_.clear();
    int depth = 0;
    auto walk = [&](auto& self, GameObject* go, WalkState st, bool isRoot) -> void {
        // Testing activeSelf is enough below the start, since an inactive object ends the walk for
        // its whole subtree.
        if (!go->activeSelf() || go->IsDestroying()) return;
        Transform* t = go->transform();
        // The root's matrix is already in the starting state; applying it here would count it
        // twice.
        if (!isRoot) st.world = st.world * LocalMatrix(t);
        Graphic* graphic = nullptr;
        bool mask = false, rectMask = false, filter = false;
        for (auto& cp : go->components()) {
            Component* c = cp.get();
            if (c->IsDestroying()) continue;
            uint8_t role = RoleOf(c);
            if (!role) continue;
            // Returning here comes before any entry is recorded, so the object's own graphic is
            // skipped along with its children. A disabled canvas is walked like a plain object.
            if ((role & kCanvas) && !isRoot && c->enabled() && static_cast<Canvas*>(c)->overrideSorting)
                return;  // sorts on its own and gathers its own graphics
            if (!c->enabled()) continue;
            if (role & kGraphic) graphic = static_cast<Graphic*>(c);
            if (role & kGroup) {
                auto* g = static_cast<CanvasGroup*>(c);
                // Alpha 0.5 under a parent at 0.5 gives 0.25, or 0.5 when parent groups are
                // ignored.
                if (g->ignoreParentGroups) {
                    st.alpha = g->alpha;
                    st.blocks = g->blocksRaycasts;
                    st.interactable = g->interactable;
                } else {
                    st.alpha *= g->alpha;
                    st.blocks = st.blocks && g->blocksRaycasts;
                    st.interactable = st.interactable && g->interactable;
                }
            }
            if (role & kMask) mask = true;
            if (role & kRectMask) rectMask = true;
            if (role & kFilter) filter = true;
        }
        RectTransform* rt = (graphic || mask || rectMask) ? RectTransform::Of(go) : nullptr;
        std::array<Vector2, 4> quad{};
        if (rt) {
            auto corners = rt->GetLocalCorners();
            for (size_t i = 0; i < 4; ++i) quad[i] = WorldToScreen(st.world.MultiplyPoint3x4(corners[i]));
        }
        bool filteredHere = st.filtered || filter;
        if (graphic && rt) {
            Entry e;
            e.graphic = graphic;
            e.quad = quad;
            e.screenRect = QuadBounds(quad);
            // Corners 0 and 1 must share x, and corners 0 and 3 share y, within a thousandth of a
            // pixel.
            e.axisAligned = std::fabs(quad[0].x - quad[1].x) < 1e-3f && std::fabs(quad[0].y - quad[3].y) < 1e-3f;
            e.depth = depth++;
            e.alpha = st.alpha;
            e.raycastable = graphic->raycastTarget && st.blocks;
            e.interactable = st.interactable;
            // The state still holds only the ancestors' masks at this point, so a mask's own
            // graphic is not clipped by itself.
            e.clipped = graphic->maskable && st.clipped;
            e.clipRect = st.clip;
            e.stencilDepth = graphic->maskable ? st.stencil : 0;
            e.isMask = mask;
            e.filtered = filteredHere;
            e.localToWorld = st.world;
            graphic->depth_ = e.depth;
            graphic->gatheredBy_ = this;
            // The current size is the index this entry gets when pushed below.
            graphic->entryIndex_ = static_cast<int>(entries_.size());
            if (e.raycastable) hitBoxes_.push_back({e.screenRect, graphic->entryIndex_});
            entries_.push_back(e);
        }
        // Both mask kinds narrow the screen rectangle for the children; Mask also raises the
        // stencil depth, which cuts to the graphic's shape.
        if ((mask || rectMask) && rt) {
            Rect r = QuadBounds(quad);
            st.clip = st.clipped ? Rect::Intersect(st.clip, r) : r;
            st.clipped = true;
            if (mask) ++st.stencil;
        }
        st.filtered = filteredHere;
        int maskEntry = (mask && graphic && rt) ? static_cast<int>(entries_.size()) - 1 : -1;
        for (Transform* child : t->children()) self(self, child->gameObject(), st, false);
        // Marks the last entry of the subtree, after which EmitDraws clears the mask. A mask at
        // entry 3 with two graphics below it gets 5; with none it gets 3. The entry is reached by
        // index because recursion may have reallocated the vector.
        if (maskEntry >= 0) entries_[static_cast<size_t>(maskEntry)].unmaskAfter = static_cast<int>(entries_.size()) - 1;
    };
    WalkState start;
    start.world = WorldMatrix(transform());
    walk(walk, gameObject(), start, true);
}

}  // namespace mv
