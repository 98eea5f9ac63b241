// Pointer events from the input queue: press, click versus drag, enter and
// exit, scroll, touches, selection and keys.
#include <gtest/gtest.h>

#include "UIFixture.h"

namespace mv::test {
namespace {

// Pushes pointer, scroll and key events into the input queue and checks which handlers are called,
// and in what order. A Journal writes "object.event" for each call it gets, and the journals on
// both boxes share one list, so calls to different objects keep their true sequence. Tests push
// input, run Frame to process it, then Take the list, which also empties it. The screen centre is
// (400, 300), so the button spans x 350 to 450 and the other box 550 to 650.
class Journal : public Component,
                public IPointerEnterHandler,
                public IPointerExitHandler,
                public IPointerDownHandler,
                public IPointerUpHandler,
                public IPointerClickHandler,
                public IBeginDragHandler,
                public IDragHandler,
                public IEndDragHandler,
                public IDropHandler,
                public IScrollHandler,
                public ISelectHandler,
                public IDeselectHandler,
                public IUpdateSelectedHandler,
                public ISubmitHandler,
                public ICancelHandler {
public:
    // Must be set before the first event arrives, since Note writes through it unchecked.
    std::vector<std::string>* out = nullptr;
    // The click count and the scroll amount are kept apart because the noted strings do not carry
    // them.
    int lastClickCount = 0;
    Vector2 lastScroll;
    void Note(const char* what) { out->push_back(gameObject()->name() + "." + what); }
    void OnPointerEnter(const PointerEventPtr&) override { Note("enter"); }
    void OnPointerExit(const PointerEventPtr&) override { Note("exit"); }
    void OnPointerDown(const PointerEventPtr&) override { Note("down"); }
    void OnPointerUp(const PointerEventPtr&) override { Note("up"); }
    void OnPointerClick(const PointerEventPtr& e) override {
        lastClickCount = e->clickCount;
        Note("click");
    }
    void OnBeginDrag(const PointerEventPtr&) override { Note("beginDrag"); }
    void OnDrag(const PointerEventPtr&) override { Note("drag"); }
    void OnEndDrag(const PointerEventPtr&) override { Note("endDrag"); }
    void OnDrop(const PointerEventPtr&) override { Note("drop"); }
    void OnScroll(const PointerEventPtr& e) override {
        lastScroll = e->scrollDelta;
        Note("scroll");
    }
    void OnSelect(const BaseEventPtr&) override { Note("select"); }
    void OnDeselect(const BaseEventPtr&) override { Note("deselect"); }
    void OnUpdateSelected(const BaseEventPtr&) override { Note("updateSelected"); }
    void OnSubmit(const BaseEventPtr&) override { Note("submit"); }
    void OnCancel(const BaseEventPtr&) override { Note("cancel"); }
};

class EventSystemTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        es = MakeEventSystem();
        canvas = MakeCanvas();
        // A button at the centre; a handler-less label on it passes events up.
        button = Box(canvas->gameObject(), "button", {0, 0}, {100, 100});
        journal = button->gameObject()->AddComponent<Journal>();
        journal->out = &events;
        Box(button->gameObject(), "label", {0, 0}, {40, 20});
        // A gap of 100 pixels separates the two boxes, so no point hits both.
        other = Box(canvas->gameObject(), "other", {200, 0}, {100, 100});
        otherJournal = other->gameObject()->AddComponent<Journal>();
        otherJournal->out = &events;
        Frame();  // lays out and gathers
        events.clear();
    }
    // Leaves the list empty, so each check sees only what happened since the one before.
    std::vector<std::string> Take() { return std::exchange(events, {}); }

    EventSystem* es = nullptr;
    Canvas* canvas = nullptr;
    BoxGraphic* button = nullptr;
    BoxGraphic* other = nullptr;
    Journal* journal = nullptr;
    Journal* otherJournal = nullptr;
    std::vector<std::string> events;
};

using V = std::vector<std::string>;

TEST_F(EventSystemTest, PressAndReleaseOnTheObjectClicks) {
    Push(InputEventType::PointerDown, 400, 300);  // on the label: goes to the button
    Frame();
    EXPECT_EQ(Take(), (V{"button.enter", "button.down"}));
    // Moving 2 pixels across and 1 down between press and release is too little to turn the click
    // into a drag.
    Push(InputEventType::PointerUp, 402, 301);
    Frame();
    EXPECT_EQ(Take(), (V{"button.up", "button.click"}));
    EXPECT_EQ(journal->lastClickCount, 1);
}

TEST_F(EventSystemTest, DownAndUpInOneFrameStillClick) {
    Push(InputEventType::PointerDown, 400, 300, 3);
    Push(InputEventType::PointerUp, 400, 300, 3);
    Frame();
    // The pointer with id 3 is a touch: once lifted it hovers over nothing, so an exit follows the
    // click. The mouse in the test above gets no exit on release.
    EXPECT_EQ(Take(), (V{"button.enter", "button.down", "button.up", "button.click", "button.exit"}));
}

TEST_F(EventSystemTest, ReleasingElsewhereDoesNotClick) {
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerUp, 600, 300);
    Frame();
    // The release still goes to the button that took the press, but a click needs press and
    // release on the same object. The hover change comes after the up.
    EXPECT_EQ(Take(), (V{"button.enter", "button.down", "button.up", "button.exit", "other.enter"}));
}

