/*
 * Gathers a group's children, totals the space they need on each axis, then writes the children's
 * anchors, sizes and positions. The horizontal measuring step fills the child and element lists
 * that the vertical measure and both placing steps reuse, so it has to run first. The totals
 * stored per axis are what the size getters report, and row and column placing reads them back to
 * share out the room. Rows and columns run the same two routines with a flag for the direction;
 * the grid uses one fixed cell size and positions both axes in its vertical step.
 */
#include "engine/ui/layout/LayoutGroup.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Transform.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/UIModule.h"
#include "engine/ui/layout/LayoutRebuilder.h"
#include "engine/ui/layout/LayoutRoles.h"

namespace mv {

namespace {
// Axis 0 picks x and axis 1 picks y, which lets one routine serve both directions; the overload
// below returns a reference for writing.
float At(const Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float& At(Vector2& v, int axis) { return axis == 0 ? v.x : v.y; }
float ScaleAt(RectTransform* r, int axis) {
    Vector3 s = r->transform()->localScale();
    return axis == 0 ? s.x : s.y;
}
}  // namespace

std::vector<std::pair<std::string, TextAnchor>> TextAnchorNames() {
    return {{"UpperLeft", TextAnchor::UpperLeft},     {"UpperCenter", TextAnchor::UpperCenter},
            {"UpperRight", TextAnchor::UpperRight},   {"MiddleLeft", TextAnchor::MiddleLeft},
            {"MiddleCenter", TextAnchor::MiddleCenter}, {"MiddleRight", TextAnchor::MiddleRight},
            {"LowerLeft", TextAnchor::LowerLeft},     {"LowerCenter", TextAnchor::LowerCenter},
            {"LowerRight", TextAnchor::LowerRight}};
}

void RectOffset::Declare(TypeBuilder<RectOffset>& t) {
    t.Module("Engine")
        .Field("left", &RectOffset::left)
        .Field("right", &RectOffset::right)
        .Field("top", &RectOffset::top)
        .Field("bottom", &RectOffset::bottom)
        .Property("horizontal", &RectOffset::horizontal)
        .Property("vertical", &RectOffset::vertical);
    // Missing trailing arguments count as 0, so a call with 5, 5 builds {5, 5, 0, 0}.
    t.Info().construct = [](std::span<const Variant> a) -> Variant {
        auto at = [&](size_t i) { return i < a.size() ? static_cast<int>(a[i].AsInt()) : 0; };
        return ToVariant(RectOffset{at(0), at(1), at(2), at(3)});
    };
}

void LayoutGroup::Declare(TypeBuilder<LayoutGroup>& t) {
    t.Module("Engine")
        .Abstract()
        .Field("padding", &LayoutGroup::padding)
        .Field("childAlignment", &LayoutGroup::childAlignment)
        .Property("minWidth", [](LayoutGroup& g) { return g.minWidth(); })
        .Property("preferredWidth", [](LayoutGroup& g) { return g.preferredWidth(); })
        .Property("flexibleWidth", [](LayoutGroup& g) { return g.flexibleWidth(); })
        .Property("minHeight", [](LayoutGroup& g) { return g.minHeight(); })
        .Property("preferredHeight", [](LayoutGroup& g) { return g.preferredHeight(); })
        .Property("flexibleHeight", [](LayoutGroup& g) { return g.flexibleHeight(); })
        .Method("CalculateLayoutInputHorizontal", [](LayoutGroup& g) { g.CalculateLayoutInputHorizontal(); })
        .Method("CalculateLayoutInputVertical", [](LayoutGroup& g) { g.CalculateLayoutInputVertical(); })
        .Method("SetLayoutHorizontal", [](LayoutGroup& g) { g.SetLayoutHorizontal(); })
        .Method("SetLayoutVertical", [](LayoutGroup& g) { g.SetLayoutVertical(); })
        .Enum<TextAnchor>("TextAnchor", TextAnchorNames());
}

void LayoutGroup::OnEnable() {
    UIRegistry::EnsureModule();
    LayoutRebuilder::AddController(this);
}
// Pairs with AddController in OnEnable.
void LayoutGroup::OnDisable() { LayoutRebuilder::RemoveController(this); }

RectTransform* LayoutGroup::rect() const { return RectTransform::Of(gameObject()); }

void LayoutGroup::ChildLayoutSizes(size_t i, int axis, float& min, float& preferred, float& flexible) const {
    auto [first, count] = childElementRange_[i];
    LayoutUtility::SizesOf(childElements_.data() + first, count, axis, min, preferred, flexible);
}

// Rebuilds all three lists from scratch. children_ and childElementRange_ stay parallel: entry i
// of the ranges holds the offset and count of child i's elements in the flat childElements_.
// Offsets remain right when that vector grows and reallocates, where pointers into it would not. A
// group that is inactive in the hierarchy ends up with empty lists.
void LayoutGroup::CollectChildren() {
    children_.clear();
    childElements_.clear();
    childElementRange_.clear();
    bool live = gameObject()->activeInHierarchy();
    const TypeInfo* rectType = TypeRegistry::Of<RectTransform>();
    for (Transform* child : transform()->children()) {
        GameObject* go = child->gameObject();
        if (!live || !go->activeSelf() || go->IsDestroying()) continue;
        // One pass over the child's components finds its rectangle and whether it
        // asks to be left out.
        RectTransform* r = nullptr;
        bool ignored = false;
        auto first = static_cast<uint32_t>(childElements_.size());
        for (auto& cp : go->components()) {
            Component* c = cp.get();
            if (c->IsDestroying()) continue;
            if (!r && c->Type() == rectType) r = static_cast<RectTransform*>(c);
            // The rectangle is looked for before this test, so only elements and ignorers depend
            // on being enabled; a disabled ignorer does not leave the child out.
            if (!c->enabled()) continue;
            ILayoutElement* e;
            ILayoutIgnorer* ig;
            AsElementAndIgnorer(c, e, ig);
            if (ig && ig->ignoreLayout()) ignored = true;
            if (e) childElements_.push_back(e);
        }
        if (!r) r = RectTransform::Of(go);
        if (!r || ignored) {
            // Elements are pushed before it is known whether the child counts, so a rejected
            // child's entries are cut off again.
            childElements_.resize(first);
            continue;
        }
        children_.push_back(r);
        childElementRange_.emplace_back(first, static_cast<uint32_t>(childElements_.size()) - first);
    }
}

// Overrides call this before they measure, because measuring indexes the lists it builds.
void LayoutGroup::CalculateLayoutInputHorizontal() { CollectChildren(); }

// The enum runs row by row, three to a row, so the remainder gives the column and the quotient the
// row, each as 0, 0.5 or 1. MiddleRight is 5: 5 % 3 = 2 gives 1 across, 5 / 3 = 1 gives 0.5 down.
float LayoutGroup::AlignmentOnAxis(int axis) const {
    int a = static_cast<int>(childAlignment);
    return axis == 0 ? (a % 3) * 0.5f : (a / 3) * 0.5f;
}

// Distance from the left or top edge to where the content begins. With a width of 200, padding of
// 10 on each side and content of 100, the surplus is 80, and centred content starts at 10 + 40 =
// 50. Content that is too large makes the surplus negative, so centred or right-aligned content
// starts before the padding.
float LayoutGroup::StartOffset(int axis, float requiredWithoutPadding) const {
    float required = requiredWithoutPadding + (axis == 0 ? padding.horizontal() : padding.vertical());
    RectTransform* r = rect();
    float available = r ? At(r->rect().size(), axis) : 0.0f;
    float surplus = available - required;
    return (axis == 0 ? padding.left : padding.top) + surplus * AlignmentOnAxis(axis);
}

void LayoutGroup::SetLayoutInputForAxis(float min, float preferred, float flexible, int axis) {
    totalMin_[axis] = min;
    totalPreferred_[axis] = preferred;
    totalFlexible_[axis] = flexible;
}

// Children are placed from the top-left corner of the group's rectangle.
void LayoutGroup::SetChildAlongAxis(RectTransform* c, int axis, float pos, float size, float scale) {
    // With both anchors on one point, sizeDelta is the child's full size instead of an addition to
    // a stretched span.
    c->anchorMin = {0, 1};
    c->anchorMax = {0, 1};
    At(c->sizeDelta, axis) = size;
    float p = At(c->pivot, axis);
    // anchoredPosition locates the pivot, so the distance from the child's edge to its pivot is
    // added, scaled because scaling happens around the pivot. At pos 10, size 100, pivot 0.5 and
    // scale 1, x is 60. Vertically y points up from the top anchor, so the same numbers give -60,
    // and the distance is measured from the top edge as 1 - p.
    At(c->anchoredPosition, axis) = axis == 0 ? pos + size * p * scale : -pos - size * (1.0f - p) * scale;
    c->SyncThisOnly();
}

void LayoutGroup::SetChildAlongAxisKeepSize(RectTransform* c, int axis, float pos, float scale) {
    SetChildAlongAxis(c, axis, pos, At(c->sizeDelta, axis), scale);
}

// --- Horizontal and vertical groups.

void HorizontalOrVerticalLayoutGroup::Declare(TypeBuilder<HorizontalOrVerticalLayoutGroup>& t) {
    t.Module("Engine")
        .Abstract()
        .Field("spacing", &HorizontalOrVerticalLayoutGroup::spacing)
        .Field("childForceExpandWidth", &HorizontalOrVerticalLayoutGroup::childForceExpandWidth)
        .Field("childForceExpandHeight", &HorizontalOrVerticalLayoutGroup::childForceExpandHeight)
        .Field("childControlWidth", &HorizontalOrVerticalLayoutGroup::childControlWidth)
        .Field("childControlHeight", &HorizontalOrVerticalLayoutGroup::childControlHeight)
        .Field("childScaleWidth", &HorizontalOrVerticalLayoutGroup::childScaleWidth)
        .Field("childScaleHeight", &HorizontalOrVerticalLayoutGroup::childScaleHeight)
        .Field("reverseArrangement", &HorizontalOrVerticalLayoutGroup::reverseArrangement);
}

void HorizontalOrVerticalLayoutGroup::ChildSizes(size_t i, int axis, bool control, bool forceExpand,
                                                 ChildSize& out) const {
    // A child the group does not control enters with its present size as both minimum and
    // preferred, so shrinking the group never squeezes its cell.
    if (!control) {
        out.min = At(children_[i]->sizeDelta, axis);
        out.preferred = out.min;
        out.flexible = 0;
    } else {
        ChildLayoutSizes(i, axis, out.min, out.preferred, out.flexible);
    }
    // Raises the share to at least 1, even for an uncontrolled child, whose cell then grows while
    // its own size stays.
    if (forceExpand) out.flexible = std::max(out.flexible, 1.0f);
}

// Measures one axis and stores the group's totals. Along the stacking axis sizes add up; across it
// the largest child decides. With padding 20 in total, spacing 10 and minimums of 50 and 70, the
// stacking total is 20 + 60 + 80 - 10 = 150 and the cross total is 70 + 20 = 90.
void HorizontalOrVerticalLayoutGroup::CalcAlongAxis(int axis, bool isVertical) {
    float pad = axis == 0 ? padding.horizontal() : padding.vertical();
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool useScale = axis == 0 ? childScaleWidth : childScaleHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    float totalMin = pad, totalPref = pad, totalFlex = 0;
    // True on the axis across the stacking direction: width for a vertical group, height for a
    // horizontal one.
    bool alongOther = isVertical ^ (axis == 1);
    // Sizes are kept unscaled, in child order; scale goes only into the totals here, and placing
    // applies it again per child.
    std::vector<ChildSize>& sizes = sizes_[axis];
    sizes.resize(children_.size());
    for (size_t i = 0; i < children_.size(); ++i) {
        RectTransform* child = children_[i];
        ChildSizes(i, axis, control, expand, sizes[i]);
        float min = sizes[i].min, pref = sizes[i].preferred, flex = sizes[i].flexible;
        if (useScale) {
            float s = ScaleAt(child, axis);
            min *= s;
            pref *= s;
            flex *= s;
        }
        if (alongOther) {
            totalMin = std::max(min + pad, totalMin);
            totalPref = std::max(pref + pad, totalPref);
            totalFlex = std::max(flex, totalFlex);
        } else {
            totalMin += min + spacing;
            totalPref += pref + spacing;
            totalFlex += flex;
        }
    }
    // The loop adds one gap per child, but n children have n - 1 gaps. An empty group added none,
    // so nothing is taken off.
    if (!alongOther && !children_.empty()) {
        totalMin -= spacing;
        totalPref -= spacing;
    }
    // Keeps preferred from falling below minimum, which placing relies on when it interpolates
    // between the two totals.
    totalPref = std::max(totalMin, totalPref);
    SetLayoutInputForAxis(totalMin, totalPref, totalFlex, axis);
}

// Places the children on one axis. Across the stacking direction each child is sized and aligned
// by itself; along it they share the group's length and follow one another.
void HorizontalOrVerticalLayoutGroup::SetChildrenAlongAxis(int axis, bool isVertical) {
    RectTransform* r = rect();
    if (!r) return;
    float size = At(r->rect().size(), axis);
    bool control = axis == 0 ? childControlWidth : childControlHeight;
    bool useScale = axis == 0 ? childScaleWidth : childScaleHeight;
    bool expand = axis == 0 ? childForceExpandWidth : childForceExpandHeight;
    float align = AlignmentOnAxis(axis);
    bool alongOther = isVertical ^ (axis == 1);
    size_t n = children_.size();
    // Maps the placing order to the child order. It must be applied to children_ and sizes alike,
    // or a child would get another one's measurements.
    auto index = [&](size_t i) { return reverseArrangement ? n - 1 - i : i; };
    std::vector<ChildSize>& sizes = sizes_[axis];
    if (sizes.size() != n) {
        // Placed without being measured first: measure now.
        sizes.resize(n);
        for (size_t i = 0; i < n; ++i) ChildSizes(i, axis, control, expand, sizes[i]);
    }

    if (alongOther) {
        float inner = size - (axis == 0 ? padding.horizontal() : padding.vertical());
        for (size_t i = 0; i < n; ++i) {
            RectTransform* child = children_[index(i)];
            const ChildSize& cs = sizes[index(i)];
            float min = cs.min, pref = cs.preferred, flex = cs.flexible;
            float s = useScale ? ScaleAt(child, axis) : 1.0f;
            // A child takes the room inside the padding, but no less than its minimum and, unless
            // flexible, no more than its preferred size. With inner 180, minimum 50 and preferred
            // 100 it gets 100; with a flexible size above 0 in a group of 200 it gets 180.
            float required = std::clamp(inner, min, flex > 0 ? size : pref);
            float start = StartOffset(axis, required * s);
            if (control) {
                SetChildAlongAxis(child, axis, start, required, s);
            } else {
                // The child keeps its own size, so the alignment is applied to what is left of its
                // cell: a cell of 120 around a child of 80, centred, moves it by 20.
                float offsetInCell = (required - At(child->sizeDelta, axis)) * align;
                SetChildAlongAxisKeepSize(child, axis, start + offsetInCell, s);
            }
        }
        return;
    }

    float pos = axis == 0 ? padding.left : padding.top;
    float flexMultiplier = 0;
    float totalPref = totalPreferred_[axis], totalMin = totalMin_[axis], totalFlex = totalFlexible_[axis];
    // Room beyond the preferred total goes to the flexible children by weight: a surplus of 100
    // over a total weight of 2 gives 50 per unit. With no flexible child, the whole block is moved
    // by the alignment instead. The padding is subtracted there because StartOffset adds it back.
    float surplus = size - totalPref;
    if (surplus > 0) {
        if (totalFlex == 0)
            pos = StartOffset(axis, totalPref - (axis == 0 ? padding.horizontal() : padding.vertical()));
        else if (totalFlex > 0)
            flexMultiplier = surplus / totalFlex;
    }
    float minMaxLerp = 0;
    // Between minimum and preferred totals, each child gets the same fraction of its own range:
    // with totals of 150 and 200, a size of 175 gives 0.5. Below the minimum the clamp holds
    // children at their minimum and they overflow. Equal totals are skipped to avoid dividing by
    // zero.
    if (totalMin != totalPref) minMaxLerp = Mathf::Clamp01((size - totalMin) / (totalPref - totalMin));
    for (size_t i = 0; i < n; ++i) {
        RectTransform* child = children_[index(i)];
        const ChildSize& cs = sizes[index(i)];
        float min = cs.min, pref = cs.preferred, flex = cs.flexible;
        float s = useScale ? ScaleAt(child, axis) : 1.0f;
        float childSize = Mathf::LerpUnclamped(min, pref, minMaxLerp) + flex * flexMultiplier;
        if (control) {
            SetChildAlongAxis(child, axis, pos, childSize, s);
        } else {
            float offsetInCell = (childSize - At(child->sizeDelta, axis)) * align;
            SetChildAlongAxisKeepSize(child, axis, pos + offsetInCell, s);
        }
        // Advances by the scaled extent, matching the scaled totals, while the size written to the
        // child stays unscaled.
        pos += childSize * s + spacing;
    }
}

void HorizontalLayoutGroup::Declare(TypeBuilder<HorizontalLayoutGroup>& t) { t.Module("Engine"); }
void HorizontalLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    CalcAlongAxis(0, false);
}
void HorizontalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, false); }
void HorizontalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, false); }
void HorizontalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, false); }

