// Widgets driven through the event system and stepped on fixed times.
#include <gtest/gtest.h>

#include <cmath>

#include "UIFixture.h"
#include "engine/core/Time.h"
#include "engine/ui/Button.h"
#include "engine/ui/CanvasGroup.h"
#include "engine/ui/Image.h"
#include "engine/ui/ScrollRect.h"
#include "engine/ui/Slider.h"
#include "engine/ui/Toggle.h"

namespace mv::test {
namespace {

class WidgetTest : public UITest {
protected:
    // The canvas has to exist before MakeButton or MakeScroll is called, as both build under it.
    void SetUp() override {
        UITest::SetUp();
        es = MakeEventSystem();
        canvas = MakeCanvas();
    }
    // The position is relative to the canvas centre, so a button at zero lies around screen point
    // 400, 300 and spans 350 to 450 by 280 to 320. The Image gives it something to hit and tint.
    Button* MakeButton(Vector2 pos) {
        RectTransform* r = Rect(canvas->gameObject(), "Button", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, pos, {100, 40});
        r->gameObject()->AddComponent<Image>();
        return r->gameObject()->AddComponent<Button>();
    }
    // A 200x200 vertical view at the centre over 200x1000 content hanging from its top.
    ScrollRect* MakeScroll() {
        RectTransform* view = Rect(canvas->gameObject(), "View", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {200, 200});
        view->gameObject()->AddComponent<Image>();
        auto* s = view->gameObject()->AddComponent<ScrollRect>();
        s->horizontal = false;
        // With anchor and pivot at the top, anchoredPosition.y tells how far the list has
        // scrolled: 0 at the top and 1000 - 200 = 800 at the bottom. The normalized position runs
        // the other way, from 1 down to 0.
        RectTransform* content = Rect(view->gameObject(), "Content", {.5f, 1}, {.5f, 1}, {.5f, 1}, {}, {200, 1000});
        s->content = content;
        return s;
    }
    EventSystem* es = nullptr;
    Canvas* canvas = nullptr;
};

TEST_F(WidgetTest, ButtonClicksNotifyOnlyWhenInteractable) {
    Button* b = MakeButton({});
    int clicks = 0;
    b->onClick->AddListener([&] { ++clicks; });
    Frame();
    // Press and release may arrive in the same frame and still make one click.
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerUp, 400, 300);
    Frame();
    EXPECT_EQ(clicks, 1);
    b->set_interactable(false);
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerUp, 400, 300);
    Frame();
    EXPECT_EQ(clicks, 1);
    // The button is enabled again first, so that only the group added next can be what blocks the
    // click.
    b->set_interactable(true);
    b->gameObject()->AddComponent<CanvasGroup>()->interactable = false;
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerUp, 400, 300);
    Frame();
    EXPECT_EQ(clicks, 1);
}

TEST_F(WidgetTest, ColourTintFadesToThePressedColourOnRealTime) {
    Button* b = MakeButton({});
    b->colors.fadeDuration = 0.2f;
    Frame();
    Graphic* g = b->targetGraphic.Get();
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->tint(), b->colors.normalColor);
    Push(InputEventType::PointerDown, 400, 300);
    Time::set_timeScale(0);  // the tint runs on real time
    Frame(0.1);  // pressed this frame: half the fade done by its Layout phase
    Color half = Color::Lerp(b->colors.normalColor, b->colors.pressedColor, 0.5f);
    EXPECT_NEAR(g->tint().r, half.r, 0.02f);
    // Only 0.1 of the fade is left, so this frame overshoots its end and the colour must stop at
    // the pressed one.
    Frame(0.2);
    EXPECT_NEAR(g->tint().r, b->colors.pressedColor.r, 1e-4f);
}

TEST_F(WidgetTest, ToggleGroupKeepsOneOn) {
    auto* group = GameObject::Create("Group")->AddComponent<ToggleGroup>();
    std::vector<Toggle*> ts;
    std::vector<std::string> changes;
    for (int i = 0; i < 3; ++i) {
        RectTransform* r = Rect(canvas->gameObject(), "T" + std::to_string(i), {.5f, .5f}, {.5f, .5f}, {.5f, .5f},
                                {i * 120.0f - 120, 0}, {100, 40});
        r->gameObject()->AddComponent<Image>();
        Toggle* t = r->gameObject()->AddComponent<Toggle>();
        t->set_group(group);
        // The index is captured by value because the loop variable is gone by the time the
        // listener runs, while the list is shared by reference.
        t->onValueChanged->AddListener([&changes, i](bool on) { changes.push_back(std::to_string(i) + (on ? "+" : "-")); });
        ts.push_back(t);
    }
    ts[0]->set_isOn(true);
    // Turning one toggle on turns the previous one off, and that one reports first, hence "0-"
    // before "2+". The refused switch-off further down adds no entry.
    ts[2]->set_isOn(true);
    EXPECT_FALSE(ts[0]->isOn());
    EXPECT_TRUE(ts[2]->isOn());
    ts[2]->set_isOn(false);  // the only one on stays on
    EXPECT_TRUE(ts[2]->isOn());
    EXPECT_EQ(changes, (std::vector<std::string>{"0+", "0-", "2+"}));
    // Once the group allows it, the last toggle can go off too and the group may be left with none
    // on.
    group->allowSwitchOff = true;
    ts[2]->set_isOn(false);
    EXPECT_FALSE(group->AnyTogglesOn());
}

