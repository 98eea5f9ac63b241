#pragma once
// Layout groups place the active children of their object that are not left out
// (ILayoutIgnorer), and report the sizes that takes to the layout pass:
//   HorizontalLayoutGroup / VerticalLayoutGroup: children in a row or column with
//     spacing; with childControlWidth/Height the group sets the children's sizes
//     from their minimum, preferred and flexible sizes (else it keeps them), with
//     childForceExpand the spare room goes to the children; childScale counts
//     their scale; reverseArrangement places the last child first.
//   GridLayoutGroup: children in cells of one size, filled from a start corner
//     along a start axis, with a flexible count or a fixed number of columns or
//     rows.
// The padding and the child alignment place the whole block in the rectangle.
#include <vector>

#include "engine/core/Component.h"
#include "engine/math/Math.h"
#include "engine/ui/layout/LayoutInterfaces.h"
#include "engine/ui/layout/RectOffset.h"

namespace mv {

class RectTransform;

class LayoutGroup : public Component, public ILayoutElement, public ILayoutGroup {
public:
    MV_CLASS(LayoutGroup, Component)

    RectOffset padding;
    TextAnchor childAlignment = TextAnchor::UpperLeft;

    void CalculateLayoutInputHorizontal() override;
    // Each kind of group places its children (the base places nothing).
    void SetLayoutHorizontal() override {}
    void SetLayoutVertical() override {}
    float minWidth() const override { return totalMin_[0]; }
    float preferredWidth() const override { return totalPreferred_[0]; }
    float flexibleWidth() const override { return totalFlexible_[0]; }
    float minHeight() const override { return totalMin_[1]; }
    float preferredHeight() const override { return totalPreferred_[1]; }
    float flexibleHeight() const override { return totalFlexible_[1]; }
    int layoutPriority() const override { return 0; }

    const std::vector<RectTransform*>& rectChildren() const { return children_; }

    void OnEnable() override;
    void OnDisable() override;

protected:
    RectTransform* rect() const;
    float AlignmentOnAxis(int axis) const;
    float StartOffset(int axis, float requiredSpaceWithoutPadding) const;
    void SetLayoutInputForAxis(float min, float preferred, float flexible, int axis);
    static void SetChildAlongAxis(RectTransform* child, int axis, float pos, float size, float scale = 1);
    static void SetChildAlongAxisKeepSize(RectTransform* child, int axis, float pos, float scale = 1);
    void CollectChildren();

    std::vector<RectTransform*> children_;
    // Each child's enabled layout elements, found as the children are collected.
    std::vector<ILayoutElement*> childElements_;
    std::vector<std::pair<uint32_t, uint32_t>> childElementRange_;
    void ChildLayoutSizes(size_t i, int axis, float& min, float& preferred, float& flexible) const;
    float totalMin_[2] = {0, 0}, totalPreferred_[2] = {0, 0}, totalFlexible_[2] = {0, 0};
};

class HorizontalOrVerticalLayoutGroup : public LayoutGroup {
public:
    MV_CLASS(HorizontalOrVerticalLayoutGroup, LayoutGroup)

    float spacing = 0;
    bool childForceExpandWidth = true;
    bool childForceExpandHeight = true;
    bool childControlWidth = true;
    bool childControlHeight = true;
    bool childScaleWidth = false;
    bool childScaleHeight = false;
    bool reverseArrangement = false;

protected:
    void CalcAlongAxis(int axis, bool isVertical);
    void SetChildrenAlongAxis(int axis, bool isVertical);

private:
    struct ChildSize {
        float min = 0, preferred = 0, flexible = 0;
    };
    // Measured once per axis in CalcAlongAxis, used again to place the children.
    void ChildSizes(size_t i, int axis, bool control, bool forceExpand, ChildSize& out) const;
    std::vector<ChildSize> sizes_[2];
};

class HorizontalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    MV_CLASS(HorizontalLayoutGroup, HorizontalOrVerticalLayoutGroup)
    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;
};

class VerticalLayoutGroup : public HorizontalOrVerticalLayoutGroup {
public:
    MV_CLASS(VerticalLayoutGroup, HorizontalOrVerticalLayoutGroup)
    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;
};

class GridLayoutGroup : public LayoutGroup {
public:
    MV_CLASS(GridLayoutGroup, LayoutGroup)

    enum class Corner { UpperLeft = 0, UpperRight = 1, LowerLeft = 2, LowerRight = 3 };
    enum class Axis { Horizontal = 0, Vertical = 1 };
    enum class Constraint { Flexible = 0, FixedColumnCount = 1, FixedRowCount = 2 };

    Corner startCorner = Corner::UpperLeft;
    Axis startAxis = Axis::Horizontal;
    Vector2 cellSize{100, 100};
    Vector2 spacing{0, 0};
    Constraint constraint = Constraint::Flexible;
    int constraintCount = 2;

    void CalculateLayoutInputHorizontal() override;
    void CalculateLayoutInputVertical() override;
    void SetLayoutHorizontal() override;
    void SetLayoutVertical() override;

private:
    void SetCellsAlongAxis(int axis);
};

}  // namespace mv
