/*
 * Checks how pushed input events turn into the state that game code polls. Each test pushes
 * events, runs a frame through the engine fixture, and only then reads keys, buttons or touches,
 * since pushing alone changes nothing visible. Further frames without events show which answers
 * last for one frame and which hold until release. Key names are tested apart from this, without
 * frames.
 */
#include <gtest/gtest.h>

#include "../EngineFixture.h"
#include "engine/input/Input.h"

namespace mv::test {
namespace {

class InputTest : public EngineTest {
protected:
    // The button is left at the default of InputEvent; the tests below then read the press as
    // button 0.
    static InputEvent Pointer(InputEventType t, int id, float x, float y) {
        InputEvent e;
        e.type = t;
        e.pointerId = id;
        e.position = {x, y};
        return e;
    }
    static InputEvent Key(InputEventType t, KeyCode k) {
        InputEvent e;
        e.type = t;
        e.key = k;
        return e;
    }
};

TEST_F(InputTest, EventsBecomeTheNextFramesStateAndDownLastsOneFrame) {
    Input::Push(Pointer(InputEventType::PointerDown, kMousePointer, 10, 20));
    Input::Push(Key(InputEventType::KeyDown, KeyCode::Escape));
    EXPECT_FALSE(Input::GetMouseButton(0));  // not before the frame takes it up
    Frame();
    EXPECT_TRUE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_EQ(Input::mousePosition(), (Vector2{10, 20}));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_EQ(Input::FrameEvents().size(), 2u);
    // Nothing is pushed before this frame, so the press edge must vanish while the button and key
    // stay held.
    Frame();
    EXPECT_FALSE(Input::GetMouseButtonDown(0));
    EXPECT_TRUE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetKey(KeyCode::Escape));
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::Escape));
    EXPECT_TRUE(Input::FrameEvents().empty());
    Input::Push(Pointer(InputEventType::PointerUp, kMousePointer, 12, 20));
    Input::Push(Key(InputEventType::KeyUp, KeyCode::Escape));
    Frame();
    EXPECT_TRUE(Input::GetMouseButtonUp(0));
    EXPECT_FALSE(Input::GetMouseButton(0));
    EXPECT_TRUE(Input::GetKeyUp(KeyCode::Escape));
    EXPECT_FALSE(Input::anyKey());
}

// Touches are looked up by index, not by finger: the second finger down has id 3 but sits at index
// 1.
TEST_F(InputTest, TouchesGoThroughTheirPhasesOnePerFinger) {
    Input::Push(Pointer(InputEventType::PointerDown, 0, 1, 1));
    Input::Push(Pointer(InputEventType::PointerDown, 3, 5, 5));
    Frame();
    ASSERT_EQ(Input::touchCount(), 2);
    EXPECT_EQ(Input::GetTouch(1).fingerId, 3);
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Began);
    Input::Push(Pointer(InputEventType::PointerMove, 0, 4, 1));
    Frame();
    EXPECT_EQ(Input::GetTouch(0).phase, TouchPhase::Moved);
    // The finger went from (1, 1) to (4, 1), so the delta is (3, 0). The other finger had no event
    // and is Stationary.
    EXPECT_EQ(Input::GetTouch(0).deltaPosition, (Vector2{3, 0}));
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Stationary);
    Input::Push(Pointer(InputEventType::PointerUp, 3, 5, 5));
    Frame();
    // A lifted finger stays in the list for one frame so that its Ended phase can be read; the
    // next frame drops it and the count falls to 1.
    EXPECT_EQ(Input::GetTouch(1).phase, TouchPhase::Ended);
    Frame();
    EXPECT_EQ(Input::touchCount(), 1);
}

TEST_F(InputTest, KeyNamesReadInAnyCase) {
    struct Case { const char* name; KeyCode code; };
    // An unknown name gives KeyCode::None instead of an error, and so does F13.
    for (const Case& c : {Case{"Escape", KeyCode::Escape}, Case{"escape", KeyCode::Escape}, Case{"a", KeyCode::A},
                          Case{"Z", KeyCode::Z}, Case{"Alpha7", KeyCode::Alpha7}, Case{"F11", KeyCode::F11},
                          Case{"Mouse1", KeyCode::Mouse1}, Case{"Nope", KeyCode::None}, Case{"F13", KeyCode::None}})
        EXPECT_EQ(KeyCodeFromName(c.name), c.code) << c.name;
    EXPECT_STREQ(KeyCodeName(KeyCode::Q), "Q");
    EXPECT_STREQ(KeyCodeName(KeyCode::Alpha3), "Alpha3");
}

}  // namespace
}  // namespace mv::test
