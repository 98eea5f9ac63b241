// Rectangles against hand-computed ones: anchors, pivots, stretching, canvases
// and their scaling.
#include <gtest/gtest.h>

#include <cmath>

#include "UIFixture.h"
#include "engine/ui/CanvasScaler.h"

namespace mv::test {
namespace {

// Only x and y are compared. A wrong z passes here, so a test that cares about depth has to check
// it separately.
void ExpectNear(Vector3 a, Vector3 b, const std::string& what) {
    EXPECT_NEAR(a.x, b.x, 1e-3f) << what;
    EXPECT_NEAR(a.y, b.y, 1e-3f) << what;
}

class RectLayoutTest : public UITest {};

// One row of the layout table: the inputs for a child rectangle and the results worked out by
// hand. The local rectangle is measured from the pivot, so its x and y are minus pivot times size;
// a 100x50 box with a centred pivot starts at -50, -25.
struct RectCase {
    const char* name;
    Vector2 amin, amax, pivot, pos, size;
    Rect rect;            // local
    Vector3 local;        // Transform local position
    Vector3 bottomLeft, topRight;  // world corners
};

// Parent: 400x300, pivot at its centre, at the world origin.
const RectCase kCases[] = {
    {"fixed centre", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {10, 20}, {100, 50}, {-50, -25, 100, 50}, {10, 20, 0}, {-40, -5, 0}, {60, 45, 0}},
    {"stretched with margins", {0, 0}, {1, 1}, {.5f, .5f}, {0, 0}, {-20, -10}, {-190, -145, 380, 290}, {0, 0, 0}, {-190, -145, 0}, {190, 145, 0}},
    {"top-left corner", {0, 1}, {0, 1}, {0, 1}, {5, -5}, {50, 40}, {0, -40, 50, 40}, {-195, 145, 0}, {-195, 105, 0}, {-145, 145, 0}},
    {"top band", {0, 1}, {1, 1}, {.5f, 1}, {0, 0}, {0, 60}, {-200, -60, 400, 60}, {0, 150, 0}, {-200, 90, 0}, {200, 150, 0}},
    {"bottom-right pivot", {1, 0}, {1, 0}, {1, 0}, {-10, 10}, {80, 20}, {-80, 0, 80, 20}, {190, -140, 0}, {110, -140, 0}, {190, -120, 0}},
    {"stretched, offset pivot", {0, 0}, {1, 0}, {0, 0}, {20, 0}, {-40, 30}, {0, 0, 360, 30}, {-180, -150, 0}, {-180, -150, 0}, {180, -120, 0}},
};

// Each child size is the anchor span times the parent size plus sizeDelta. In the "stretched,
// offset pivot" row the anchors span the full width, so 400 - 40 gives 360, and the pivot lands at
// -200 + 20 = -180 on the parent's bottom edge.
TEST_F(RectLayoutTest, AnchorsPivotsAndStretchingAsATable) {
    GameObject* parentGo = GameObject::Create("Parent");
    auto* parent = parentGo->AddComponent<RectTransform>();
    parent->sizeDelta = {400, 300};
    for (const RectCase& c : kCases) {
        RectTransform* r = Rect(parentGo, c.name, c.amin, c.amax, c.pivot, c.pos, c.size);
        // This comparison is exact, unlike the position checks, so new rows need sizes and pivots
        // whose products floats can hold exactly.
        EXPECT_EQ(r->rect(), c.rect) << c.name;
        ExpectNear(r->transform()->localPosition(), c.local, c.name);
        // Index 0 is the bottom-left corner, 1 the top-left and 2 the top-right.
        auto w = r->GetWorldCorners();
        ExpectNear(w[0], c.bottomLeft, std::string(c.name) + " bottom-left");
        ExpectNear(w[2], c.topRight, std::string(c.name) + " top-right");
    }
}

// The child is left untouched after the parent is resized. Its rectangle is already right when
// asked for, while its transform position is checked after a layout pass.
TEST_F(RectLayoutTest, ChildrenFollowAParentThatChangesSize) {
    GameObject* parentGo = GameObject::Create("Parent");
    auto* parent = parentGo->AddComponent<RectTransform>();
    parent->sizeDelta = {400, 300};
    RectTransform* band = Rect(parentGo, "band", {0, 1}, {1, 1}, {.5f, 1}, {0, 0}, {0, 60});
    parent->sizeDelta = {600, 200};  // a plain field write, no setter
    // The type is written mv::Rect because plain Rect inside a fixture test names the helper
    // function that builds rectangles.
    EXPECT_EQ(band->rect(), (mv::Rect{-300, -60, 600, 60}));
    UIModule::RunLayout();
    // The band hangs by its top pivot from the parent's top edge, which is now half of 200 above
    // the centre.
    ExpectNear(band->transform()->localPosition(), {0, 100, 0}, "band follows");
}

TEST_F(RectLayoutTest, EdgeInsetsSizesAndOffsets) {
    GameObject* parentGo = GameObject::Create("Parent");
    parentGo->AddComponent<RectTransform>()->sizeDelta = {400, 300};
    RectTransform* r = Rect(parentGo, "r", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {100, 100});

    // Insetting from an edge moves both anchors of that axis onto the edge and leaves the other
    // axis alone, which is why the left inset further down can be applied to the same rectangle.
    r->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Top, 10, 50);
    EXPECT_EQ(r->anchorMin.y, 1);
    EXPECT_EQ(r->anchorMax.y, 1);
    EXPECT_FLOAT_EQ(r->anchoredPosition.y, -35);  // -10 - 50 * (1 - 0.5)
    auto w = r->GetWorldCorners();
    EXPECT_NEAR(w[1].y, 140, 1e-3f);  // top edge 10 below the parent's (150)