void VerticalLayoutGroup::Declare(TypeBuilder<VerticalLayoutGroup>& t) { t.Module("Engine"); }
void VerticalLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    // Passing true makes axis 0 the cross axis here, so the width comes from the widest child and
    // the height from the sum.
    CalcAlongAxis(0, true);
}
void VerticalLayoutGroup::CalculateLayoutInputVertical() { CalcAlongAxis(1, true); }
void VerticalLayoutGroup::SetLayoutHorizontal() { SetChildrenAlongAxis(0, true); }
void VerticalLayoutGroup::SetLayoutVertical() { SetChildrenAlongAxis(1, true); }

// --- Grid.

void GridLayoutGroup::Declare(TypeBuilder<GridLayoutGroup>& t) {
    t.Module("Engine")
        .Field("startCorner", &GridLayoutGroup::startCorner)
        .Field("startAxis", &GridLayoutGroup::startAxis)
        .Field("cellSize", &GridLayoutGroup::cellSize)
        .Field("spacing", &GridLayoutGroup::spacing)
        .Field("constraint", &GridLayoutGroup::constraint)
        .Field("constraintCount", &GridLayoutGroup::constraintCount)
        .Enum<Corner>("Corner", {{"UpperLeft", Corner::UpperLeft}, {"UpperRight", Corner::UpperRight},
                                 {"LowerLeft", Corner::LowerLeft}, {"LowerRight", Corner::LowerRight}})
        .Enum<Axis>("Axis", {{"Horizontal", Axis::Horizontal}, {"Vertical", Axis::Vertical}})
        .Enum<Constraint>("Constraint", {{"Flexible", Constraint::Flexible},
                                         {"FixedColumnCount", Constraint::FixedColumnCount},
                                         {"FixedRowCount", Constraint::FixedRowCount}});
}

