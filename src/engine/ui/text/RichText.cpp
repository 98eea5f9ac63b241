/*
 * Turns UTF-8 text with inline tags into plain code points plus style runs and link spans. Parse
 * decodes the bytes first, so positions in its result count code points, then walks them once with
 * a current style and a stack of open tags; the colour and quote helpers interpret tag values. Bad
 * input is not reported as an error: undecodable bytes become U+FFFD, and a tag that cannot be
 * applied is left in the text character by character.
 */
#include "engine/ui/text/RichText.h"

#include <algorithm>
#include <cstdlib>

namespace mv {

// The lead byte gives the sequence length and the top bits, and each continuation byte adds six
// more: E4 B8 AD starts as 4, becomes 0x138, then 0x4E2D. On any error one U+FFFD is written and
// only one byte is skipped, so decoding picks up again at the next valid lead byte.
std::u32string DecodeUtf8(std::string_view s) {
    std::u32string out;
    out.reserve(s.size());
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        char32_t cp;
        int extra;
        if (c < 0x80) {
            cp = c;
            extra = 0;
        } else if ((c & 0xE0) == 0xC0) {
            cp = c & 0x1F;
            extra = 1;
        } else if ((c & 0xF0) == 0xE0) {
            cp = c & 0x0F;
            extra = 2;
        } else if ((c & 0xF8) == 0xF0) {
            cp = c & 0x07;
            extra = 3;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // The last byte of the sequence would lie past the end, so the read below must not happen.
        // A text ending in E4 B8 gives two U+FFFD, one for each byte, since B8 alone is no lead
        // byte.
        if (i + static_cast<size_t>(extra) >= s.size()) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            auto d = static_cast<unsigned char>(s[i + static_cast<size_t>(k)]);
            if ((d & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            cp = (cp << 6) | (d & 0x3F);
        }
        // Overlong forms, surrogates and values past U+10FFFF are invalid too.
        static const char32_t minFor[4] = {0, 0x80, 0x800, 0x10000};
        // minFor is indexed by the number of continuation bytes: C0 80 decodes to 0, below the
        // 0x80 a two-byte form must reach, so it is rejected.
        if (!ok || cp < minFor[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        out.push_back(cp);
        i += static_cast<size_t>(extra) + 1;
    }
    return out;
}

// The inverse of DecodeUtf8: the size of the code point picks one to four bytes. U+00E9 gives C3
// A9, from 0xC0 | 3 and 0x80 | 0x29. The reserve is only a lower bound, as non-ASCII characters
// take more than one byte.
std::string EncodeUtf8(std::u32string_view s) {
    std::string out;
    out.reserve(s.size());
    for (char32_t c : s) {
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

namespace {

// Returns -1 for a character that is no hex digit, which ParseColorValue uses to reject the whole
// value.
int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

struct Named {
    const char* name;
    Color c;
};
// The names rich text of such engines knows.
const Named kNames[] = {
    {"aqua", {0, 1, 1, 1}},           {"black", {0, 0, 0, 1}},          {"blue", {0, 0, 1, 1}},
    {"brown", {0.647f, 0.165f, 0.165f, 1}}, {"cyan", {0, 1, 1, 1}},    {"darkblue", {0, 0, 0.627f, 1}},
    {"fuchsia", {1, 0, 1, 1}},        {"green", {0, 0.502f, 0, 1}},     {"grey", {0.502f, 0.502f, 0.502f, 1}},
    {"lightblue", {0.678f, 0.847f, 0.902f, 1}}, {"lime", {0, 1, 0, 1}}, {"magenta", {1, 0, 1, 1}},
    {"maroon", {0.502f, 0, 0, 1}},    {"navy", {0, 0, 0.502f, 1}},      {"olive", {0.502f, 0.502f, 0, 1}},
    {"orange", {1, 0.647f, 0, 1}},    {"purple", {0.502f, 0, 0.502f, 1}}, {"red", {1, 0, 0, 1}},
    {"silver", {0.753f, 0.753f, 0.753f, 1}}, {"teal", {0, 0.502f, 0.502f, 1}}, {"white", {1, 1, 1, 1}},
    {"yellow", {1, 1, 0, 1}},
};

// Strips one matching pair of quotes. The size check keeps a lone quote from counting as both its
// opening and its closing. The result is a view into the caller's characters and lives no longer
// than they do.
std::string_view Unquote(std::string_view v) {
    if (v.size() >= 2 && ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\'')))
        return v.substr(1, v.size() - 2);
    return v;
}

}  // namespace

std::optional<Color> ParseColorValue(std::string_view v) {
    v = Unquote(v);
    if (!v.empty() && v[0] == '#') {
        // Only six or eight digits pass, which also keeps the index into ch at 3 or less. With six
        // digits alpha keeps its default of 1: "#FF8000" gives 1, 128/255 (about 0.502), 0 and 1.
        if (v.size() != 7 && v.size() != 9) return std::nullopt;
        float ch[4] = {0, 0, 0, 1};
        for (size_t i = 0; i * 2 + 1 < v.size(); ++i) {
            int hi = Hex(v[1 + i * 2]), lo = Hex(v[2 + i * 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            ch[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
        return Color{ch[0], ch[1], ch[2], ch[3]};
    }
    // The comparison is exact, so "Red" is not found, and the caller then treats the tag as plain
    // text.
    for (const Named& n : kNames)
        if (v == n.name) return n.c;
    return std::nullopt;
}

RichText RichText::Parse(std::string_view utf8, bool rich) {
    RichText out;
    std::u32string src = DecodeUtf8(utf8);
    if (!rich) {
        out.text = std::move(src);
        if (!out.text.empty()) out.runs.push_back({0, out.text.size(), {}});
        return out;
    }
    // One opened tag: the style to return to when it closes and, for a link, its index in
    // out.links. An index is kept because that vector may move its elements as it grows; the
    // largest size_t means no link.
    struct Open {
        std::string tag;
        TextStyle before;
        size_t link = static_cast<size_t>(-1);
    };
    std::vector<Open> stack;
    TextStyle cur;
    out.text.reserve(src.size());
    // Adds one character and extends the last run when the style is unchanged, so neighbouring
    // runs differ and none is empty. "<b>a</b><b>b</b>" ends up as a single bold run, and
    // "<b></b>" leaves no run at all.
    auto push = [&](char32_t c) {
        size_t at = out.text.size();
        out.text.push_back(c);
        if (out.runs.empty() || !(out.runs.back().style == cur)) out.runs.push_back({at, at + 1, cur});
        else out.runs.back().end = at + 1;
    };
    size_t i = 0;
    while (i < src.size()) {
        if (src[i] != U'<') {
            push(src[i++]);
            continue;
        }
        size_t close = src.find(U'>', i + 1);
        // Tags are short ASCII; anything else is text.
        if (close == std::u32string::npos || close - i > 128) {
            // Only the '<' is taken as text and scanning goes on right behind it, so a real tag
            // further along is still found: in "a < b<b>c</b>" the first '<' stays and the "<b>"
            // works.
            push(src[i++]);
            continue;
        }
        std::string body;
        bool ascii = true;
        for (size_t k = i + 1; k < close; ++k) {
            if (src[k] > 0x7E || src[k] < 0x20) ascii = false;
            body.push_back(static_cast<char>(src[k] & 0x7F));
        }
        bool handled = false;
        if (ascii && !body.empty()) {
            if (body[0] == '/') {
                std::string name = body.substr(1);
                // Only the innermost open tag can be closed. In "<b><i>x</b>" the "</b>" meets "i"
                // on top of the stack, so it stays in the text and both styles run on.
                if (!stack.empty() && stack.back().tag == name) {
                    if (stack.back().link != static_cast<size_t>(-1)) out.links[stack.back().link].end = out.text.size();
                    cur = stack.back().before;
                    stack.pop_back();
                    handled = true;
                }
            } else {
                // The first '=' splits name from value, so a link id may contain more of them. The
                // checks on eq below make "<b=1>" and a bare "<color>" count as text.
                size_t eq = body.find('=');
                std::string name = body.substr(0, eq);
                std::string value = eq == std::string::npos ? "" : body.substr(eq + 1);
                TextStyle next = cur;
                size_t link = static_cast<size_t>(-1);
                bool ok = false;
                if (name == "b" && eq == std::string::npos) {
                    next.bold = true;
                    ok = true;
                } else if (name == "i" && eq == std::string::npos) {
                    next.italic = true;
                    ok = true;
                } else if (name == "color" && eq != std::string::npos) {
                    if (auto c = ParseColorValue(value)) {
                        next.color = *c;
                        ok = true;
                    }
                } else if (name == "size" && eq != std::string::npos) {
                    std::string v(Unquote(value));
                    char* end = nullptr;
                    double d = v.empty() ? 0 : std::strtod(v.c_str(), &end);
                    // strtod must have consumed the whole value, so "12px" fails. An empty value
                    // leaves end null and fails too, and the range test turns away "nan" and
                    // "inf".
                    if (end && *end == '\0' && d > 0 && d <= 1000) {
                        next.size = static_cast<float>(d);
                        ok = true;
                    }
                } else if (name == "link" && eq != std::string::npos) {
                    std::string id(Unquote(value));
                    link = out.links.size();
                    // The link starts out empty at the current position; its end is filled in by
                    // the closing tag, or after the loop if none comes.
                    out.links.push_back({id, out.text.size(), out.text.size()});
                    next.link = static_cast<int>(link);
                    ok = true;
                }
                if (ok) {
                    // The style from before the tag is saved here, ahead of the change to cur, so
                    // that closing the tag restores exactly what surrounded it.
                    stack.push_back({name, cur, link});
                    cur = next;
                    handled = true;
                }
            }
        }
        if (handled) {
            i = close + 1;
        } else {
            push(src[i++]);
        }
    }
    // Links still open at the end run to the end.
    for (const Open& o : stack)
        if (o.link != static_cast<size_t>(-1)) out.links[o.link].end = out.text.size();
    return out;
}

}  // namespace mv