// The track spans screen x 300 to 500, so a pointer at x gives (x - 300) / 200 of the range from 0
// to 10.
TEST_F(WidgetTest, SliderFollowsThePointerAlongItsTrack) {
    RectTransform* track = Rect(canvas->gameObject(), "Slider", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {200, 20});
    track->gameObject()->AddComponent<Image>();
    auto* s = track->gameObject()->AddComponent<Slider>();
    RectTransform* area = Rect(track->gameObject(), "Area", {0, 0}, {1, 1}, {.5f, .5f}, {}, {});
    RectTransform* handle = Rect(area->gameObject(), "Handle", {0, 0}, {0, 1}, {.5f, .5f}, {}, {10, 0});
    RectTransform* fill = Rect(area->gameObject(), "Fill", {0, 0}, {0, 1}, {.5f, .5f}, {}, {});
    s->handleRect = handle;
    s->fillRect = fill;
    s->minValue = 0;
    s->maxValue = 10;
    s->wholeNumbers = true;
    float last = -1;
    s->onValueChanged->AddListener([&](float v) { last = v; });
    Frame();
    Push(InputEventType::PointerDown, 350, 300);  // a quarter along
    Frame();
    EXPECT_FLOAT_EQ(s->value(), 3);  // 2.5 rounds to a whole number
    // No second press is needed, because the pointer is still down from before. 480 is 0.9 along
    // the track, which gives 9.
    Push(InputEventType::PointerMove, 480, 300);
    Frame();
    EXPECT_FLOAT_EQ(last, 9);
    // Fill and handle are placed through their anchors, using the normalized value and not the
    // value itself.
    EXPECT_FLOAT_EQ(fill->anchorMax.x, 0.9f);
    EXPECT_FLOAT_EQ(handle->anchorMin.x, 0.9f);
}

TEST_F(WidgetTest, ScrollInertiaDeceleratesOnFixedSteps) {
    ScrollRect* s = MakeScroll();
    // Without limits no edge can pull the content back, so its movement comes from inertia alone.
    s->movementType = ScrollRect::MovementType::Unrestricted;
    Canvas::ForceUpdateCanvases();
    s->set_velocity({0, 500});
    // Step is called directly to fix the time step. The velocity decays before it moves the
    // content: 500 falls to about 409.3, and a tenth of that, about 40.9, is the distance.
    s->Step(0.1f);
    float k = std::pow(0.135f, 0.1f);
    EXPECT_NEAR(s->velocity().y, 500 * k, 1e-2f);
    EXPECT_NEAR(s->content->anchoredPosition.y, 500 * k * 0.1f, 1e-2f);
    // The speed drops below one unit after roughly 3.1 seconds, so ten seconds of steps leave
    // plenty of margin.
    for (int i = 0; i < 100; ++i) s->Step(0.1f);
    EXPECT_EQ(s->velocity().y, 0);  // stops below one unit a second
    float rest = s->content->anchoredPosition.y;
    s->Step(0.1f);
    EXPECT_EQ(s->content->anchoredPosition.y, rest);
}

