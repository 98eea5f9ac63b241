#pragma once
// Text layout: rich-text tags parsed, runs shaped with HarfBuzz (split where the
// style or the script changes), lines broken where ICU's line breaking allows
// (between words in Latin text, between most characters in Chinese) or at
// "\n", lines aligned in the rectangle and glyphs placed from the glyph atlas.
// Horizontal overflow either wraps or lets lines run on; vertical overflow
// either drops the lines that do not fit or lets them run on. Best fit picks the
// largest size from min to max at which the text fits. The layout also answers
// where each character is, which character or link lies under a point, and the
// preferred width (no wrapping) and height (wrapped at the given width).
// UI text and world-space text use the same layout. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.h"
#include "engine/ui/layout/LayoutInterfaces.h"

namespace mv {

class Font;

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };

struct TextSettings {
    Font* font = nullptr;  // null: the default font
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    float lineSpacing = 1;
    bool richText = true;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool wrap = true;            // horizontal overflow Wrap (else Overflow)
    bool truncate = true;        // vertical overflow Truncate (else Overflow)
    bool bestFit = false;
    int minSize = 10, maxSize = 40;
    Color color = Color::White();
    Rect rect;                   // where the text goes, in local units
    friend bool operator==(const TextSettings&, const TextSettings&) = default;
};

struct TextLayout {
    struct Glyph {
        size_t character = 0;  // code point index in the plain text
        Rect rect;             // local
        Rect uv;               // in the glyph atlas
        Color color;
    };
    struct Line {
        size_t start = 0, end = 0;  // code points [start, end)
        float top = 0;              // local y of its top
        float height = 0;
        float width = 0;            // without trailing spaces
        float baseline = 0;         // local y
        float left = 0;             // local x where it starts
    };
    struct Character {
        float x = 0;        // local x of its left edge
        float advance = 0;
        int line = -1;      // -1: cut off (not shown)
    };
    struct Link {
        std::string id;
        size_t start = 0, end = 0;
    };

    std::u32string text;  // the plain text (tags removed)
    std::vector<Glyph> glyphs;
    std::vector<Line> lines;
    std::vector<Character> characters;
    std::vector<Link> links;
    int fontSizeUsed = 0;
    float width = 0, height = 0;  // of the laid-out block
    uint64_t atlasGeneration = 0;

    // The character whose box holds the point (-1 when none).
    int CharacterAt(Vector2 local) const;
    // The caret index nearest to the point (0..text size), for input fields.
    int CaretIndexAt(Vector2 local) const;
    // The link under the point (-1 when none).
    int LinkAt(Vector2 local) const;
};

class TextGenerator {
public:
    static TextLayout Layout(std::string_view text, const TextSettings& settings);
    static float PreferredWidth(std::string_view text, const TextSettings& settings);
    static float PreferredHeight(std::string_view text, const TextSettings& settings);
};

}  // namespace mv
