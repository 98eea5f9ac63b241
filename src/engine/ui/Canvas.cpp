#include "engine/ui/Canvas.h"

#include <algorithm>
#include <cmath>
#include <typeindex>
#include <unordered_map>

#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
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

Matrix4x4 WorldMatrix(const Transform* t) {
    Matrix4x4 m = LocalMatrix(t);
    for (const Transform* p = t->parent(); p; p = p->parent()) m = LocalMatrix(p) * m;
    return m;
}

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

void Canvas::set_scaleFactor(float s) {
    if (s > 0 && std::isfinite(s)) scaleFactor_ = s;
}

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

Canvas* Canvas::rootCanvas() const {
    const Canvas* c = this;
    while (!c->isRootCanvas()) c = Find(c->transform()->parent()->gameObject());
    return const_cast<Canvas*>(c);
}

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

Vector2 Canvas::WorldToScreen(Vector3 world) const { return {world.x, world.y}; }

void Canvas::Awake() {
    UIRegistry::EnsureModule();
    if (!RectTransform::Of(gameObject())) gameObject()->AddComponent<RectTransform>();
}

void Canvas::OnEnable() { UIRegistry::Join(UIRegistry::Get().canvases, this); }
void Canvas::OnDisable() { UIRegistry::Leave(UIRegistry::Get().canvases, this); }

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

void Canvas::Forget(const Graphic* g, int index) {
    if (index >= 0 && index < static_cast<int>(entries_.size()) && entries_[static_cast<size_t>(index)].graphic == g)
        entries_[static_cast<size_t>(index)].graphic = nullptr;
}

void Canvas::ForceUpdateCanvases() { UIModule::RunLayout(); }

void Canvas::DriveRoot() {
    if (!isRootCanvas() || !IsOverlay()) return;
    float w = static_cast<float>(Screen::width), h = static_cast<float>(Screen::height);
    if (auto* scaler = gameObject()->GetComponent<CanvasScaler>(); scaler && scaler->enabled())
        set_scaleFactor(scaler->ScaleFor(w, h));
    RectTransform* rt = RectTransform::Of(gameObject());
    if (!rt) return;
    float s = scaleFactor_;
    rt->anchorMin = {0, 0};
    rt->anchorMax = {0, 0};
    rt->pivot = {0.5f, 0.5f};
    rt->sizeDelta = {w / s, h / s};
    rt->anchoredPosition = {w * 0.5f, h * 0.5f};
    Transform* t = transform();
    t->set_localRotation(Quaternion::Identity());
    t->set_localScale({s, s, s});
    rt->SyncThisOnly();
}

void Canvas::Gather() {
    entries_.clear();
    int depth = 0;
    auto walk = [&](auto& self, GameObject* go, WalkState st, bool isRoot) -> void {
        if (!go->activeSelf() || go->IsDestroying()) return;
        Transform* t = go->transform();
        if (!isRoot) st.world = st.world * LocalMatrix(t);
        Graphic* graphic = nullptr;
        bool mask = false, rectMask = false, filter = false;
        for (auto& cp : go->components()) {
            Component* c = cp.get();
            if (c->IsDestroying()) continue;
            uint8_t role = RoleOf(c);
            if (!role) continue;
            if ((role & kCanvas) && !isRoot && c->enabled() && static_cast<Canvas*>(c)->overrideSorting)
                return;  // sorts on its own and gathers its own graphics
            if (!c->enabled()) continue;
            if (role & kGraphic) graphic = static_cast<Graphic*>(c);
            if (role & kGroup) {
                auto* g = static_cast<CanvasGroup*>(c);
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
            e.axisAligned = std::fabs(quad[0].x - quad[1].x) < 1e-3f && std::fabs(quad[0].y - quad[3].y) < 1e-3f;
            e.depth = depth++;
            e.alpha = st.alpha;
            e.raycastable = graphic->raycastTarget && st.blocks;
            e.interactable = st.interactable;
            e.clipped = graphic->maskable && st.clipped;
            e.clipRect = st.clip;
            e.stencilDepth = graphic->maskable ? st.stencil : 0;
            e.isMask = mask;
            e.filtered = filteredHere;
            graphic->depth_ = e.depth;
            graphic->gatheredBy_ = this;
            graphic->entryIndex_ = static_cast<int>(entries_.size());
            entries_.push_back(e);
        }
        if ((mask || rectMask) && rt) {
            Rect r = QuadBounds(quad);
            st.clip = st.clipped ? Rect::Intersect(st.clip, r) : r;
            st.clipped = true;
            if (mask) ++st.stencil;
        }
        st.filtered = filteredHere;
        for (Transform* child : t->children()) self(self, child->gameObject(), st, false);
    };
    WalkState start;
    start.world = WorldMatrix(transform());
    walk(walk, gameObject(), start, true);
}

}  // namespace mv
