/*
 * Lays out styled text in a rectangle and measures it. Build does the work in a fixed order:
 * parse, shape, find breaks, cut into lines, stack the lines by height, then align them and place
 * the glyphs. Best fit and the preferred sizes run the same function but stop after the heights,
 * so they never touch the glyph atlas. Character positions come from advances stored per code
 * point, and the point queries read those positions back. Scratch arrays, the shaping buffer and
 * the break iterator are shared statics, so calls must stay on one thread.
 */
#include "engine/ui/text/TextGenerator.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb.h>
#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/ui/text/Font.h"
#include "engine/ui/text/FontFace.h"
#include "engine/ui/text/GlyphAtlas.h"
#include "engine/ui/text/RichText.h"

namespace mv {

namespace {

// One shaped glyph, in pixels. cluster is the index in the plain text of the code point it came
// from, which ties it to advances, lines and characters.
struct Shaped {
    uint32_t glyph = 0;
    uint32_t cluster = 0;
    float advance = 0, dx = 0, dy = 0;
    uint32_t style = 0;  // index into Work::styles
};

struct ShapedStyle {
    FontFace* face = nullptr;
    bool bold = false, italic = false;
    Color color;
};

// One line-break iterator for the process: making one is the slow part.
icu::BreakIterator* LineBreaker() {
    // Made on the first call. If that fails, null is kept for the rest of the process, and
    // FindBreaks then marks no breaks, leaving lines to be cut wherever they get too long.
    static std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode err = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> b(icu::BreakIterator::createLineInstance(icu::Locale::getRoot(), err));
        if (U_FAILURE(err)) b.reset();
        return b;
    }();
    return it.get();
}

// Characters that may hang over the right edge without causing a wrap and that are trimmed from a
// line's width. Newline is not among them and is tested separately.
bool IsSpace(char32_t c) { return c == U' ' || c == U'\t' || c == 0x3000 || c == 0xA0; }

// The common blocks answered at once; the rest asks HarfBuzz.
hb_script_t ScriptOf(char32_t c) {
    // Digits and ASCII punctuation count as common, so they stay in the same piece as the letters
    // around them.
    if (c < 0x80) {
        bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
        return letter ? HB_SCRIPT_LATIN : HB_SCRIPT_COMMON;
    }
    if ((c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF)) return HB_SCRIPT_HAN;
    if ((c >= 0x3000 && c <= 0x303F) || (c >= 0xFF01 && c <= 0xFF0F) || (c >= 0xFF1A && c <= 0xFF20)) return HB_SCRIPT_COMMON;
    return hb_unicode_script(hb_unicode_funcs_get_default(), c);
}

bool Weak(hb_script_t s) { return s == HB_SCRIPT_COMMON || s == HB_SCRIPT_INHERITED || s == HB_SCRIPT_UNKNOWN; }

// Everything one Build call passes between its steps. The per-code-point arrays are indexed like
// rich.text; breakBefore has one entry more, for the position after the last character.
struct Work {
    RichText rich;
    std::vector<ShapedStyle> styles;
    std::vector<Shaped> glyphs;
    std::vector<float> advance;        // per code point
    std::vector<FontFace*> faceOf;     // per code point
    std::vector<uint8_t> breakBefore;  // per code point: a line may start here
};

// Shapes every run; fills advances and faces per code point.
void Shape(Work& w, const TextSettings& s, Font* font, float scale) {
    const std::u32string& t = w.rich.text;
    w.glyphs.clear();
    w.glyphs.reserve(t.size());
    w.styles.clear();
    w.advance.assign(t.size(), 0);
    w.faceOf.assign(t.size(), nullptr);
    // One buffer serves all pieces. Clearing it also drops direction, script and language, which
    // is why they are set again for each piece.
    static hb_buffer_t* buf = hb_buffer_create();
    bool baseBold = s.fontStyle == FontStyle::Bold || s.fontStyle == FontStyle::BoldAndItalic;
    bool baseItalic = s.fontStyle == FontStyle::Italic || s.fontStyle == FontStyle::BoldAndItalic;
    for (const RichText::Run& run : w.rich.runs) {
        float size = (run.style.size ? *run.style.size : static_cast<float>(s.fontSize)) * scale;
        // Faces come in whole pixel sizes of at least 1: "<size=15>" at a scale of 0.5 asks for
        // 7.5 and gets 8.
        FontFace* face = font->Face(static_cast<int>(std::lround(std::max(1.0f, size))));
        // A run without a face is skipped; its characters keep an advance of 0 and a null face, so
        // they take no room and draw nothing.
        if (!face) continue;
        Color color = run.style.color ? *run.style.color : s.color;
        bool bold = baseBold || run.style.bold, italic = baseItalic || run.style.italic;
        auto styleIndex = static_cast<uint32_t>(w.styles.size());
        w.styles.push_back({face, bold, italic, color});
        // Split where the script changes between strong scripts.
        size_t a = run.start;
        while (a < run.end) {
            // A piece takes the first strong script it meets, and weak characters join whatever
            // piece is open. In "abc, 中文" the comma and space stay with the Latin letters, and the
            // split comes at index 5, where Han begins.
            hb_script_t script = HB_SCRIPT_COMMON;
            size_t b = a;
            for (; b < run.end; ++b) {
                if (t[b] == U'\n') break;
                hb_script_t sc = ScriptOf(t[b]);
                if (Weak(sc)) continue;
                if (Weak(script)) script = sc;
                else if (sc != script) break;
            }
            if (b == a) b = a + 1;  // a newline: its own piece, shaped to nothing
            for (size_t k = a; k < b; ++k) w.faceOf[k] = face;
            if (t[a] != U'\n') {
                hb_buffer_clear_contents(buf);
                // The whole text is passed with an offset and a length, so HarfBuzz sees the
                // characters around the piece and the clusters index the whole text, not the
                // piece.
                hb_buffer_add_utf32(buf, reinterpret_cast<const uint32_t*>(t.data()), static_cast<int>(t.size()),
                                    static_cast<unsigned>(a), static_cast<int>(b - a));
                hb_buffer_set_direction(buf, HB_DIRECTION_LTR);
                hb_buffer_set_script(buf, Weak(script) ? HB_SCRIPT_LATIN : script);
                hb_buffer_set_language(buf, hb_language_get_default());
                hb_shape(face->hb, buf, nullptr, 0);
                unsigned n = 0;
                hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &n);
                hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buf, &n);
                for (unsigned g = 0; g < n; ++g) {
                    Shaped sh{info[g].codepoint, info[g].cluster, static_cast<float>(pos[g].x_advance) / 64.0f,
                              static_cast<float>(pos[g].x_offset) / 64.0f, static_cast<float>(pos[g].y_offset) / 64.0f,
                              styleIndex};
                    // A cluster's full width goes to its first code point. When two letters form
                    // one ligature the second keeps an advance of 0, and sums over the text still
                    // come out right.
                    if (sh.cluster < w.advance.size()) w.advance[sh.cluster] += sh.advance;
                    w.glyphs.push_back(sh);
                }
            }
            a = b;
        }
    }
}