void GridLayoutGroup::CalculateLayoutInputHorizontal() {
    LayoutGroup::CalculateLayoutInputHorizontal();
    int count = static_cast<int>(children_.size());
    int minColumns = 1, preferredColumns = 1;
    // A count below 1 is treated as 1, which keeps the divisions by k valid.
    int k = std::max(1, constraintCount);
    if (constraint == Constraint::FixedColumnCount) {
        minColumns = preferredColumns = k;
    } else if (constraint == Constraint::FixedRowCount) {
        // Rounds up to whole columns; the small subtraction stops float error from adding a column
        // when the division is exact. Seven children in 3 rows need 3 columns, six need 2.
        minColumns = preferredColumns = static_cast<int>(std::ceil(count / static_cast<float>(k) - 0.001f));
    } else {
        minColumns = 1;
        // Prefers a roughly square block: seven children give the square root 2.65, so 3 columns.
        preferredColumns = static_cast<int>(std::ceil(std::sqrt(static_cast<float>(count))));
    }
    float pad = static_cast<float>(padding.horizontal());
    // Each column brings a gap and the last gap is taken off. Three columns of 100 with spacing 10
    // and padding 20 need 20 + 330 - 10 = 340. The flexible size of -1 means no opinion.
    SetLayoutInputForAxis(pad + (cellSize.x + spacing.x) * minColumns - spacing.x,
                          pad + (cellSize.x + spacing.x) * preferredColumns - spacing.x, -1, 0);
}

