/*
 * Lays out a string through TextGenerator and serves drawing and hit tests from the cached result.
 * The mesh, the line and character counts and the screen-point queries all go through layout(),
 * which regenerates only when its inputs have changed. Queries first convert the screen point into
 * the rectangle's local space, the space the layout is asked in. Preferred sizes are measured
 * separately and do not touch the cache.
 */
#include "engine/ui/Text.h"

#include "engine/core/GameObject.h"
#include "engine/render/Material.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"
#include "engine/ui/RectTransformUtility.h"
#include "engine/ui/text/GlyphAtlas.h"

namespace mv {

void Text::Declare(TypeBuilder<Text>& t) {
    t.Module("Engine")
        .Field("text", &Text::text)
        .Field("font", &Text::font)
        .Field("fontSize", &Text::fontSize)
        .Field("fontStyle", &Text::fontStyle)
        .Field("lineSpacing", &Text::lineSpacing)
        .Field("supportRichText", &Text::supportRichText)
        .Field("alignment", &Text::alignment)
        .Field("alignByGeometry", &Text::alignByGeometry)
        .Field("horizontalOverflow", &Text::horizontalOverflow)
        .Field("verticalOverflow", &Text::verticalOverflow)
        .Field("resizeTextForBestFit", &Text::resizeTextForBestFit)
        .Field("resizeTextMinSize", &Text::resizeTextMinSize)
        .Field("resizeTextMaxSize", &Text::resizeTextMaxSize)
        .Property("preferredWidth", [](Text& x) { return x.preferredWidth(); })
        .Property("preferredHeight", [](Text& x) { return x.preferredHeight(); })
        .Property("lineCount", [](Text& x) { return static_cast<int>(x.layout().lines.size()); })
        .Property("characterCount", [](Text& x) { return static_cast<int>(x.layout().text.size()); })
        .Property("fontSizeUsedForBestFit", [](Text& x) { return x.layout().fontSizeUsed; })
        .Method("GetCharacterIndexAt", &Text::GetCharacterIndexAt)
        .Method("GetLinkIndexAt", &Text::GetLinkIndexAt)
        .Method("GetLinkIdAt", &Text::GetLinkIdAt)
        .Method("GetCaretIndexAt", &Text::GetCaretIndexAt)
        .Enum<FontStyle>("FontStyle", {{"Normal", FontStyle::Normal}, {"Bold", FontStyle::Bold},
                                       {"Italic", FontStyle::Italic}, {"BoldAndItalic", FontStyle::BoldAndItalic}})
        .Enum<TextAnchor>("TextAnchor", TextAnchorNames())
        .Enum<HorizontalWrapMode>("HorizontalWrapMode", {{"Wrap", HorizontalWrapMode::Wrap}, {"Overflow", HorizontalWrapMode::Overflow}})
        .Enum<VerticalWrapMode>("VerticalWrapMode", {{"Truncate", VerticalWrapMode::Truncate}, {"Overflow", VerticalWrapMode::Overflow}});
}

// Gathers the inputs of a layout other than the string itself. layout() compares this snapshot
// with the last one, so a field that affects the result must be copied here, or changing it would
// leave the old layout in use.
TextSettings Text::Settings() const {
    TextSettings s;
    s.font = font.Get();
    s.fontSize = fontSize;
    s.fontStyle = fontStyle;
    s.lineSpacing = lineSpacing;
    s.richText = supportRichText;
    s.alignment = alignment;
    s.wrap = horizontalOverflow == HorizontalWrapMode::Wrap;
    s.truncate = verticalOverflow == VerticalWrapMode::Truncate;
    s.bestFit = resizeTextForBestFit;
    s.minSize = resizeTextMinSize;
    s.maxSize = resizeTextMaxSize;
    s.color = color;
    // Being part of the snapshot, the rectangle makes a resize trigger a new layout.
    s.rect = GetPixelAdjustedRect();
    return s;
}

const TextLayout& Text::layout() {
    TextSettings s = Settings();
    // Glyphs hold texture coordinates into the shared atlas, so a new atlas generation makes the
    // cached ones stale even when text and settings are unchanged. laid_ forces the first layout,
    // when there is nothing to compare with.
    if (!laid_ || !(s == laidSettings_) || laidText_ != text || layout_.atlasGeneration != GlyphAtlas::Get().generation()) {
        layout_ = TextGenerator::Layout(text, s);
        laidSettings_ = s;
        laidText_ = text;
        laid_ = true;
    }
    // The reference is to the member, so a later call that regenerates the layout overwrites what
    // the caller is holding.
    return layout_;
}

// Measured anew on each call: this method is const and cannot go through the cache in layout().
float Text::preferredWidth() const { return TextGenerator::PreferredWidth(text, Settings()); }

float Text::preferredHeight() const {
    TextSettings s = Settings();
    return TextGenerator::PreferredHeight(text, s);
}

const Texture* Text::mainTexture() const { return GlyphAtlas::Get().texture(); }

const Material* Text::materialForRendering() const {
    Material* m = material.Get();
    // An assigned material wins; otherwise the built-in text material is used.
    return m ? m : Material::Builtin("Text-Default");
}

void Text::OnPopulateMesh(UIMesh& m) {
    const TextLayout& l = layout();
    // Each glyph carries its own colour, which is why a colour change has to pass through layout()
    // as well.
    for (const TextLayout::Glyph& g : l.glyphs) m.AddQuad(g.rect.min(), g.rect.max(), g.uv.min(), g.uv.max(), g.color);
}

bool Text::ScreenToLocal(Vector2 sp, Vector2& local) {
    Canvas* c = canvas();
    // With no canvas the conversion gets a null camera.
    return RectTransformUtility::ScreenPointToLocalPointInRectangle(rectTransform(), sp, c ? c->eventCamera() : nullptr, local);
}

int Text::GetCharacterIndexAt(Vector2 sp) {
    Vector2 p;
    // -1 also covers a screen point that cannot be converted to the rectangle.
    return ScreenToLocal(sp, p) ? layout().CharacterAt(p) : -1;
}

int Text::GetLinkIndexAt(Vector2 sp) {
    Vector2 p;
    return ScreenToLocal(sp, p) ? layout().LinkAt(p) : -1;
}

std::string Text::GetLinkIdAt(Vector2 sp) {
    int i = GetLinkIndexAt(sp);
    // The index came from the same layout: nothing changes between the two layout() calls, so it
    // still fits the links list. The negative check must come before the cast to size_t, which
    // would turn -1 into a huge index.
    return i < 0 ? std::string() : layout().links[static_cast<size_t>(i)].id;
}

int Text::GetCaretIndexAt(Vector2 sp) {
    Vector2 p;
    // Falls back to 0, not -1, so the result can be used as a caret position even when the
    // conversion fails.
    return ScreenToLocal(sp, p) ? layout().CaretIndexAt(p) : 0;
}

}  // namespace mv
