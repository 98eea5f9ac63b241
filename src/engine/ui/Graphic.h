#pragma once
// The base of everything a canvas draws (images, raw images, text): a colour,
// whether it takes pointer hits, whether masks above it clip it, and the mesh it
// builds in its rectangle. A graphic needs a RectTransform (added with it) and
// draws on the nearest canvas above it. The colour tint of transitions
// (CrossFadeColor) multiplies the colour at drawing time and runs on game or
// real time in the Layout phase. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace mv {

class Canvas;
class Material;
class RectTransform;
class Texture;

// A component that may refuse a pointer hit on its object and everything below
// it (Graphic::Raycast asks every one between the graphic and its canvas).
class ICanvasRaycastFilter {
public:
    virtual ~ICanvasRaycastFilter() = default;
    virtual bool IsRaycastLocationValid(Vector2 screenPoint) = 0;
};

struct UIVertex {
    Vector3 position;  // in the graphic's local space
    Color color;
    Vector2 uv;
};

// The mesh a graphic builds: vertices and triangles (three indices each).
struct UIMesh {
    std::vector<UIVertex> vertices;
    std::vector<uint32_t> indices;
    void Clear() {
        vertices.clear();
        indices.clear();
    }
    // A quad from its bottom-left and top-right corners and UVs.
    void AddQuad(Vector2 posMin, Vector2 posMax, Vector2 uvMin, Vector2 uvMax, Color c);
    void AddTriangle(uint32_t a, uint32_t b, uint32_t c) { indices.insert(indices.end(), {a, b, c}); }
    uint32_t AddVertex(Vector2 pos, Vector2 uv, Color c);
};

class Graphic : public Component {
public:
    MV_CLASS(Graphic, Component)

    Color color = Color::White();
    bool raycastTarget = true;
    // Masks above it clip it (drawing and hits).
    bool maskable = true;
    // Null: the default UI material (UI/Default; text: UI/Text).
    Handle<Material> material;

    virtual const Material* materialForRendering() const;
    // The texture laid over "_MainTex" (null: white).
    virtual const Texture* mainTexture() const { return nullptr; }

    RectTransform* rectTransform() const;
    Canvas* canvas() const;
    // Its drawing order within its canvas (-1 when not drawn this frame).
    int depth() const { return depth_; }

    // The tint of colour transitions, multiplied with `color` when drawn.
    Color tint() const { return tint_; }
    void CrossFadeColor(Color target, float duration, bool ignoreTimeScale, bool useAlpha, bool useRGB = true);
    void CrossFadeAlpha(float alpha, float duration, bool ignoreTimeScale);
    void SetTint(Color c);

    // The pointer hit test: the screen point lies in its rectangle and no raycast
    // filter between it and its canvas refuses it.
    virtual bool Raycast(Vector2 screenPoint);
    // Asks the filters only (the rectangle test is done).
    bool RaycastFilters(Vector2 screenPoint);

    // Its mesh in local space; OnPopulateMesh is what each kind of graphic draws.
    const UIMesh& mesh();
    virtual void OnPopulateMesh(UIMesh& m);
    virtual void SetNativeSize() {}
    // Its rectangle, as drawn.
    Rect GetPixelAdjustedRect() const;

    // The mesh is built afresh whenever it is read; these mark the layout of its
    // parent for a rebuild.
    void SetAllDirty();
    void SetVerticesDirty() {}
    void SetLayoutDirty();

    // Steps the running colour transitions (Layout phase).
    static void StepTweens();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;

private:
    friend class Canvas;
    struct Tween {
        Color from, to;
        float duration = 0, elapsed = 0;
        bool unscaled = false, useAlpha = true, useRGB = true;
        bool running = false;
    };
    Color tint_ = Color::White();
    Tween tween_;
    int depth_ = -1;
    Handle<Canvas> gatheredBy_;
    int entryIndex_ = -1;
    UIMesh mesh_;
};

}  // namespace mv
