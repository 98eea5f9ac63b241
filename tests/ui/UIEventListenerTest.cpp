// The UI event listeners: the dispatch rule, the class-wide switches, PassThrough
// in the hit test, the long press on game time and the release of held values.
#include <gtest/gtest.h>

#include "../engine/ui/UIFixture.h"
#include "app/ShellTypes.h"
#include "engine/core/Time.h"
#include "engine/ui/Image.h"
#include "ui/LongPressEventTrigger.h"
#include "ui/UIEventListener.h"
#include "ui/UISimpleEventListener.h"

namespace mv::test {
namespace {

// Stacks two objects of the same size in the middle of the canvas, `top` over `below`, so that a
// touch at (400, 300) goes to whichever one accepts it.
class ListenerTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        RegisterShellTypes();
        MakeEventSystem();
        canvas = MakeCanvas();
        below = Box(canvas->gameObject(), "below", {0, 0}, {200, 200});
        top = Rect(canvas->gameObject(), "top", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {200, 200})->gameObject();
        img = top->AddComponent<Image>();
        // Switched off so that a test can see Get switch it on. Until then touches fall through to
        // `below`.
        img->raycastTarget = false;
        Frame();
    }
    void TearDown() override {
        // The switches are static and outlive a test, so they are set back even when a test left
        // one off.
        UIEventListener::EnableInteration = true;
        UISimpleEventListener::EnableInteration = true;
        UITest::TearDown();
    }
    // Press and release at one point within a single frame, which counts as a click.
    void Tap() {
        Push(InputEventType::PointerDown, 400, 300, 0);
        Push(InputEventType::PointerUp, 400, 300, 0);
        Frame();
    }
    Canvas* canvas = nullptr;
    BoxGraphic* below = nullptr;
    GameObject* top = nullptr;
    Image* img = nullptr;
};

TEST_F(ListenerTest, GetAddsOnceMakesTheImageATargetAndThePlainCallbackWins) {
    UIEventListener* l = UIEventListener::Get(top);
    EXPECT_EQ(UIEventListener::Get(top), l);
    EXPECT_TRUE(img->raycastTarget);
    std::vector<std::string> calls;
    l->onClick = [&](GameObject* go) { calls.push_back("plain " + go->name()); };
    l->onClick_P = [&](Variant d, GameObject*) { calls.push_back("paramed " + d.AsString()); };
    l->delegateObject = "window";
    Frame();
    Tap();
    EXPECT_EQ(calls, (std::vector<std::string>{"plain top"}));
    // Clearing the plain callback lets the one ending in _P run. While both were set, only the
    // plain one was called.
    l->onClick = nullptr;
    Tap();
    EXPECT_EQ(calls.back(), "paramed window");
    // PGet keeps the callbacks and replaces only the delegate object.
    EXPECT_EQ(UIEventListener::PGet(top, Variant("other")), l);
    // The callback set before PGet still answers, now with the new delegate object.
    Tap();
    EXPECT_EQ(calls.back(), "paramed other");
}

TEST_F(ListenerTest, TheClassWideSwitchSilencesOnlyItsOwnKind) {
    int full = 0, simple = 0;
    // Both kinds of listener sit on the same object and get the same press, so a difference in the
    // counts can only come from the switch.
    UIEventListener::Get(top)->onDown = [&](GameObject*) { ++full; };
    UISimpleEventListener::Get(top)->onDown = [&](GameObject*) { ++simple; };
    Frame();
    UIEventListener::EnableInteration = false;
    Tap();
    EXPECT_EQ(full, 0);
    EXPECT_EQ(simple, 1);
    UIEventListener::EnableInteration = true;
    Tap();
    EXPECT_EQ(full, 1);
}

TEST_F(ListenerTest, PassThroughLetsATouchReachTheObjectBelow) {
    UIEventListener::Get(top);
    Frame();
    EXPECT_EQ(HitAt(400, 300), top);
    // Takes effect in the hit test straight away; no frame runs before the next check.
    UIEventListener::SetPassThrough(top, true);
    EXPECT_EQ(HitAt(400, 300), below->gameObject());
    // Without a listener nothing changes.
    UIEventListener::SetPassThrough(below->gameObject(), true);
    EXPECT_EQ(below->gameObject()->GetComponent<UIEventListener>(), nullptr);
    EXPECT_EQ(HitAt(400, 300), below->gameObject());
}

