/*
 * Gives drawable UI components their shared behaviour: finding their canvas and material, building
 * a mesh on demand, answering hit tests and fading a tint. A mesh read clears the stored mesh and
 * has the virtual OnPopulateMesh fill it again. A fade lives in the graphic itself, while a list
 * shared by all graphics tells StepTweens which ones to advance. Hit tests rely on the list the
 * sorting canvas gathered, and a graphic being disabled withdraws from that list.
 */
#include "engine/ui/Graphic.h"

#include <algorithm>

#include "engine/core/GameObject.h"
#include "engine/core/Time.h"
#include "engine/core/Transform.h"
#include "engine/render/Material.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Mask.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIModule.h"
#include "engine/ui/layout/LayoutRebuilder.h"

namespace mv {

namespace {
// Graphics with a fade to step. Handles are kept instead of pointers, so a graphic destroyed in
// the middle of a fade reads as null and StepTweens drops it.
std::vector<Handle<Graphic>>& Tweening() {
    static std::vector<Handle<Graphic>> list;
    return list;
}
}  // namespace

uint32_t UIMesh::AddVertex(Vector2 pos, Vector2 uv, Color c) {
    vertices.push_back({Vector3{pos.x, pos.y, 0}, c, uv});
    return static_cast<uint32_t>(vertices.size() - 1);
}

// Corners go in as bottom-left, top-left, top-right, bottom-right. Indices count from the first
// new vertex, so quads can be appended to a mesh that already holds others.
void UIMesh::AddQuad(Vector2 p0, Vector2 p1, Vector2 uv0, Vector2 uv1, Color c) {
    uint32_t i = AddVertex(p0, uv0, c);
    AddVertex({p0.x, p1.y}, {uv0.x, uv1.y}, c);
    AddVertex(p1, uv1, c);
    AddVertex({p1.x, p0.y}, {uv1.x, uv0.y}, c);
    AddTriangle(i, i + 1, i + 2);
    AddTriangle(i + 2, i + 3, i);
}

void Graphic::Declare(TypeBuilder<Graphic>& t) {
    t.Module("Engine")
        .Abstract()
        .Field("color", &Graphic::color)
        .Field("raycastTarget", &Graphic::raycastTarget)
        .Field("maskable", &Graphic::maskable)
        .Field("material", &Graphic::material)
        .Property("materialForRendering", [](Graphic& g) { return const_cast<Material*>(g.materialForRendering()); })
        .Property("mainTexture", [](Graphic& g) { return const_cast<Texture*>(g.mainTexture()); })
        .Property("rectTransform", &Graphic::rectTransform)
        .Property("canvas", &Graphic::canvas)
        .Property("depth", &Graphic::depth)
        .Method("CrossFadeColor", [](Graphic& g, Color c, float duration, bool ignoreTimeScale, bool useAlpha) {
            g.CrossFadeColor(c, duration, ignoreTimeScale, useAlpha);
        })
        .Method("CrossFadeAlpha", &Graphic::CrossFadeAlpha)
        .Method("GetTint", &Graphic::tint)
        .Method("SetNativeSize", &Graphic::SetNativeSize)
        .Method("SetAllDirty", &Graphic::SetAllDirty)
        .Method("SetVerticesDirty", &Graphic::SetVerticesDirty)
        .Method("SetLayoutDirty", &Graphic::SetLayoutDirty)
        .Method("GetPixelAdjustedRect", &Graphic::GetPixelAdjustedRect)
        .Method("Raycast", [](Graphic& g, Vector2 p) { return g.Raycast(p); });
}

const Material* Graphic::materialForRendering() const {
    Material* m = material.Get();
    return m ? m : Material::Builtin("UI-Default");
}

RectTransform* Graphic::rectTransform() const { return RectTransform::Of(gameObject()); }
Canvas* Graphic::canvas() const { return Canvas::Find(gameObject()); }

void Graphic::Awake() {
    UIRegistry::EnsureModule();
    if (!rectTransform()) gameObject()->AddComponent<RectTransform>();
}

void Graphic::OnEnable() { SetLayoutDirty(); }
void Graphic::OnDisable() {
    // Runs before gatheredBy_ is cleared, as the handle is the way back to the canvas, whose
    // entries hold raw pointers to their graphics.
    if (Canvas* c = gatheredBy_.Get()) c->Forget(this, entryIndex_);
    gatheredBy_ = nullptr;
    depth_ = -1;
    SetLayoutDirty();
}
void Graphic::OnDestroy() { tween_.running = false; }

void Graphic::SetAllDirty() { SetLayoutDirty(); }

void Graphic::SetLayoutDirty() {
    if (RectTransform* rt = rectTransform()) LayoutRebuilder::MarkLayoutForRebuild(rt);
}

void Graphic::SetTint(Color c) {
    tint_ = c;
    // A fade left running would overwrite the new tint at the next step.
    tween_.running = false;
}

void Graphic::CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB) {
    if (!useRGB && !useAlpha) return;
    Color to = target;
    // Channels left out of the fade keep their present tint: fading alpha alone to 0 from (1, 1,
    // 1, 0.5) aims at (1, 1, 1, 0).
    if (!useRGB) to = {tint_.r, tint_.g, tint_.b, target.a};
    if (!useAlpha) to.a = tint_.a;
    // StepTweens divides by the duration, so a fade must never start with zero; this case jumps to
    // the end colour, as does a graphic that is inactive in the hierarchy.
    if (duration <= 0 || !gameObject()->activeInHierarchy()) {
        SetTint(to);
        return;
    }
    // Starts from the current tint, so a fade that replaces another carries on from where that one
    // had got to.
    tween_ = {tint_, to, duration, 0, ignoreTimeScale, useAlpha, useRGB, true};
    auto& list = Tweening();
    Handle<Graphic> me(this);
    // A second entry for the same graphic would step its fade twice in one pass.
    if (std::find(list.begin(), list.end(), me) == list.end()) list.push_back(me);
}