void GridLayoutGroup::CalculateLayoutInputVertical() {
    int count = static_cast<int>(children_.size());
    int k = std::max(1, constraintCount);
    int minRows = 1;
    if (constraint == Constraint::FixedColumnCount) {
        minRows = static_cast<int>(std::ceil(count / static_cast<float>(k) - 0.001f));
    } else if (constraint == Constraint::FixedRowCount) {
        minRows = k;
    } else {
        // The row count depends on the rectangle's current width, so the width must be settled
        // before this runs. At width 340, padding 20, cells of 100 and spacing 10, (340 - 20 + 10)
        // / 110 gives 3 columns, and seven children need 3 rows. The added 0.001 keeps an exact
        // fit from rounding down.
        float width = rect() ? rect()->rect().width : 0.0f;
        int cellsX = std::max(1, static_cast<int>(std::floor((width - padding.horizontal() + spacing.x + 0.001f) /
                                                             (cellSize.x + spacing.x))));
        minRows = static_cast<int>(std::ceil(count / static_cast<float>(cellsX)));
    }
    float space = padding.vertical() + (cellSize.y + spacing.y) * minRows - spacing.y;
    // Minimum and preferred height are the same, since the number of rows is already decided.
    SetLayoutInputForAxis(space, space, -1, 1);
}