TEST_F(ListenerTest, DragEventsCarryThePointerData) {
    std::vector<std::string> seen;
    UIEventListener* l = UIEventListener::Get(top);
    // The move to 420 both begins the drag and counts as its first step, giving "begin 420" and
    // then "drag 20". The move to 425 adds "drag 5". Each move keeps its own delta although they
    // all share one frame.
    l->onDragBegin = [&](GameObject*, std::shared_ptr<PointerEventData> e) { seen.push_back("begin " + std::to_string(int(e->position.x))); };
    l->onDrag_P = [&](Variant, GameObject*, std::shared_ptr<PointerEventData> e) { seen.push_back("drag " + std::to_string(int(e->delta.x))); };
    Frame();
    Push(InputEventType::PointerDown, 400, 300, 0);
    Push(InputEventType::PointerMove, 420, 300, 0);
    Push(InputEventType::PointerMove, 425, 300, 0);
    Push(InputEventType::PointerUp, 425, 300, 0);
    Frame();
    EXPECT_EQ(seen, (std::vector<std::string>{"begin 420", "drag 20", "drag 5"}));
}

TEST_F(ListenerTest, ALongPressFiresOnceJustPastItsThresholdOfGameTime) {
    // One trigger component serves both listeners on the object, as the two counters show.
    auto* trigger = top->AddComponent<LongPressEventTrigger>();
    int longs = 0, simpleLongs = 0, clicks = 0;
    UIEventListener* l = UIEventListener::Get(top);
    l->onLongPress = [&](GameObject*) { ++longs; };
    l->onClick = [&](GameObject*) { ++clicks; };
    UISimpleEventListener::Get(top)->onLongPress = [&](GameObject*) { ++simpleLongs; };
    // Makes each frame last exactly a quarter second of game time, independent of how fast the
    // test runs. 0.25 has an exact binary form, so four frames add up to exactly 1.0.
    Time::SetFixedFrameStep(0.25);
    Frame();
    Push(InputEventType::PointerDown, 400, 300, 0);
    Frame();  // pressed at this frame's time
    for (int i = 0; i < 4; ++i) Frame();  // exactly 1.0 s held
    // Exactly 1.0 s is not enough: the hold must exceed the threshold, which the fifth frame does
    // at 1.25 s.
    EXPECT_EQ(longs, 0);
    Frame();  // 1.25 s
    EXPECT_EQ(longs, 1);
    EXPECT_EQ(simpleLongs, 1);
    // The finger is still down, and a further frame must not fire again.
    Frame();
    EXPECT_EQ(longs, 1);
    Push(InputEventType::PointerUp, 400, 300, 0);
    Frame();
    EXPECT_EQ(clicks, 1);  // the click still follows
    EXPECT_FALSE(trigger->isPointerDown);

    // A paused game never fires.
    Push(InputEventType::PointerDown, 400, 300, 0);
    Frame();
    // With a time scale of 0, game time stands still, so ten frames add nothing to the hold and
    // the count stays at 1.
    Time::set_timeScale(0);
    for (int i = 0; i < 10; ++i) Frame();
    EXPECT_EQ(longs, 1);
    // The step is static state that would carry over into later tests.
    Time::SetFixedFrameStep(0);
}

TEST_F(ListenerTest, DestroyingReleasesHeldValuesAndSaysSoForNonTables) {
    UIEventListener* l = UIEventListener::Get(top);
    // A string is not a table, and delegateObject is left unset.
    l->parameter = "a string";
    l->onClick = [](GameObject*) {};
    Object::DestroyImmediate(l);
    EXPECT_EQ(log->Count("怎么可能还是别的呢！！"), 1u);  // delegateObject was empty
    UISimpleEventListener* s = UISimpleEventListener::Get(top);
    // The same string in the simple listener adds no message, so the count stays at 1.
    s->parameter = "a string";
    Object::DestroyImmediate(s);
    EXPECT_EQ(log->Count("怎么可能还是别的呢！！"), 1u);
    UIEventListener::Get(top);
    UIEventListener::ClearListener(top);
    // The check for the removed component comes only after a frame has passed.
    Frame();
    EXPECT_EQ(top->GetComponent<UIEventListener>(), nullptr);
}

}  // namespace
}  // namespace mv::test