void FindBreaks(Work& w) {
    const std::u32string& t = w.rich.text;
    // Sized one past the text because the iterator also reports the end as a boundary.
    w.breakBefore.assign(t.size() + 1, 0);
    icu::BreakIterator* it = LineBreaker();
    if (!it || t.empty()) return;
    // ICU walks UTF-16; offsets map back to code points (one to one without
    // characters past the BMP).
    static std::u16string u16;
    // Maps UTF-16 offsets to code points, filled only when surrogate pairs occur. For "A",
    // U+1F600, "B" it holds 0, 1, 1, 2, 3, so a break at offset 3 lands on code point 2.
    static std::vector<uint32_t> cpAt;
    u16.clear();
    bool astral = false;
    for (char32_t c : t) {
        if (c >= 0x10000) {
            astral = true;
            c -= 0x10000;
            u16.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            u16.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            u16.push_back(static_cast<char16_t>(c));
        }
    }
    if (astral) {
        cpAt.clear();
        for (size_t i = 0; i < t.size(); ++i) {
            cpAt.push_back(static_cast<uint32_t>(i));
            if (t[i] >= 0x10000) cpAt.push_back(static_cast<uint32_t>(i));
        }
        cpAt.push_back(static_cast<uint32_t>(t.size()));
    }
    // A read-only alias of the buffer: no copy.
    icu::UnicodeString u(false, reinterpret_cast<const UChar*>(u16.data()), static_cast<int32_t>(u16.size()));
    // u only points into u16, so that buffer must stay unchanged until the walk below is done.
    it->setText(u);
    for (int32_t p = it->first(); p != icu::BreakIterator::DONE; p = it->next()) {
        if (p <= 0) continue;
        size_t cp = astral ? (static_cast<size_t>(p) < cpAt.size() ? cpAt[static_cast<size_t>(p)] : t.size())
                           : static_cast<size_t>(p);
        if (cp < w.breakBefore.size()) w.breakBefore[cp] = 1;
    }
}

