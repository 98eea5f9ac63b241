#pragma once
// The rectangle of a UI object inside its parent's: anchors (fractions of the
// parent's rectangle), a pivot (a fraction of its own), an anchored position
// (the pivot's offset from the anchor point) and a size delta (its size minus
// the anchors' span). It sits beside the object's Transform and places it: the
// Transform's local position is the pivot in the parent's local space. A script
// that moves the Transform directly moves the anchored position with it.
//
// The rectangle is computed from the fields when asked, so it follows a parent
// that changed at once; the Transform's position follows when the rectangle is
// read through this class, when one of its setters runs, and in the Layout phase
// for every enabled rect transform. Main thread only.
#include <array>

#include "engine/core/Component.h"
#include "engine/math/Math.h"

namespace mv {

class RectTransform : public Component {
public:
    MV_CLASS(RectTransform, Component)

    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Edge { Left = 0, Right = 1, Top = 2, Bottom = 3 };

    Vector2 anchorMin{0.5f, 0.5f};
    Vector2 anchorMax{0.5f, 0.5f};
    Vector2 anchoredPosition{};
    Vector2 sizeDelta{100, 100};
    Vector2 pivot{0.5f, 0.5f};

    // The rectangle in its own local space: (-pivot * size, size).
    Rect rect() const;
    Vector2 size() const { return rect().size(); }
    // The parent's rectangle size (zero without a parent rect transform).
    Vector2 ParentSize() const;
    RectTransform* parentRect() const;

    Vector2 offsetMin() const { return anchoredPosition - sizeDelta * pivot; }
    Vector2 offsetMax() const { return anchoredPosition + sizeDelta * (Vector2{1, 1} - pivot); }
    void set_offsetMin(Vector2 v);
    void set_offsetMax(Vector2 v);
    Vector3 anchoredPosition3D() const;
    void set_anchoredPosition3D(Vector3 v);

    void SetAnchoredPosition(Vector2 v);
    void SetSizeDelta(Vector2 v);
    void SetAnchors(Vector2 min, Vector2 max);
    void SetPivot(Vector2 p);

    // Makes the size along `axis` `size`, keeping the anchors.
    void SetSizeWithCurrentAnchors(Axis axis, float size);
    // Anchors the rectangle to one edge of the parent, `inset` in from it, with
    // `size` along that edge's axis.
    void SetInsetAndSizeFromParentEdge(Edge edge, float inset, float size);

    // Corners bottom-left, top-left, top-right, bottom-right.
    std::array<Vector3, 4> GetLocalCorners() const;
    std::array<Vector3, 4> GetWorldCorners();
    // The Transform's local position for the current fields and parent.
    Vector3 PlacedLocalPosition() const;
    // Brings the Transform in line with the fields (taking up a direct move of the
    // Transform first), here and in every parent rect transform.
    void Sync();
    void SyncThisOnly();

    // The rect transform of an object, or null.
    static RectTransform* Of(const GameObject* go);
    // Every enabled rect transform's Transform follows its fields.
    static void SyncAll();

    void Awake() override;
    void OnEnable() override;
    void OnDisable() override;

private:
    Vector3 lastPlaced_{};
    bool placed_ = false;
};

}  // namespace mv