    // The parent's left edge is at -200, so an inset of 20 starts the box at -180 and a width of
    // 80 ends it at -100.
    r->SetInsetAndSizeFromParentEdge(RectTransform::Edge::Left, 20, 80);
    w = r->GetWorldCorners();
    EXPECT_NEAR(w[0].x, -180, 1e-3f);
    EXPECT_NEAR(w[2].x, -100, 1e-3f);

    RectTransform* s = Rect(parentGo, "s", {0, 0}, {1, 1}, {.5f, .5f}, {}, {});
    // The anchors stay stretched, so the wanted width has to come out of sizeDelta: 100 - 400 =
    // -300.
    s->SetSizeWithCurrentAnchors(RectTransform::Axis::Horizontal, 100);
    EXPECT_FLOAT_EQ(s->sizeDelta.x, -300);
    EXPECT_FLOAT_EQ(s->rect().width, 100);

    // Offsets run from each anchor to the matching corner. Setting one must leave the other in
    // place: the size becomes 400 - 10 - 30 by 300 - 20 - 40, and the minimum still reads 10, 20
    // after the maximum is written.
    s->set_offsetMin({10, 20});
    s->set_offsetMax({-30, -40});
    EXPECT_EQ(s->rect().size(), (Vector2{360, 240}));
    EXPECT_EQ(s->offsetMin(), (Vector2{10, 20}));
    EXPECT_EQ(s->offsetMax(), (Vector2{-30, -40}));
}

TEST_F(RectLayoutTest, MovingTheTransformMovesTheAnchoredPosition) {
    GameObject* parentGo = GameObject::Create("Parent");
    parentGo->AddComponent<RectTransform>()->sizeDelta = {400, 300};
    RectTransform* r = Rect(parentGo, "r", {0, 0}, {0, 0}, {.5f, .5f}, {50, 50}, {20, 20});
    Vector3 p = r->transform()->localPosition();
    // The change is made relative to the current local position because that is measured from the
    // parent's pivot, not from the anchor. The same step of 7, -3 must then appear in
    // anchoredPosition.
    r->transform()->set_localPosition({p.x + 7, p.y - 3, 4});
    // Sync carries the moved transform back into anchoredPosition, 50 + 7 and 50 - 3, and must not
    // flatten the z that was set.
    r->Sync();
    EXPECT_EQ(r->anchoredPosition, (Vector2{57, 47}));
    EXPECT_FLOAT_EQ(r->transform()->localPosition().z, 4);
}

TEST_F(RectLayoutTest, OverlayCanvasCoversTheScreenAndNestedCanvasesFollowIt) {
    Canvas* canvas = MakeCanvas();
    RectTransform* full = Rect(canvas->gameObject(), "full", {0, 0}, {1, 1}, {.5f, .5f}, {}, {});
    GameObject* nestedGo = full->gameObject();
    // The nested canvas shares its object with the stretched rectangle. It must keep that
    // rectangle's layout and not act as a root, even with its own sorting.
    nestedGo->AddComponent<Canvas>()->overrideSorting = true;
    RectTransform* corner = Rect(nestedGo, "corner", {1, 1}, {1, 1}, {1, 1}, {}, {100, 50});
    UIModule::RunLayout();
    EXPECT_EQ(RectTransform::Of(canvas->gameObject())->rect().size(), (Vector2{800, 600}));
    auto w = full->GetWorldCorners();
    ExpectNear(w[0], {0, 0, 0}, "canvas bottom-left is the screen's");
    ExpectNear(w[2], {800, 600, 0}, "canvas top-right is the screen's");
    auto c = corner->GetWorldCorners();
    // World units are screen pixels here: a 100x50 box pinned by its top-right corner to 800, 600
    // starts at 700, 550.
    ExpectNear(c[0], {700, 550, 0}, "nested corner");
    EXPECT_TRUE(canvas->isRootCanvas());
    EXPECT_FALSE(nestedGo->GetComponent<Canvas>()->isRootCanvas());
    EXPECT_EQ(nestedGo->GetComponent<Canvas>()->rootCanvas(), canvas);
}

struct ScalerCase {
    const char* name;
    CanvasScaler::ScaleMode mode;
    CanvasScaler::ScreenMatchMode match;
    // Weight between the two ratios: 0 follows the width and 1 the height.
    float matchValue;
    int w, h;
    float scale;
};

// The ratios are screen over reference, for example 2001 / 1334 = 1.5 and 750 / 750 = 1. Expand
// takes the smaller and Shrink the larger. Half way between 1 and 2 is the square root of 2, not
// 1.5, because the blend is geometric.
TEST_F(RectLayoutTest, ScalerModesAsATable) {
    const ScalerCase cases[] = {
        {"constant", CanvasScaler::ScaleMode::ConstantPixelSize, {}, 0, 800, 600, 1.5f},
        {"width, double size", CanvasScaler::ScaleMode::ScaleWithScreenSize, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0, 2668, 1500, 2},
        {"height", CanvasScaler::ScaleMode::ScaleWithScreenSize, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 1, 1334, 1500, 2},
        {"half way", CanvasScaler::ScaleMode::ScaleWithScreenSize, CanvasScaler::ScreenMatchMode::MatchWidthOrHeight, 0.5f, 1334, 1500, std::sqrt(2.0f)},
        {"expand", CanvasScaler::ScaleMode::ScaleWithScreenSize, CanvasScaler::ScreenMatchMode::Expand, 0, 2001, 750, 1},
        {"shrink", CanvasScaler::ScaleMode::ScaleWithScreenSize, CanvasScaler::ScreenMatchMode::Shrink, 0, 2001, 750, 1.5f},
    };
    Canvas* canvas = MakeCanvas();
    auto* scaler = canvas->gameObject()->AddComponent<CanvasScaler>();
    scaler->scaleFactor = 1.5f;
    scaler->referenceResolution = {1334, 750};
    for (const ScalerCase& c : cases) {
        scaler->uiScaleMode = c.mode;
        scaler->screenMatchMode = c.match;
        scaler->matchWidthOrHeight = c.matchValue;
        // One canvas serves all rows, so each pass also checks that layout picks up a changed
        // screen and mode. The fixture restores the screen size afterwards.
        Screen::width = c.w;
        Screen::height = c.h;
        UIModule::RunLayout();
        EXPECT_NEAR(canvas->scaleFactor(), c.scale, 1e-4f) << c.name;
        Vector2 size = RectTransform::Of(canvas->gameObject())->rect().size();
        // The canvas measures itself in its own units, so size times scale gives the screen back:
        // at scale 1.5 an 800x600 screen is about 533.3x400 units.
        EXPECT_NEAR(size.x, c.w / c.scale, 1e-2f) << c.name;
        EXPECT_NEAR(size.y, c.h / c.scale, 1e-2f) << c.name;
        EXPECT_NEAR(canvas->transform()->localScale().x, c.scale, 1e-4f) << c.name;
    }
}

TEST_F(RectLayoutTest, ScaledCanvasPutsChildrenInScreenPixels) {
    Screen::width = 2668;
    Screen::height = 1500;
    Canvas* canvas = MakeCanvas();
    auto* scaler = canvas->gameObject()->AddComponent<CanvasScaler>();
    scaler->uiScaleMode = CanvasScaler::ScaleMode::ScaleWithScreenSize;
    scaler->referenceResolution = {1334, 750};
    RectTransform* box = Rect(canvas->gameObject(), "box", {0, 0}, {0, 0}, {0, 0}, {100, 50}, {200, 100});
    UIModule::RunLayout();
    // Both ratios are 2, so the box from 100, 50 to 300, 150 in canvas units covers twice those
    // numbers on the screen.
    auto w = box->GetWorldCorners();
    ExpectNear(w[0], {200, 100, 0}, "scaled bottom-left");
    ExpectNear(w[2], {600, 300, 0}, "scaled top-right");
}

}  // namespace
}  // namespace mv::test