void GridLayoutGroup::SetLayoutHorizontal() { SetCellsAlongAxis(0); }
void GridLayoutGroup::SetLayoutVertical() { SetCellsAlongAxis(1); }

// The horizontal step only sets anchors and sizes; the vertical step then positions children on
// both axes, because the cell counts may need both the width and the height.
void GridLayoutGroup::SetCellsAlongAxis(int axis) {
    int count = static_cast<int>(children_.size());
    if (axis == 0) {
        // Sizes first; positions once both axes are known.
        for (RectTransform* c : children_) {
            c->anchorMin = {0, 1};
            c->anchorMax = {0, 1};
            c->sizeDelta = cellSize;
            c->SyncThisOnly();
        }
        return;
    }
    RectTransform* r = rect();
    if (!r || count == 0) return;
    Vector2 size = r->rect().size();
    int k = std::max(1, constraintCount);
    int cellsX = 1, cellsY = 1;
    auto fit = [&](float avail, float cell, float gap, float pad) {
        // A cell and gap that add up to nothing or less would break the division, so the fit
        // counts as unlimited and is limited to the child count below.
        if (cell + gap <= 0) return std::numeric_limits<int>::max();
        return std::max(1, static_cast<int>(std::floor((avail - pad + gap + 0.001f) / (cell + gap))));
    };
    if (constraint == Constraint::FixedColumnCount) {
        cellsX = k;
        // Integer division rounded up: seven children in 3 columns take 7 / 3 = 2 rows plus one
        // for the remainder. If they all fit in one row, cellsY stays 1.
        if (count > cellsX) cellsY = count / cellsX + (count % cellsX > 0 ? 1 : 0);
    } else if (constraint == Constraint::FixedRowCount) {
        cellsY = k;
        if (count > cellsY) cellsX = count / cellsY + (count % cellsY > 0 ? 1 : 0);
    } else {
        cellsX = fit(size.x, cellSize.x, spacing.x, static_cast<float>(padding.horizontal()));
        cellsY = fit(size.y, cellSize.y, spacing.y, static_cast<float>(padding.vertical()));
    }
    // The corner value packs two choices: the remainder says right, the quotient says lower.
    // LowerLeft is 2, so cornerX is 0 and cornerY is 1.
    int cornerX = static_cast<int>(startCorner) % 2;
    int cornerY = static_cast<int>(startCorner) / 2;
    int perMain, actualX, actualY;
    if (startAxis == Axis::Horizontal) {
        perMain = cellsX;
        // Counts only the cells in use, so alignment centres the occupied block: two children in a
        // grid with room for five columns are aligned as two columns. The other axis is limited to
        // the lines needed at perMain cells each.
        actualX = std::clamp(cellsX, 1, count);
        actualY = std::clamp(cellsY, 1, static_cast<int>(std::ceil(count / static_cast<float>(perMain))));
    } else {
        perMain = cellsY;
        actualY = std::clamp(cellsY, 1, count);
        actualX = std::clamp(cellsX, 1, static_cast<int>(std::ceil(count / static_cast<float>(perMain))));
    }
    Vector2 required{actualX * cellSize.x + (actualX - 1) * spacing.x, actualY * cellSize.y + (actualY - 1) * spacing.y};
    Vector2 start{StartOffset(0, required.x), StartOffset(1, required.y)};
    for (int i = 0; i < count; ++i) {
        int px, py;
        if (startAxis == Axis::Horizontal) {
            // Fills along the start axis first and then moves on to the next line: with perMain 3,
            // child 4 lands in column 1 of row 1.
            px = i % perMain;
            py = i / perMain;
        } else {
            px = i / perMain;
            py = i % perMain;
        }
        // Mirrors within the used cells, not within all that would fit, so the first child stays
        // inside the aligned block. With 3 columns in use, column 0 becomes 2.
        if (cornerX == 1) px = actualX - 1 - px;
        if (cornerY == 1) py = actualY - 1 - py;
        RectTransform* c = children_[static_cast<size_t>(i)];
        SetChildAlongAxis(c, 0, start.x + (cellSize.x + spacing.x) * px, cellSize.x);
        SetChildAlongAxis(c, 1, start.y + (cellSize.y + spacing.y) * py, cellSize.y);
    }
}

}  // namespace mv
