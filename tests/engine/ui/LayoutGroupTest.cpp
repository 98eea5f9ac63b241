// Layout groups and size fitters against hand-computed sizes and positions.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "engine/ui/layout/ContentSizeFitter.h"
#include "engine/ui/layout/LayoutElement.h"
#include "engine/ui/layout/LayoutGroup.h"
#include "engine/ui/layout/LayoutRebuilder.h"

namespace mv::test {
namespace {

// Builds small trees of rectangles under an 800 by 600 root, lays them out and compares sizes and
// positions with sums done by hand. Child makes an element that states its preferred and flexible
// size; the groups read these to size and place it, while a fitter resizes the container itself.
// Settings changed on a component show only after the next rebuild, forced through LayoutRebuilder
// or run by Frame. Placed children are measured from the parent's top left to their own centre,
// with y negative going down.
class LayoutGroupTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        root = GameObject::Create("Root");
        root->AddComponent<RectTransform>()->sizeDelta = {800, 600};
    }
    // A value of -1 leaves that size unset. The starting size of 10 by 10 matches no expected
    // result, so a child the layout skipped would be noticed.
    RectTransform* Child(RectTransform* parent, const std::string& name, float prefW, float prefH, float flexW = -1) {
        RectTransform* r = Rect(parent->gameObject(), name, {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {10, 10});
        auto* e = r->gameObject()->AddComponent<LayoutElement>();
        e->m_PreferredWidth = prefW;
        e->m_PreferredHeight = prefH;
        e->m_FlexibleWidth = flexW;
        return r;
    }
    GameObject* root = nullptr;
};

TEST_F(LayoutGroupTest, VerticalListWithPaddingSpacingAndAFitter) {
    RectTransform* list = Rect(root, "list", {.5f, 1}, {.5f, 1}, {.5f, 1}, {}, {300, 10});
    auto* g = list->gameObject()->AddComponent<VerticalLayoutGroup>();
    // The order is left, right, top, bottom: 300 less 10 on each side leaves 280 across.
    g->padding = {10, 10, 5, 5};
    g->spacing = 4;
    // Without this the children would be stretched to share spare height instead of keeping their
    // preferred one.
    g->childForceExpandHeight = false;
    list->gameObject()->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    RectTransform* a = Child(list, "a", -1, 30);
    RectTransform* b = Child(list, "b", -1, 40);
    RectTransform* c = Child(list, "c", -1, 50);
    LayoutRebuilder::ForceRebuildLayoutImmediate(a);  // any rect of the chain reaches the root

    EXPECT_FLOAT_EQ(list->rect().height, 138);  // 5 + 30 + 4 + 40 + 4 + 50 + 5
    EXPECT_FLOAT_EQ(g->preferredHeight(), 138);
    for (RectTransform* r : {a, b, c}) {
        EXPECT_FLOAT_EQ(r->rect().width, 280) << r->gameObject()->name();  // expanded across, inside the padding
        // The left padding of 10 plus half of 280.
        EXPECT_FLOAT_EQ(r->anchoredPosition.x, 150) << r->gameObject()->name();
        // The group moves the anchors to the parent's top left corner; Child had set them to the
        // centre.
        EXPECT_EQ(r->anchorMin, (Vector2{0, 1}));
    }
    // Each y is the top edge plus half the height: 5 + 15 = 20, then 5 + 30 + 4 + 20 = 59, then 5
    // + 30 + 4 + 40 + 4 + 25 = 108.
    EXPECT_FLOAT_EQ(a->anchoredPosition.y, -20);
    EXPECT_FLOAT_EQ(b->anchoredPosition.y, -59);
    EXPECT_FLOAT_EQ(c->anchoredPosition.y, -108);
    EXPECT_FLOAT_EQ(c->rect().height, 50);

    // An inactive child and an ignored one are left out.
    b->gameObject()->SetActive(false);
    c->gameObject()->GetComponent<LayoutElement>()->m_IgnoreLayout = true;
    LayoutRebuilder::ForceRebuildLayoutImmediate(list);
    // The children left out take their spacing with them, or the height would be 44 or 48.
    EXPECT_FLOAT_EQ(list->rect().height, 40);  // 5 + 30 + 5
}

TEST_F(LayoutGroupTest, AlignmentPlacesABlockWithRoomToSpare) {
    RectTransform* box = Rect(root, "box", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {200, 200});
    auto* g = box->gameObject()->AddComponent<VerticalLayoutGroup>();
    // With both expansions off the children keep their own size, which leaves the spare room that
    // the alignment shares out.
    g->childForceExpandHeight = false;
    g->childForceExpandWidth = false;
    g->childAlignment = TextAnchor::MiddleCenter;
    RectTransform* a = Child(box, "a", 50, 30);
    Child(box, "b", 50, 40);
    LayoutRebuilder::ForceRebuildLayoutImmediate(box);
    // The top edge at 65 plus half of the child's 30 gives 80.
    EXPECT_FLOAT_EQ(a->anchoredPosition.y, -80);  // block of 70 centred in 200: starts 65 down
    EXPECT_FLOAT_EQ(a->anchoredPosition.x, 100);  // 50 wide, centred: 75 + 25
}

TEST_F(LayoutGroupTest, HorizontalRowSharesSpareRoomByFlexibleSize) {
    RectTransform* row = Rect(root, "row", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {400, 100});
    auto* g = row->gameObject()->AddComponent<HorizontalLayoutGroup>();
    g->childForceExpandWidth = false;
    g->childForceExpandHeight = false;
    RectTransform* a = Child(row, "a", 100, -1, 1);
    RectTransform* b = Child(row, "b", 50, -1, 3);
    // No flexible width is given, so this child counts as 0 and gets none of the spare room.
    RectTransform* c = Child(row, "c", 50, -1);
    LayoutRebuilder::ForceRebuildLayoutImmediate(row);
    EXPECT_FLOAT_EQ(a->rect().width, 150);  // 200 spare, 4 flexible: 50 each
    // Its preferred 50 plus three shares of 50.
    EXPECT_FLOAT_EQ(b->rect().width, 200);
    EXPECT_FLOAT_EQ(c->rect().width, 50);
    // The centres follow from the widths 150, 200 and 50: 75, then 150 + 100 = 250, then 350 + 25
    // = 375.
    EXPECT_FLOAT_EQ(a->anchoredPosition.x, 75);
    EXPECT_FLOAT_EQ(b->anchoredPosition.x, 250);
    EXPECT_FLOAT_EQ(c->anchoredPosition.x, 375);
    EXPECT_FLOAT_EQ(a->rect().height, 0);  // no height asked, none forced
    g->childForceExpandHeight = true;
    LayoutRebuilder::ForceRebuildLayoutImmediate(row);
    // Forcing expansion gives the child the full height of the row, though it asked for none.
    EXPECT_FLOAT_EQ(a->rect().height, 100);
    g->reverseArrangement = true;
    LayoutRebuilder::ForceRebuildLayoutImmediate(row);
    // Reversed, c comes first with its width of 50 unchanged, so its centre is at 25.
    EXPECT_FLOAT_EQ(c->anchoredPosition.x, 25);
}

TEST_F(LayoutGroupTest, GridWithFixedColumns) {
    RectTransform* grid = Rect(root, "grid", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {400, 300});
    auto* g = grid->gameObject()->AddComponent<GridLayoutGroup>();
    g->constraint = GridLayoutGroup::Constraint::FixedColumnCount;
    g->constraintCount = 3;
    g->cellSize = {100, 50};
    g->spacing = {10, 5};
    g->padding = {5, 0, 5, 0};
    std::vector<RectTransform*> cells;
    // Seven cells in three columns fill two rows and start a third. Their own size of 1 by 1 is
    // replaced by the cell size.
    for (int i = 0; i < 7; ++i) cells.push_back(Rect(grid->gameObject(), "c" + std::to_string(i), {}, {}, {.5f, .5f}, {}, {1, 1}));
    LayoutRebuilder::ForceRebuildLayoutImmediate(grid);
    // A column step is 100 + 10 and a row step 50 + 5. So x is 5 + 110 + 50 = 165 and y is 5 + 55
    // + 25 = 85 down.
    EXPECT_EQ(cells[4]->anchoredPosition, (Vector2{165, -85}));  // column 1, row 1
    // Index 6 starts the third row: x is 5 + 50 = 55 and y is 5 + 110 + 25 = 140 down.
    EXPECT_EQ(cells[6]->anchoredPosition, (Vector2{55, -140}));  // column 0, row 2
    EXPECT_EQ(cells[0]->rect().size(), (Vector2{100, 50}));
    // Left padding 5, three cells of 100 and two gaps of 10.
    EXPECT_FLOAT_EQ(g->preferredWidth(), 325);
    // Top padding 5, three rows of 50 and two gaps of 5.
    EXPECT_FLOAT_EQ(g->preferredHeight(), 165);
    g->startCorner = GridLayoutGroup::Corner::UpperRight;
    LayoutRebuilder::ForceRebuildLayoutImmediate(grid);
    // Cell 0 now takes column 2: 5 + 220 + 50 = 275.
    EXPECT_EQ(cells[0]->anchoredPosition, (Vector2{275, -30}));  // the rightmost column first
}

TEST_F(LayoutGroupTest, TheLayoutPhaseRebuildsWithoutBeingAsked) {
    RectTransform* list = Rect(root, "list", {.5f, 1}, {.5f, 1}, {.5f, 1}, {}, {300, 10});
    auto* g = list->gameObject()->AddComponent<VerticalLayoutGroup>();
    g->childForceExpandHeight = false;
    list->gameObject()->AddComponent<ContentSizeFitter>()->verticalFit = ContentSizeFitter::FitMode::PreferredSize;
    Child(list, "a", -1, 30);
    // No rebuild is requested here; the frame's own layout phase has to notice the new list.
    Frame();
    EXPECT_FLOAT_EQ(list->rect().height, 30);
    // Adding a child to a list already laid out must make it due for layout again, so the next
    // frame grows it from 30 to 30 + 20.
    Child(list, "b", -1, 20);
    Frame();
    EXPECT_FLOAT_EQ(list->rect().height, 50);
}

}  // namespace
}  // namespace mv::test
