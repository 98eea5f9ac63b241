#pragma once
// Rich-text tags in UI text: <b>, <i>, <color=#RRGGBB[AA] or a name>,
// <size=N>, <link=id> or <link="id"> (a span scripts can ask about by screen
// point), each closed by its </tag>, nested. A tag that is malformed, unknown or
// closes what is not open stays in the text as it was written. Parse never
// fails: any byte string gives a result (invalid UTF-8 becomes U+FFFD).
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.h"

namespace mv {

struct TextStyle {
    bool bold = false;
    bool italic = false;
    std::optional<Color> color;
    std::optional<float> size;
    int link = -1;  // index into RichText::links
    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

struct RichText {
    struct Run {
        size_t start = 0, end = 0;  // code point indices into `text`
        TextStyle style;
    };
    struct Link {
        std::string id;
        size_t start = 0, end = 0;  // code points
    };

    std::u32string text;  // without the tags
    std::vector<Run> runs;  // cover `text` in order; neighbours differ in style
    std::vector<Link> links;

    // With `rich` false the text is taken as it stands.
    static RichText Parse(std::string_view utf8, bool rich);
};

// UTF-8 to code points (invalid bytes become U+FFFD) and back.
std::u32string DecodeUtf8(std::string_view s);
std::string EncodeUtf8(std::u32string_view s);
// A colour by name ("red", "cyan", ...) or "#RRGGBB" / "#RRGGBBAA".
std::optional<Color> ParseColorValue(std::string_view v);

}  // namespace mv