TEST_F(EventSystemTest, MovingPastTheThresholdDragsInsteadOfClicking) {
    es->pixelDragThreshold = 10;
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerMove, 409, 300);  // 9 px: still a press
    Frame();
    EXPECT_EQ(Take(), (V{"button.enter", "button.down"}));
    // The distance is measured from the press at 400, not from the last position, which is only 1
    // pixel away. Reaching the threshold exactly is enough.
    Push(InputEventType::PointerMove, 410, 300);  // 10 px: a drag
    Frame();
    // The button is both the drag and the press handler, so it keeps its press.
    EXPECT_EQ(Take(), (V{"button.beginDrag", "button.drag"}));
    Push(InputEventType::PointerMove, 600, 300);
    Push(InputEventType::PointerUp, 600, 300);
    Frame();
    // For each input the hover is updated first, then the drag. On release the pressed object gets
    // its up, the object under the pointer gets the drop, and endDrag comes last. No click
    // follows, because the press became a drag.
    EXPECT_EQ(Take(), (V{"button.exit", "other.enter", "button.drag", "button.up", "other.drop", "button.endDrag"}));
}

TEST_F(EventSystemTest, ClicksInQuickSuccessionCount) {
    for (int i = 1; i <= 3; ++i) {
        Push(InputEventType::PointerDown, 400, 300);
        Push(InputEventType::PointerUp, 400, 300);
        Frame(0.1);
        // Presses that follow each other by a 0.1 time step continue the series, so the count
        // climbs 1, 2, 3.
        EXPECT_EQ(journal->lastClickCount, i);
    }
    // A pause of 0.5 without input ends the series, so the next click counts as 1 again.
    Frame(0.5);
    Push(InputEventType::PointerDown, 400, 300);
    Push(InputEventType::PointerUp, 400, 300);
    Frame(0.1);
    EXPECT_EQ(journal->lastClickCount, 1);
}

TEST_F(EventSystemTest, MouseHoverEntersAndExits) {
    Push(InputEventType::PointerMove, 400, 300);
    Frame();
    // Moving within the button adds no second enter; only the move to (10, 10), which is over
    // neither box, brings the exit.
    Push(InputEventType::PointerMove, 405, 300);
    Frame();
    Push(InputEventType::PointerMove, 10, 10);
    Frame();
    EXPECT_EQ(Take(), (V{"button.enter", "button.exit"}));
}

TEST_F(EventSystemTest, EachTouchIsItsOwnPointer) {
    Push(InputEventType::PointerDown, 400, 300, 0);
    Push(InputEventType::PointerDown, 600, 300, 1);
    Push(InputEventType::PointerUp, 600, 300, 1);
    Push(InputEventType::PointerUp, 400, 300, 0);
    Frame();
    // Each touch keeps its own pressed object, so touch 1 completes a click on the other box while
    // touch 0 still holds the button. Each one exits when it lifts.
    EXPECT_EQ(Take(), (V{"button.enter", "button.down", "other.enter", "other.down", "other.up", "other.click",
                         "other.exit", "button.up", "button.click", "button.exit"}));
}

TEST_F(EventSystemTest, ScrollGoesToTheHandlerUnderTheMouse) {
    Push(InputEventType::PointerMove, 400, 300);
    InputEvent e;
    // The scroll event is given no position; it goes to whatever the mouse was last moved over, so
    // the move has to be queued first.
    e.type = InputEventType::Scroll;
    e.scroll = {0, -2};
    Input::Push(e);
    Frame();
    EXPECT_EQ(Take(), (V{"button.enter", "button.scroll"}));
    EXPECT_EQ(journal->lastScroll, (Vector2{0, -2}));
}

TEST_F(EventSystemTest, SelectionGetsUpdatesAndKeys) {
    es->SetSelectedGameObject(button->gameObject());
    // Selecting calls the handler at once, without waiting for a frame.
    EXPECT_EQ(Take(), (V{"button.select"}));
    InputEvent k;
    k.type = InputEventType::KeyDown;
    k.key = KeyCode::Return;
    Input::Push(k);
    k.key = KeyCode::Escape;
    Input::Push(k);
    Frame();
    // Return becomes submit and Escape becomes cancel, in queue order; the update follows once for
    // the whole frame, after the keys.
    EXPECT_EQ(Take(), (V{"button.submit", "button.cancel", "button.updateSelected"}));
    // Pressing an object that is no select handler's deselects.
    Push(InputEventType::PointerDown, 10, 10);
    Frame();
    // The selection is gone before the per-frame update would be sent, so no updateSelected
    // appears.
    EXPECT_EQ(Take(), (V{"button.deselect"}));
    EXPECT_EQ(es->currentSelectedGameObject(), nullptr);
}

TEST_F(EventSystemTest, AHandlerDestroyingItsObjectMidEventIsSafe) {
    // Destroys its own object, and the Journal beside it, while the event system is still
    // delivering the press to it.
    struct Destroyer : Component, IPointerDownHandler {
        void OnPointerDown(const PointerEventPtr&) override { Object::DestroyImmediate(gameObject()); }
    };
    other->gameObject()->AddComponent<Destroyer>();
    Push(InputEventType::PointerDown, 600, 300);
    // The release is already queued when the object dies, so it has to cope with a pressed object
    // that no longer exists.
    Push(InputEventType::PointerUp, 600, 300);
    Frame();
    // A second frame would bring out a reference to the dead object left over from the first.
    Frame();
    EXPECT_EQ(HitAt(600, 300), nullptr);
}

}  // namespace
}  // namespace mv::test