void Graphic::CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale) {
    CrossFadeColor({tint_.r, tint_.g, tint_.b, alpha}, duration, ignoreTimeScale, true, false);
}

void Graphic::StepTweens() {
    auto& list = Tweening();
    for (auto& h : list) {
        Graphic* g = h.Get();
        if (!g || !g->tween_.running) continue;
        Tween& tw = g->tween_;
        tw.elapsed += tw.unscaled ? Time::unscaledDeltaTime() : Time::deltaTime();
        float k = Mathf::Clamp01(tw.elapsed / tw.duration);
        g->tint_ = Color::Lerp(tw.from, tw.to, k);
        if (k >= 1) tw.running = false;
    }
    // Finished and dead entries go after the loop, since erasing inside it would invalidate the
    // iteration.
    std::erase_if(list, [](const Handle<Graphic>& h) { return !h || !h->tween_.running; });
}

// Climbs from the graphic to the sorting canvas's object, that object included, and the first
// refusal ends it. A nested canvas that does not sort on its own does not stop the climb; with no
// canvas at all it runs to the top of the hierarchy.
bool Graphic::RaycastFilters(Vector2 sp) {
    Canvas* sorting = nullptr;
    if (Canvas* c = canvas()) sorting = c->sortingCanvas();
    for (Transform* t = transform(); t; t = t->parent()) {
        GameObject* go = t->gameObject();
        for (auto& cp : go->components()) {
            Component* c = cp.get();
            if (c->IsDestroying() || !c->enabled()) continue;
            // Groups and masks are the canvas's own rules, checked where it gathers.
            if (dynamic_cast<CanvasGroup*>(c) || dynamic_cast<Mask*>(c) || dynamic_cast<RectMask2D*>(c)) continue;
            if (auto* f = dynamic_cast<ICanvasRaycastFilter*>(c); f && !f->IsRaycastLocationValid(sp)) return false;
        }
        if (sorting && go == sorting->gameObject()) break;
    }
    return true;
}

// Finds its own entry in the gathered list, so a graphic the canvas has not gathered takes no hit
// even when the point lies in its rectangle.
bool Graphic::Raycast(Vector2 sp) {
    Canvas* c = canvas();
    if (!c || !isActiveAndEnabled()) return false;
    Canvas* s = c->sortingCanvas();
    for (const Canvas::Entry& e : s->entries()) {
        if (e.graphic != this) continue;
        if (!e.screenRect.Contains(sp)) return false;
        if (e.clipped && !e.clipRect.Contains(sp)) return false;
        return RaycastFilters(sp);
    }
    return false;
}

// The reference points at a member that the next call refills, so a caller that needs the mesh
// longer must copy it.
const UIMesh& Graphic::mesh() {
    mesh_.Clear();
    OnPopulateMesh(mesh_);
    return mesh_;
}

void Graphic::OnPopulateMesh(UIMesh& m) {
    Rect r = GetPixelAdjustedRect();
    m.AddQuad(r.min(), r.max(), {0, 0}, {1, 1}, color);
}

Rect Graphic::GetPixelAdjustedRect() const {
    RectTransform* rt = rectTransform();
    return rt ? rt->rect() : Rect{};
}

}  // namespace mv
