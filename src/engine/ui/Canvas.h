#pragma once
// The root of a piece of UI: where its graphics are drawn (over the screen, in
// front of a camera, or in the world), in which order against other canvases,
// and at what scale. In the Layout phase a canvas that sorts on its own (a root
// canvas, or a nested one with overrideSorting) gathers the graphics below it in
// drawing order: each with its depth, its screen rectangle, the alpha and
// raycast rules of the canvas groups above it, and the clip rectangle and
// stencil depth of the masks above it. Hit tests and drawing read that list.
// Main thread only.
#include <array>
#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"
#include "engine/render/DrawList.h"

namespace mv {

class Camera;
class Graphic;
class RectTransform;

class Canvas : public Component, public CanvasDrawSource {
public:
    MV_CLASS(Canvas, Component)

    enum class RenderMode { ScreenSpaceOverlay = 0, ScreenSpaceCamera = 1, WorldSpace = 2 };

    RenderMode renderMode = RenderMode::ScreenSpaceOverlay;
    bool overrideSorting = false;
    int sortingOrder = 0;
    std::string sortingLayerName = "Default";
    int sortingLayerID = 0;
    // The camera of a ScreenSpaceCamera or WorldSpace canvas (a Camera of the
    // drawing layer); a ScreenSpaceCamera canvas without one acts as an overlay.
    Handle<Component> worldCamera;
    float planeDistance = 100;
    float referencePixelsPerUnit = 100;
    bool pixelPerfect = false;

    // One graphic as the canvas gathered it.
    struct Entry {
        Graphic* graphic = nullptr;
        Rect screenRect;              // bounds of its corners on the screen
        std::array<Vector2, 4> quad;  // its corners on the screen (bl, tl, tr, br)
        bool axisAligned = true;
        int depth = 0;                // drawing order within this canvas
        float alpha = 1;              // product of the canvas groups' alpha
        bool raycastable = false;     // raycastTarget, and no group blocks it
        bool interactable = true;     // no canvas group above says otherwise
        bool clipped = false;         // a mask or rect mask above it
        Rect clipRect;                // the masks' rectangles on the screen, intersected
        int stencilDepth = 0;         // stencil masks above it
        bool isMask = false;          // the graphic of a stencil mask
        bool filtered = false;        // a raycast filter above it (ICanvasRaycastFilter)
        Matrix4x4 localToWorld;       // the graphic's space to world space
        int unmaskAfter = -1;         // a stencil mask: clear it after this entry is drawn
    };

    float scaleFactor() const { return scaleFactor_; }
    void set_scaleFactor(float s);
    bool isRootCanvas() const;
    Canvas* rootCanvas() const;
    // The canvas that orders this one's graphics: itself when root or overriding,
    // else the nearest such canvas above.
    Canvas* sortingCanvas() const;
    // The sorting order in effect (the sorting canvas's).
    int effectiveSortingOrder() const;
    // Order in which the root canvases were gathered this frame.
    int renderOrder() const { return renderOrder_; }
    bool IsOverlay() const;

    // The graphics gathered in the last Layout phase (sorting canvases only).
    const std::vector<Entry>& entries() const { return entries_; }
    // The screen rectangles of the entries that take hits, packed for the hit
    // test (the entry's index beside each).
    struct HitBox {
        Rect rect;
        int entry = 0;
    };
    const std::vector<HitBox>& hitBoxes() const { return hitBoxes_; }

    // Screen pixels of a world point for this canvas (overlay: x and y as they are).
    Vector2 WorldToScreen(Vector3 world) const;
    // The camera its graphics are seen through (null for overlays).
    Camera* eventCamera() const;

    // The render phase: where this canvas draws and its quads in order.
    CanvasPlacement Placement() const override;
    void EmitDraws(CanvasEmitter& out) override;

    // The enabled canvases that sort on their own, drawing order (overlay ones by
    // sorting order last).
    static std::vector<Canvas*> SortingCanvases();
    // Runs the Layout phase's canvas work now.
    static void ForceUpdateCanvases();
    // The nearest enabled canvas at or above an object.
    static Canvas* Find(const GameObject* go);

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

    // Layout phase: scale and place a root canvas from the screen, then gather.
    void DriveRoot();
    void Gather();
    // A graphic going away takes itself out of the gathered list.
    void Forget(const Graphic* g, int index);

private:
    friend class UIModule;
    float scaleFactor_ = 1;
    int renderOrder_ = 0;
    std::vector<Entry> entries_;
    std::vector<HitBox> hitBoxes_;
};

}  // namespace mv
