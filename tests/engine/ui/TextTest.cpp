// Text layout: rich-text tags, line breaks and preferred sizes for Latin and
// Chinese text, alignment, truncation, best fit, and what lies under a point.
#include <gtest/gtest.h>

#include "UIFixture.h"
#include "engine/ui/Text.h"
#include "engine/ui/text/FontFace.h"
#include "engine/ui/text/RichText.h"
#include "engine/ui/text/TextGenerator.h"

namespace mv::test {
namespace {

using Runs = std::vector<RichText::Run>;

// Styles nest, so the third run is both bold and red, while the fourth has left both tags and
// carries only a size. Tags that parse vanish from the text, and the rest stay in it as typed.
TEST(RichTextTest, TagsNestAndMalformedOnesStayText) {
    RichText r = RichText::Parse("a<b>b<color=#ff0000>c</color></b><size=20>d</size>", true);
    EXPECT_EQ(r.text, U"abcd");
    // The count is asserted because the lines after it index the runs and would read past the end
    // if there were fewer.
    ASSERT_EQ(r.runs.size(), 4u);
    EXPECT_FALSE(r.runs[0].style.bold);
    EXPECT_TRUE(r.runs[1].style.bold);
    EXPECT_TRUE(r.runs[2].style.bold);
    EXPECT_EQ(*r.runs[2].style.color, (Color{1, 0, 0, 1}));
    EXPECT_EQ(*r.runs[3].style.size, 20.0f);

    struct Case {
        const char* in;
        std::u32string text;
    };
    const Case cases[] = {
        {"<b>x</i>", U"x</i>"},            // closes what is not open
        {"<colour=red>x", U"<colour=red>x"},  // unknown tag
        {"<color=#12>x", U"<color=#12>x"},  // bad colour
        {"<size=-3>x</size>", U"<size=-3>x</size>"},
        {"1 < 2 > 0", U"1 < 2 > 0"},
        {"<b>open", U"open"},              // left open: runs to the end
    };
    for (const Case& c : cases) EXPECT_EQ(RichText::Parse(c.in, true).text, c.text) << c.in;
    // With rich text turned off, even well-formed tags are kept as plain characters.
    EXPECT_EQ(RichText::Parse("<b>x</b>", false).text, U"<b>x</b>");
}

// Spans count decoded characters after the tags are removed, not UTF-8 bytes, and the end is
// exclusive. The first link covers characters 2 and 3, so it ends at 4; one more character
// follows, and the second link starts at 5. Ids work with or without quotes.
TEST(RichTextTest, LinksKeepTheirIdsAndSpans) {
    RichText r = RichText::Parse("点击<link=\"hero\">英雄</link>和<link=sword>剑</link>", true);
    EXPECT_EQ(r.text, U"点击英雄和剑");
    ASSERT_EQ(r.links.size(), 2u);
    EXPECT_EQ(r.links[0].id, "hero");
    EXPECT_EQ(r.links[0].start, 2u);
    EXPECT_EQ(r.links[0].end, 4u);
    EXPECT_EQ(r.links[1].id, "sword");
    EXPECT_EQ(r.links[1].start, 5u);
}

TEST(RichTextTest, InvalidUtf8BecomesReplacementCharacters) {
    // The literal is split after \xff because b is a hex digit and would otherwise join the
    // escape. The cut-off sequence at the end gives one replacement character for each of its two
    // bytes.
    EXPECT_EQ(DecodeUtf8("a\xff" "b\xe4\xb8"), U"a\uFFFDb\uFFFD\uFFFD");
    EXPECT_EQ(DecodeUtf8("\xc0\xaf"), U"\uFFFD\uFFFD");  // an overlong '/'
    EXPECT_EQ(EncodeUtf8(DecodeUtf8("英雄 hero")), "英雄 hero");
}

class TextTest : public UITest {
protected:
    void SetUp() override {
        UITest::SetUp();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use the
        // default font without checking it for null.
        ASSERT_NE(Font::Default(), nullptr) << "install fonts-wqy-microhei";
    }
    // Fields not set here keep their defaults, and the tests count on these: lines wrap and
    // overflowing lines are cut unless a test turns that off.
    static TextSettings At(float w, float h, int size = 20) {
        TextSettings s;
        s.fontSize = size;
        s.rect = {0, 0, w, h};
        return s;
    }
    // The font's own advance of one character, unshaped.
    static float Advance(char32_t c, int size) { return Font::Default()->GetAdvance(c, size); }
    // Cuts each line out of the laid-out text by its start and exclusive end, so a trailing space
    // or newline shows up in the result.
    static std::vector<std::u32string> Lines(const TextLayout& l) {
        std::vector<std::u32string> out;
        for (const auto& line : l.lines) out.push_back(l.text.substr(line.start, line.end - line.start));
        return out;
    }
};

TEST_F(TextTest, ChineseBreaksBetweenCharactersButNotBeforeClosingPunctuation) {
    float a = Advance(U'一', 20);
    ASSERT_GT(a, 0);
    std::string text = "一二三四五六七八九十";
    EXPECT_NEAR(TextGenerator::PreferredWidth(text, At(1000, 100)), 10 * a, 0.5f);
    // The extra unit leaves room for rounding, so five characters fit while a sixth is far too
    // wide.
    TextLayout l = TextGenerator::Layout(text, At(5 * a + 1, 200));
    EXPECT_EQ(Lines(l), (std::vector<std::u32string>{U"一二三四五", U"六七八九十"}));
    EXPECT_NEAR(l.lines[0].width, 5 * a, 0.5f);
    FontFace* f = Font::Default()->Face(20);
    EXPECT_NEAR(TextGenerator::PreferredHeight(text, At(5 * a + 1, 200)), 2 * f->lineHeight, 0.01f);

    // The full-width comma may not start a line: its word goes down with it.
    TextLayout p = TextGenerator::Layout("一二三四，五六", At(4 * a + 1, 200));
    // Four characters would fit, but breaking after them would leave the comma first on the next
    // line, so the break moves back by one.
    EXPECT_EQ(Lines(p), (std::vector<std::u32string>{U"一二三", U"四，五六"}));
}

TEST_F(TextTest, LatinBreaksBetweenWordsAndInsideWordsTooLongForALine) {
    float two = TextGenerator::PreferredWidth("hello world", At(1000, 100));
    float three = TextGenerator::PreferredWidth("hello world again", At(1000, 100));
    ASSERT_LT(two, three);
    // A width midway between the two measurements holds the first two words but not the third,
    // whatever the font's actual advances are.
    TextLayout l = TextGenerator::Layout("hello world again", At((two + three) / 2, 200));
    EXPECT_EQ(Lines(l), (std::vector<std::u32string>{U"hello world ", U"again"}));
    EXPECT_NEAR(l.lines[0].width, two, 0.01f);  // the trailing space does not count

    float w = TextGenerator::PreferredWidth("abcdefghij", At(1000, 100));
    TextLayout word = TextGenerator::Layout("abcdefghij", At(w / 2, 200));
    // The exact number of lines depends on the glyph widths, so only the fact that the word was
    // split is checked.
    EXPECT_GE(word.lines.size(), 2u);
    // Overflow keeps one line however narrow.
    TextSettings over = At(w / 2, 200);
    over.wrap = false;
    EXPECT_EQ(TextGenerator::Layout("abcdefghij", over).lines.size(), 1u);
    // A newline belongs to the line it ends, not to the one it opens.
    EXPECT_EQ(Lines(TextGenerator::Layout("a\nb", At(1000, 200))), (std::vector<std::u32string>{U"a\n", U"b"}));
}

TEST_F(TextTest, AlignmentTruncationAndBestFit) {
    float a = Advance(U'一', 20);
    FontFace* f = Font::Default()->Face(20);
    TextSettings s = At(10 * a, 3 * f->lineHeight);
    s.alignment = TextAnchor::MiddleCenter;
    TextLayout l = TextGenerator::Layout("一二", s);
    // Two characters in a width of ten leave eight free, and half of that, 4a, lies to the left.
    EXPECT_NEAR(l.lines[0].left, 4 * a, 0.5f);
    // Top is measured upwards from the rectangle's bottom: one line centred in a height of three
    // has its top at two line heights.
    EXPECT_NEAR(l.lines[0].top, 2 * f->lineHeight, 0.01f);  // a line's height below the rect's top

    // Two characters fit on a line, so six need three lines, but the height has room for only one
    // and a half.
    TextSettings t = At(2 * a + 1, 1.5f * f->lineHeight);
    TextLayout cut = TextGenerator::Layout("一二三四五六", t);
    EXPECT_EQ(cut.lines.size(), 1u);  // the lines that do not fit are dropped
    // A character on a dropped line keeps its entry, and a line of -1 marks it as not shown.
    EXPECT_EQ(cut.characters[3].line, -1);
    t.truncate = false;
    EXPECT_EQ(TextGenerator::Layout("一二三四五六", t).lines.size(), 3u);

    TextSettings fit = At(100, 30);
    fit.bestFit = true;
    fit.minSize = 5;
    fit.maxSize = 60;
    TextLayout bf = TextGenerator::Layout("一二三四五", fit);
    // Five characters share a width of 100, which leaves about 20 for each. The range allows for a
    // font whose advance differs a little from its size.
    EXPECT_LT(bf.fontSizeUsed, 21);
    EXPECT_GT(bf.fontSizeUsed, 15);
    EXPECT_EQ(bf.lines.size(), 1u);
    EXPECT_LE(bf.width, 100.5f);
}

TEST_F(TextTest, TheTextGraphicReportsCharactersAndLinksUnderAPoint) {
    Canvas* canvas = MakeCanvas();
    RectTransform* r = Rect(canvas->gameObject(), "Label", {0, 0}, {0, 0}, {0, 0}, {100, 100}, {400, 50});
    Text* t = r->gameObject()->AddComponent<Text>();
    t->fontSize = 20;
    t->text = "点击<link=hero>英雄</link>查看";
    // Layout has to run before the queries below, since they depend on where the characters ended
    // up.
    Canvas::ForceUpdateCanvases();
    float a = Advance(U'点', 20);
    float top = 150;  // the rect's top on the screen
    // Character 2 spans 2a to 3a from the rectangle's left edge at 100, so 2.5a is its middle. The
    // tags take no part in the numbering.
    EXPECT_EQ(t->GetLinkIdAt({100 + 2.5f * a, top - 10}), "hero");
    EXPECT_EQ(t->GetCharacterIndexAt({100 + 2.5f * a, top - 10}), 2);
    EXPECT_EQ(t->GetLinkIdAt({100 + 0.5f * a, top - 10}), "");
    // 45 below the top is still inside the rectangle, which is 50 high, so the miss comes from the
    // line and not from the bounds.
    EXPECT_EQ(t->GetLinkIndexAt({100 + 2.5f * a, top - 45}), -1);  // below the line
    // A caret goes to the nearest gap between characters: 1.9a lies within character 1 but is
    // closest to the gap before character 2.
    EXPECT_EQ(t->GetCaretIndexAt({100 + 1.9f * a, top - 10}), 2);
    // It draws one glyph per character, from the atlas.
    EXPECT_EQ(t->mesh().vertices.size(), 6u * 4);
    EXPECT_NEAR(t->preferredWidth(), 6 * a, 0.5f);
}

}  // namespace
}  // namespace mv::test
