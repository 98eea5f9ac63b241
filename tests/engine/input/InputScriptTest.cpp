// The input-script format: what each line becomes, what is refused with which
// words, and replay at frames and times.
#include <gtest/gtest.h>

#include "../EngineFixture.h"
#include "engine/core/Time.h"
#include "engine/input/replay/InputScript.h"

namespace mv::test {
namespace {

// Blank and comment lines make no event but still count as lines, and the line ending in \r\n
// parses like the others. Events written in the script are then sent through Format and Parse
// again.
TEST(InputScriptFormat, LinesBecomeEventsAndFormatRoundTrips) {
    auto events = InputScript::Parse(
        "# a comment\n\n"
        "{\"frame\": 3, \"event\": \"down\", \"x\": 10.5, \"y\": 20, \"id\": 2}\n"
        "{\"time\": 0.5, \"event\": \"up\", \"x\": 1, \"y\": 2, \"button\": 1}\r\n"
        "{\"frame\": 4, \"event\": \"scroll\", \"dy\": -2}\n"
        "{\"frame\": 5, \"event\": \"keydown\", \"key\": \"escape\"}\n"
        "{\"frame\": 6, \"event\": \"text\", \"text\": \"你好\"}\n",
        "t.jsonl");
    ASSERT_EQ(events.size(), 5u);
    EXPECT_EQ(events[0].frame, 3);
    EXPECT_EQ(events[0].line, 3);
    EXPECT_EQ(events[0].event.type, InputEventType::PointerDown);
    EXPECT_EQ(events[0].event.pointerId, 2);
    EXPECT_EQ(events[0].event.position, (Vector2{10.5f, 20}));
    EXPECT_TRUE(events[1].atTime);
    // The script line gives no "id", so the pointer falls back to kMousePointer.
    EXPECT_EQ(events[1].event.pointerId, kMousePointer);
    EXPECT_EQ(events[1].event.button, 1);
    EXPECT_EQ(events[2].event.scroll, (Vector2{0, -2}));
    EXPECT_EQ(events[3].event.key, KeyCode::Escape);
    EXPECT_EQ(events[4].event.text, "你好");
    // The round trip compares formatted text on both sides, so a field that Parse lost or changed
    // would show up as a different line.
    for (const auto& e : events) {
        // Format is given a frame number, so an event placed by time cannot be written back this
        // way.
        if (e.atTime) continue;
        auto again = InputScript::Parse(InputScript::Format(e.event, e.frame), "f");
        ASSERT_EQ(again.size(), 1u);
        EXPECT_EQ(InputScript::Format(again[0].event, again[0].frame), InputScript::Format(e.event, e.frame));
    }
}

TEST(InputScriptFormat, BadLinesNameTheFileTheLineAndWhatWasExpected) {
    struct Case {
        const char* line;
        const char* expected;
    };
    const Case cases[] = {
        {"not json", "a JSON object such as"},
        {"[1, 2]", "a JSON object"},
        {"{\"event\": \"down\", \"x\": 1, \"y\": 1}", "exactly one of \"frame\" and \"time\""},
        {"{\"frame\": 1, \"time\": 1, \"event\": \"up\", \"x\": 1, \"y\": 1}", "exactly one of"},
        {"{\"frame\": 0, \"event\": \"down\", \"x\": 1, \"y\": 1}", "\"frame\" to be a whole number from 1"},
        {"{\"time\": -1, \"event\": \"down\", \"x\": 1, \"y\": 1}", "\"time\" to be 0 or more"},
        {"{\"frame\": 1, \"event\": \"tap\"}", "\"event\": one of"},
        {"{\"frame\": 1, \"event\": \"down\", \"y\": 1}", "\"x\", a number"},
        {"{\"frame\": 1, \"event\": \"down\", \"x\": 1e39, \"y\": 1}", "\"x\" to be a number"},  // no float holds it
        {"{\"frame\": 1, \"event\": \"down\", \"x\": 1, \"y\": 1, \"button\": 7}", "\"button\" to be a whole number from 0 to 2"},
        {"{\"frame\": 1, \"event\": \"keydown\", \"key\": \"Hyper\"}", "a key name such as"},
        {"{\"frame\": 1, \"event\": \"text\"}", "\"text\": a string"},
        {"{\"frame\": 1, \"event\": \"up\", \"x\": 1, \"y\": 1, \"key\": \"A\"}", "no key \"key\" on a \"up\" event"},
    };
    for (const Case& c : cases) {
        try {
            // A valid line goes in front of each bad one, so the error must count lines to say 2
            // and cannot just name the first.
            InputScript::Parse(std::string("{\"frame\": 1, \"event\": \"move\", \"x\": 0, \"y\": 0}\n") + c.line, "in.jsonl");
            // Reached only when Parse returned without throwing.
            ADD_FAILURE() << "accepted: " << c.line;
        } catch (const InputScriptError& e) {
            std::string what = e.what();
            // rfind with position 0 can match only at the very start, so this checks the message's
            // prefix: file, line, then "expected".
            EXPECT_EQ(what.rfind("in.jsonl:2: expected ", 0), 0u) << what;
            EXPECT_NE(what.find(c.expected), std::string::npos) << what;
        }
    }
}

class InputReplayTest : public EngineTest {};

// Events form a queue in file order, and one that is not yet due holds back those behind it. Frame
// 1 delivers nothing, because A at its head waits for frame 2. Frame 2 delivers A, and B still
// waits since 0.2 s is short of 0.25. Frame 3 reaches 0.3 s and delivers B and C.
TEST_F(InputReplayTest, EventsArriveAtTheirFrameOrTimeInFileOrder) {
    // A fixed step makes the clock independent of how fast the test runs, so 0.25 s falls between
    // the second and third frame.
    Time::SetFixedFrameStep(0.1);
    // The last line asks for frame 1 although it stands behind later events; sorting by frame
    // would deliver it first and fail the test.
    InputReplay::Install(InputScript::Parse("{\"frame\": 2, \"event\": \"keydown\", \"key\": \"A\"}\n"
                                            "{\"time\": 0.25, \"event\": \"keydown\", \"key\": \"B\"}\n"
                                            "{\"frame\": 1, \"event\": \"keydown\", \"key\": \"C\"}\n",
                                            "r"));
    Frame();
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::A));
    Frame();  // frame 2
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::A));
    EXPECT_FALSE(Input::GetKeyDown(KeyCode::B));
    Frame();  // 0.3 s (each fixed step is 0.1, the first too): B, and C that waited behind it
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::B));
    EXPECT_TRUE(Input::GetKeyDown(KeyCode::C));
    EXPECT_EQ(InputReplay::Pending(), 0u);
    // The step is set through a static call, so it is put back to 0 and does not stay at 0.1 after
    // this test.
    Time::SetFixedFrameStep(0);
}

}  // namespace
}  // namespace mv::test