struct Metrics {
    float ascender = 0, lineHeight = 0;
};

// Breaks into lines of at most `maxWidth` (when wrapping); fills widths.
std::vector<TextLayout::Line> BreakLines(const Work& w, float maxWidth, bool wrap) {
    std::vector<TextLayout::Line> lines;
    const std::u32string& t = w.rich.text;
    size_t start = 0;
    float x = 0;
    // Closes the line [start, end) and begins the next at `next`. Trailing spaces and the newline
    // stay in the range, so their characters still get positions, but they do not count in the
    // width used for alignment.
    auto finish = [&](size_t end, size_t next) {
        TextLayout::Line l;
        l.start = start;
        l.end = end;
        size_t visibleEnd = end;
        while (visibleEnd > start && (IsSpace(t[visibleEnd - 1]) || t[visibleEnd - 1] == U'\n')) --visibleEnd;
        for (size_t k = start; k < visibleEnd; ++k) l.width += w.advance[k];
        lines.push_back(l);
        start = next;
        x = 0;
    };
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] == U'\n') {
            finish(i + 1, i + 1);
            continue;
        }
        float adv = w.advance[i];
        // Requiring i > start gives every line at least one character, however narrow the
        // rectangle. With advances of 10 and a width of 45, "aa bb" overflows at index 4 and goes
        // back to the break at 3: the first line is 20 wide without its space.
        if (wrap && i > start && x + adv > maxWidth + 1e-3f && !IsSpace(t[i])) {
            size_t b = i;
            while (b > start && !w.breakBefore[b]) --b;
            if (b == start) b = i;  // no opportunity: break inside the word
            finish(b, b);
            // The characters between the break and i have moved to the new line, so their widths
            // count towards it before character i is added.
            for (size_t k = b; k < i; ++k) x += w.advance[k];
        }
        x += adv;
    }
    // Empty text still gives one line, and text ending in a newline gives an extra empty one, so
    // there is a line for the caret to stand on.
    if (start < t.size() || lines.empty() || (!t.empty() && t.back() == U'\n')) finish(t.size(), t.size());
    return lines;
}

