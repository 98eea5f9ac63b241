// Pointer hits through drawing order, sorting orders, canvas groups, masks and
// raycast filters.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Mask.h"

namespace mv::test {
namespace {

class Refuser : public Component, public ICanvasRaycastFilter {
public:
    bool refuse = true;
    bool IsRaycastLocationValid(Vector2) override { return !refuse; }
};

class HitTestTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        MakeEventSystem();
        canvas = MakeCanvas();
        root = canvas->gameObject();
    }
    Canvas* canvas = nullptr;
    GameObject* root = nullptr;
};

TEST_F(HitTestTest, LaterSiblingsAndChildrenAreOnTop) {
    Box(root, "back", {0, 0}, {200, 200});
    BoxGraphic* front = Box(root, "front", {50, 0}, {200, 200});
    Box(front->gameObject(), "child", {0, 0}, {20, 20});
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "front");   // both cover it: the later one wins
    EXPECT_EQ(HitAt(320, 300)->name(), "back");    // only the back one
    EXPECT_EQ(HitAt(450, 300)->name(), "child");   // the child draws over its parent
    EXPECT_EQ(HitAt(10, 10), nullptr);
}

TEST_F(HitTestTest, GraphicsThatTakeNoHitsAndBlockingGroupsLetThemThrough) {
    Box(root, "back", {0, 0}, {200, 200});
    BoxGraphic* front = Box(root, "front", {0, 0}, {200, 200});
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "front");
    front->raycastTarget = false;
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "back");

    front->raycastTarget = true;
    auto* group = front->gameObject()->AddComponent<CanvasGroup>();
    group->blocksRaycasts = false;
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "back");
    // A group below that ignores its parents takes hits again.
    BoxGraphic* inner = Box(front->gameObject(), "inner", {0, 0}, {50, 50});
    inner->gameObject()->AddComponent<CanvasGroup>()->ignoreParentGroups = true;
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "inner");
}

TEST_F(HitTestTest, MasksClipHitsToTheirRectangle) {
    for (bool stencil : {false, true}) {
        RectTransform* view = Rect(root, stencil ? "stencilView" : "rectView", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {100, 100});
        if (stencil) {
            view->gameObject()->AddComponent<BoxGraphic>()->raycastTarget = false;
            view->gameObject()->AddComponent<Mask>();
        } else {
            view->gameObject()->AddComponent<RectMask2D>();
        }
        // Content reaching out of the view on the right.
        Box(view->gameObject(), "content", {100, 0}, {300, 50});
        UIModule::RunLayout();
        EXPECT_EQ(HitAt(420, 300)->name(), "content") << stencil;  // inside the view
        EXPECT_EQ(HitAt(500, 300), nullptr) << stencil;            // outside: clipped
        const auto& entries = canvas->entries();
        ASSERT_FALSE(entries.empty());
        EXPECT_EQ(entries.back().stencilDepth, stencil ? 1 : 0);
        EXPECT_TRUE(entries.back().clipped);
        Object::DestroyImmediate(view->gameObject());
    }
}

TEST_F(HitTestTest, CanvasesSortByOrderThenDrawOrder) {
    Box(root, "low", {0, 0}, {100, 100});
    Canvas* high = MakeCanvas("High", 5);
    Box(high->gameObject(), "high", {0, 0}, {100, 100});
    Canvas* same = MakeCanvas("Same", 0);
    Box(same->gameObject(), "same", {0, 0}, {100, 100});
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "high");
    high->sortingOrder = -1;
    UIModule::RunLayout();
    // Two canvases at order 0: the one drawn later is on top.
    EXPECT_EQ(HitAt(400, 300)->name(), "same");

    // A nested canvas that overrides sorting and has its own raycaster.
    GameObject* nested = Rect(root, "nested", {0, 0}, {1, 1}, {.5f, .5f}, {}, {})->gameObject();
    auto* nc = nested->AddComponent<Canvas>();
    nc->overrideSorting = true;
    nc->sortingOrder = 9;
    nested->AddComponent<GraphicRaycaster>();
    Box(nested, "nestedBox", {0, 0}, {100, 100});
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "nestedBox");
}

TEST_F(HitTestTest, AFilterRefusesHitsOnItsObjectAndBelow) {
    Box(root, "below", {0, 0}, {200, 200});
    BoxGraphic* top = Box(root, "top", {0, 0}, {200, 200});
    BoxGraphic* child = Box(top->gameObject(), "child", {60, 0}, {40, 40});
    auto* f = top->gameObject()->AddComponent<Refuser>();
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 300)->name(), "below");
    EXPECT_EQ(HitAt(460, 300)->name(), "below");  // the child is refused too
    f->refuse = false;
    EXPECT_EQ(HitAt(460, 300), child->gameObject());
}

TEST_F(HitTestTest, RotatedGraphicsHitByTheirQuad) {
    BoxGraphic* g = Box(root, "diamond", {0, 0}, {100, 100});
    g->transform()->set_localRotation(Quaternion::Euler(0, 0, 45));
    UIModule::RunLayout();
    EXPECT_EQ(HitAt(400, 365), g->gameObject());  // near the top tip (70.7 up)
    EXPECT_EQ(HitAt(445, 345), nullptr);          // inside the bounds, outside the quad
}

TEST_F(HitTestTest, AGraphicGoneSinceTheLayoutIsNotHit) {
    BoxGraphic* g = Box(root, "gone", {0, 0}, {100, 100});
    UIModule::RunLayout();
    Object::DestroyImmediate(g->gameObject());
    EXPECT_EQ(HitAt(400, 300), nullptr);
}

}  // namespace
}  // namespace mv::test
