// Input fields: focus, typed text through the content type and the limit,
// editing keys, end of editing by Return, Escape and leaving.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "engine/ui/Image.h"
#include "engine/ui/InputField.h"

namespace mv::test {
namespace {

// Takes one input field through focus, typing, editing keys and the end of editing, checking its
// text, caret and callbacks. SetUp builds a 300 by 40 field at the screen centre with a label and
// a placeholder, and its listeners collect every reported change and end of edit. Key, Type and
// Tap only queue input, so a test must run Frame before it can see the effect.
class InputFieldTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        es = MakeEventSystem();
        Canvas* c = MakeCanvas();
        RectTransform* r = Rect(c->gameObject(), "Field", {.5f, .5f}, {.5f, .5f}, {.5f, .5f}, {}, {300, 40});
        // Gives the field a graphic at the centre of the screen for the tap to hit.
        r->gameObject()->AddComponent<Image>();
        // Anchors from 0 to 1 stretch the label over the whole field.
        RectTransform* tr = Rect(r->gameObject(), "Text", {0, 0}, {1, 1}, {.5f, .5f}, {}, {});
        label = tr->gameObject()->AddComponent<Text>();
        RectTransform* pr = Rect(r->gameObject(), "Placeholder", {0, 0}, {1, 1}, {.5f, .5f}, {}, {});
        hint = pr->gameObject()->AddComponent<Text>();
        field = r->gameObject()->AddComponent<InputField>();
        field->textComponent = label;
        field->placeholder = hint;
        field->onValueChanged->AddListener([this](std::string s) { changes.push_back(s); });
        field->onEndEdit->AddListener([this](std::string s) { ends.push_back(s); });
        // Lays the field out once, so that the first tap finds it.
        Frame();
    }
    // Queues press and release together. Several keys may share a frame and are handled in the
    // order they were queued.
    void Key(KeyCode k) {
        InputEvent e;
        e.type = InputEventType::KeyDown;
        e.key = k;
        Input::Push(e);
        e.type = InputEventType::KeyUp;
        Input::Push(e);
    }
    // Typed characters arrive as text events, separate from the key events that move the caret or
    // delete.
    void Type(const std::string& s) {
        InputEvent e;
        e.type = InputEventType::Text;
        e.text = s;
        Input::Push(e);
    }
    void Tap() {
        Push(InputEventType::PointerDown, 400, 300);
        Push(InputEventType::PointerUp, 400, 300);
    }
    EventSystem* es = nullptr;
    InputField* field = nullptr;
    Text* label = nullptr;
    Text* hint = nullptr;
    std::vector<std::string> changes, ends;
};

TEST_F(InputFieldTest, ATapFocusesAndTypedTextGoesInThroughTheContentType) {
    // The placeholder shows while the field is empty and is turned off once there is text.
    EXPECT_TRUE(hint->enabled());
    field->contentType = InputField::ContentType::IntegerNumber;
    field->characterLimit = 4;
    Tap();
    Frame();
    EXPECT_TRUE(field->isFocused());
    // An integer takes a leading minus and digits, so the letter is dropped and "-12" remains.
    Type("-1a2");
    Frame();
    EXPECT_EQ(field->text(), "-12");
    // Three of the four allowed characters are used, so only the 3 fits; 4 and 5 are dropped.
    Type("345");
    Frame();
    EXPECT_EQ(field->text(), "-123");  // four characters at most
    EXPECT_EQ(label->text, "-123");
    EXPECT_FALSE(hint->enabled());
    EXPECT_EQ(field->caretPosition(), 4);
    // The caret moves from 4 to 3, just after the 2, so Backspace removes the 2 and leaves the
    // caret at 2.
    Key(KeyCode::LeftArrow);
    Key(KeyCode::Backspace);
    Frame();
    EXPECT_EQ(field->text(), "-13");
    EXPECT_EQ(field->caretPosition(), 2);
    Key(KeyCode::Return);
    Frame();
    EXPECT_FALSE(field->isFocused());
    // Return ends the edit exactly once, with the final text.
    EXPECT_EQ(ends, (std::vector<std::string>{"-13"}));
    EXPECT_EQ(changes.back(), "-13");
}

TEST_F(InputFieldTest, EscapeRestoresAndLeavingEndsTheEdit) {
    // The text present when editing starts is what Escape brings back.
    field->set_text("你好");
    Tap();
    Frame();
    Type("世界");
    Frame();
    EXPECT_EQ(field->text(), "你好世界");
    Key(KeyCode::Escape);
    Frame();
    EXPECT_EQ(field->text(), "你好");
    EXPECT_TRUE(field->wasCanceled());
    // Cancelling also reports the end of the edit, with the restored text rather than the typed
    // one.
    EXPECT_EQ(ends.back(), "你好");
    Tap();
    Frame();
    // The new edit starts with the caret at the end, so the character is appended.
    Type("!");
    Frame();
    Push(InputEventType::PointerDown, 10, 10);  // elsewhere: deselects
    Frame();
    EXPECT_FALSE(field->isFocused());
    EXPECT_EQ(ends.back(), "你好!");
}

TEST_F(InputFieldTest, PasswordsShowAsterisksAndSetTextKeepsToTheRules) {
    field->contentType = InputField::ContentType::Pin;
    // Text set from code is filtered like typed text: a and b are dropped, and the label shows one
    // asterisk for each of the four digits.
    field->set_text("12ab34");
    EXPECT_EQ(field->text(), "1234");
    EXPECT_EQ(label->text, "****");
    field->contentType = InputField::ContentType::Standard;
    field->set_text("two\nlines");
    EXPECT_EQ(field->text(), "twolines");  // single line
    // With the same content type, the line type alone now lets the line break stay.
    field->lineType = InputField::LineType::MultiLineNewline;
    field->set_text("two\nlines");
    EXPECT_EQ(field->text(), "two\nlines");
}

}  // namespace
}  // namespace mv::test