TextLayout Build(std::string_view text, const TextSettings& s, int size, bool measureOnly) {
    TextLayout out;
    out.fontSizeUsed = size;
    Font* font = s.font ? s.font : Font::Default();
    // The scratch arrays keep their room between layouts (one at a time).
    static Work shared;
    static bool busy = false;
    Work local;
    Work& w = busy ? local : shared;
    // Restores the flag on every way out. Should Build be entered again while the shared arrays
    // are in use, as in the retry at its end, the inner call works on its own Work.
    struct Busy {
        bool& flag;
        bool was;
        ~Busy() { flag = was; }
    } guard{busy, busy};
    busy = true;
    w.rich = RichText::Parse(text, s.richText);
    out.text = w.rich.text;
    for (const auto& l : w.rich.links) out.links.push_back({l.id, l.start, l.end});
    out.characters.assign(out.text.size(), {});
    out.glyphs.reserve(out.text.size());
    // Without a font the result has text and links but no lines, and its characters keep line -1.
    if (!font) return out;
    // Sizes given in tags shrink and grow with best fit: from a font size of 20 down to 10 the
    // scale is 0.5, so "<size=30>" is shaped at 15.
    float scale = s.fontSize > 0 ? static_cast<float>(size) / static_cast<float>(s.fontSize) : 1.0f;
    Shape(w, s, font, scale);
    // breakBefore is filled only for wrapping, and BreakLines reads it only then; otherwise it may
    // still hold marks from an earlier text.
    if (s.wrap) FindBreaks(w);
    FontFace* base = font->Face(std::max(1, size));
    if (!base) return out;
    std::vector<TextLayout::Line> lines = BreakLines(w, s.rect.width, s.wrap);

    // Heights: the tallest face on each line.
    float top = 0;
    std::vector<TextLayout::Line> kept;
    for (TextLayout::Line& l : lines) {
        Metrics m{base->ascender, base->lineHeight};
        bool any = false;
        for (size_t k = l.start; k < l.end; ++k)
            if (FontFace* f = w.faceOf[k]; f && out.text[k] != U'\n') {
                // The first face replaces the base metrics instead of being compared with them, so
                // a line of small text may be lower than the base size. Empty lines and bare
                // newlines keep the base height.
                if (!any) m = {f->ascender, f->lineHeight};
                any = true;
                m.ascender = std::max(m.ascender, f->ascender);
                m.lineHeight = std::max(m.lineHeight, f->lineHeight);
            }
        l.height = m.lineHeight * s.lineSpacing;
        l.top = top;
        l.baseline = top + m.ascender;  // measured downwards for now
        // The first line that does not fit ends the block, and later ones go with it even if they
        // are smaller. Measuring ignores this, since Fits needs the full height to compare.
        if (s.truncate && !measureOnly && top + l.height > s.rect.height + 1e-3f) break;
        top += l.height;
        out.width = std::max(out.width, l.width);
        kept.push_back(l);
    }
    out.height = top;
    if (measureOnly) {
        out.lines = std::move(kept);
        return out;
    }

    int a = static_cast<int>(s.alignment);
    // The anchor is read as a 3 by 3 grid, and a / 3 is an integer division on purpose: 5 gives
    // column 2 and row 1, so hAlign is 1 and vAlign is 0.5.
    float hAlign = (a % 3) * 0.5f, vAlign = (a / 3) * 0.5f;
    // Local y grows upwards, while tops and baselines were measured downwards until here. With
    // yMax 100, a height of 100 and a block of 40 centred, the offset is 30, and a line top of 20
    // becomes 50.
    float offsetY = (s.rect.height - out.height) * vAlign;
    for (size_t li = 0; li < kept.size(); ++li) {
        TextLayout::Line& l = kept[li];
        l.left = s.rect.x + (s.rect.width - l.width) * hAlign;
        float lineTop = s.rect.yMax() - offsetY - l.top;
        l.baseline = s.rect.yMax() - offsetY - l.baseline;
        l.top = lineTop;
        float x = l.left;
        for (size_t k = l.start; k < l.end; ++k) {
            out.characters[k] = {x, w.advance[k], static_cast<int>(li)};
            x += w.advance[k];
        }
    }
    // Glyphs, placed from their characters' pens.
    GlyphAtlas& atlas = GlyphAtlas::Get();
    atlas.texture();
    uint64_t gen = atlas.generation();
    size_t lastCluster = static_cast<size_t>(-1);
    float pen = 0;
    for (const Shaped& g : w.glyphs) {
        if (g.cluster >= out.characters.size()) continue;
        const TextLayout::Character& ch = out.characters[g.cluster];
        if (ch.line < 0) continue;
        // Glyphs of one cluster follow each other from the same pen, as with a letter and its
        // separate accent. A new cluster starts again at its character's x, which also carries
        // glyphs over to the next line.
        if (g.cluster != lastCluster) {
            pen = ch.x;
            lastCluster = g.cluster;
        }
        const ShapedStyle& st = w.styles[g.style];
        const GlyphImage& img = atlas.Glyph(*st.face, g.glyph, st.bold, st.italic);
        if (!img.empty) {
            float baseline = kept[static_cast<size_t>(ch.line)].baseline;
            // y1 is the top edge of the bitmap and the rectangle stores the bottom: baseline 100,
            // top 10 and height 12 give y 98.
            float x0 = pen + g.dx + img.left, y1 = baseline + g.dy + img.top;
            out.glyphs.push_back({g.cluster, {x0, y1 - img.height, img.width, img.height}, img.uv, st.color});
        }
        pen += g.advance;
    }
    // A full atlas started over while placing: what was placed before is stale.
    if (atlas.generation() != gen) return Build(text, s, size, false);
    out.atlasGeneration = gen;
    out.lines = std::move(kept);
    return out;
}