TEST_F(WidgetTest, ElasticContentSpringsBackAndClampedStaysInside) {
    ScrollRect* s = MakeScroll();
    Canvas::ForceUpdateCanvases();
    EXPECT_NEAR(s->verticalNormalizedPosition(), 1, 1e-4f);  // the top shows
    s->content->SetAnchoredPosition({0, -50});  // pulled down past the top
    s->Step(0.1f);
    // The figure agrees with a smoothing time of 0.1: the rate is 2 / 0.1 = 20, the decay factor
    // for this step is 1 / 6.8, and (-50 - 100) / 6.8 is -22.059.
    EXPECT_NEAR(s->content->anchoredPosition.y, -22.059f, 1e-2f);  // SmoothDamp of -50 towards 0
    for (int i = 0; i < 30; ++i) s->Step(0.1f);
    EXPECT_NEAR(s->content->anchoredPosition.y, 0, 0.5f);

    s->movementType = ScrollRect::MovementType::Clamped;
    s->content->SetAnchoredPosition({0, 900});  // past the bottom
    s->Step(0.1f);
    // Clamping brings the content back to its limit of 800 in one step, with no spring.
    EXPECT_NEAR(s->content->anchoredPosition.y, 800, 1e-3f);
    EXPECT_NEAR(s->verticalNormalizedPosition(), 0, 1e-4f);
    s->set_verticalNormalizedPosition(0.5f);
    // Half of the scrollable 800, set without a further step.
    EXPECT_NEAR(s->content->anchoredPosition.y, 400, 1e-3f);
}

TEST_F(WidgetTest, DraggingMovesTheContentAndRubberBandsPastTheEdge) {
    ScrollRect* s = MakeScroll();
    Vector2 seen;
    int changes = 0;
    s->onValueChanged->AddListener([&](Vector2 v) {
        seen = v;
        ++changes;
    });
    Frame();
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerMove, 400, 320);
    Push(InputEventType::PointerMove, 400, 400);
    Frame();
    // The drag starts at the move past the threshold (y 320): 80 of the 100 count.
    EXPECT_NEAR(s->content->anchoredPosition.y, 80, 1e-3f);
    EXPECT_GT(changes, 0);
    // The listener gets the normalized position: with 80 of 800 scrolled, 720 / 800 = 0.9 remains.
    EXPECT_NEAR(seen.y, 720.0f / 800.0f, 1e-3f);
    // Down past the top: the content follows less than the pointer.
    Push(InputEventType::PointerMove, 400, 100);
    Frame();
    float y = s->content->anchoredPosition.y;
    EXPECT_LT(y, 0);
    EXPECT_GT(y, -100);
    // The pull is measured from the start of the drag at y 320, so a pointer at 100 asks for 220
    // past the top. The 200 is the height of the view, which limits the stretch.
    EXPECT_NEAR(y, -ScrollRect::RubberDelta(220, 200), 1e-2f);  // 220 past the top
    Push(InputEventType::PointerUp, 400, 100);
    // Two seconds of frames after the release give the spring time to settle.
    for (int i = 0; i < 60; ++i) Frame(1.0 / 30);
    EXPECT_NEAR(s->content->anchoredPosition.y, 0, 0.5f);
}

// The link works both ways: a frame passes the content's position and visible share to the bar,
// and setting the bar moves the content.
TEST_F(WidgetTest, AScrollBarFollowsTheContentAndMovesIt) {
    ScrollRect* s = MakeScroll();
    RectTransform* track = Rect(canvas->gameObject(), "Bar", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {120, 0}, {20, 200});
    RectTransform* handle = Rect(track->gameObject(), "Handle", {0, 0}, {1, 1}, {.5f, .5f}, {}, {});
    auto* bar = track->gameObject()->AddComponent<Scrollbar>();
    bar->handleRect = handle;
    // Bottom to top makes value 1 the upper end, matching the normalized position, which is also 1
    // at the top.
    bar->direction = Scrollbar::Direction::BottomToTop;
    s->verticalScrollbar = bar;
    s->movementType = ScrollRect::MovementType::Clamped;
    Frame();
    EXPECT_NEAR(bar->size(), 0.2f, 1e-3f);  // 200 of 1000 showing
    EXPECT_NEAR(bar->value(), 1, 1e-3f);     // at the top
    bar->set_value(0);
    EXPECT_NEAR(s->content->anchoredPosition.y, 800, 1e-3f);
    // Another frame checks that the content stays where the bar put it and is not reset when the
    // two are matched again.
    Frame();
    EXPECT_NEAR(s->verticalNormalizedPosition(), 0, 1e-3f);
}

TEST_F(WidgetTest, TheWheelScrollsByItsSensitivity) {
    ScrollRect* s = MakeScroll();
    s->scrollSensitivity = 10;
    Frame();
    // The scroll event below is given no position, so the pointer is first moved over the view.
    Push(InputEventType::PointerMove, 400, 300);
    InputEvent e;
    e.type = InputEventType::Scroll;
    e.scroll = {0, -3};  // wheel down: further down the list
    Input::Push(e);
    Frame();
    // Three notches at a sensitivity of 10 move the content up by 30, which shows what lies
    // further down.
    EXPECT_NEAR(s->content->anchoredPosition.y, 30, 1e-3f);
}

}  // namespace
}  // namespace mv::test