bool Fits(std::string_view text, const TextSettings& s, int size) {
    TextLayout m = Build(text, s, size, true);
    if (m.height > s.rect.height + 1e-3f) return false;
    if (!s.wrap && m.width > s.rect.width + 1e-3f) return false;
    // Wrapping cannot help a single character wider than the rectangle.
    for (const auto& l : m.lines)
        if (l.width > s.rect.width + 1e-3f) return false;
    return true;
}

}  // namespace

TextLayout TextGenerator::Layout(std::string_view text, const TextSettings& s) {
    int size = s.fontSize;
    if (s.bestFit) {
        int lo = std::max(1, std::min(s.minSize, s.maxSize)), hi = std::max(lo, s.maxSize);
        // Halves the range until the largest fitting size is left, assuming that whatever fits at
        // one size fits at smaller ones. From 10 to 40 with 18 as the answer it tries 25, 17, 21,
        // 19 and 18. If nothing fits, the smallest size is used.
        int best = lo;
        while (lo <= hi) {
            int mid = (lo + hi) / 2;
            if (Fits(text, s, mid)) {
                best = mid;
                lo = mid + 1;
            } else {
                hi = mid - 1;
            }
        }
        size = best;
    }
    return Build(text, s, size, false);
}

float TextGenerator::PreferredWidth(std::string_view text, const TextSettings& s) {
    TextSettings m = s;
    m.wrap = false;
    m.bestFit = false;
    return Build(text, m, s.fontSize, true).width;
}

float TextGenerator::PreferredHeight(std::string_view text, const TextSettings& s) {
    // wrap and rect.width stay as the caller set them, so the height is that of the text wrapped
    // at that width.
    TextSettings m = s;
    m.bestFit = false;
    return Build(text, m, s.fontSize, true).height;
}

int TextLayout::CharacterAt(Vector2 p) const {
    for (size_t li = 0; li < lines.size(); ++li) {
        const Line& l = lines[li];
        // A line covers its top down to top minus height. Lines cut off by truncation are not in
        // the list, so their characters cannot be hit.
        if (p.y > l.top || p.y < l.top - l.height) continue;
        for (size_t k = l.start; k < l.end; ++k) {
            const Character& c = characters[k];
            if (p.x >= c.x && p.x < c.x + c.advance) return static_cast<int>(k);
        }
    }
    return -1;
}

int TextLayout::CaretIndexAt(Vector2 p) const {
    if (lines.empty()) return 0;
    size_t li = 0;
    // Tops fall from line to line, so this ends on the lowest line whose top is not below the
    // point. Above the block the first line stays chosen, below it the last.
    for (size_t i = 0; i < lines.size(); ++i)
        if (p.y <= lines[i].top) li = i;
    const Line& l = lines[li];
    size_t end = l.end;
    // The caret stops before the newline; the index after it would already belong to the next
    // line.
    if (end > l.start && text[end - 1] == U'\n') --end;
    for (size_t k = l.start; k < end; ++k) {
        const Character& c = characters[k];
        // The middle of a character decides: with x 10 and advance 8, a point at 13 puts the caret
        // before it and one at 15 after it.
        if (p.x < c.x + c.advance * 0.5f) return static_cast<int>(k);
    }
    return static_cast<int>(end);
}

int TextLayout::LinkAt(Vector2 p) const {
    int ch = CharacterAt(p);
    if (ch < 0) return -1;
    // Links are listed in the order they were opened, so where they nest the outer one is
    // returned.
    for (size_t i = 0; i < links.size(); ++i)
        if (static_cast<size_t>(ch) >= links[i].start && static_cast<size_t>(ch) < links[i].end) return static_cast<int>(i);
    return -1;
}

}  // namespace mv
