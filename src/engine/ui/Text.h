#pragma once
// A text graphic: the string (rich-text tags by supportRichText), its font
// (null: the default font), size, style, colour, alignment, line spacing,
// horizontal overflow (Wrap or Overflow), vertical overflow (Truncate or
// Overflow) and best fit between resizeTextMinSize and resizeTextMaxSize. Its
// glyphs come from the glyph atlas and draw with the UI/Text material. As a
// layout element it reports its preferred width (unwrapped) and height (wrapped
// at its width). The layout is kept until something it depends on changes.
#include <string>

#include "engine/ui/Graphic.h"
#include "engine/ui/layout/LayoutInterfaces.h"
#include "engine/ui/text/Font.h"
#include "engine/ui/text/TextGenerator.h"

namespace mv {

class Text : public Graphic, public ILayoutElement {
public:
    MV_CLASS(Text, Graphic)

    enum class HorizontalWrapMode { Wrap = 0, Overflow = 1 };
    enum class VerticalWrapMode { Truncate = 0, Overflow = 1 };

    std::string text;
    Handle<Font> font;
    int fontSize = 14;
    FontStyle fontStyle = FontStyle::Normal;
    float lineSpacing = 1;
    bool supportRichText = true;
    TextAnchor alignment = TextAnchor::UpperLeft;
    bool alignByGeometry = false;
    HorizontalWrapMode horizontalOverflow = HorizontalWrapMode::Wrap;
    VerticalWrapMode verticalOverflow = VerticalWrapMode::Truncate;
    bool resizeTextForBestFit = false;
    int resizeTextMinSize = 10;
    int resizeTextMaxSize = 40;

    // The layout for the current rectangle and settings.
    const TextLayout& layout();
    TextSettings Settings() const;
    // The character or link under a screen point (-1 when none); the link's id
    // ("" when none).
    int GetCharacterIndexAt(Vector2 screenPoint);
    int GetLinkIndexAt(Vector2 screenPoint);
    std::string GetLinkIdAt(Vector2 screenPoint);
    // The caret index nearest to a screen point.
    int GetCaretIndexAt(Vector2 screenPoint);
    bool ScreenToLocal(Vector2 screenPoint, Vector2& local);

    const Texture* mainTexture() const override;
    const Material* materialForRendering() const override;
    void OnPopulateMesh(UIMesh& m) override;

    float minWidth() const override { return 0; }
    float minHeight() const override { return 0; }
    float preferredWidth() const override;
    float preferredHeight() const override;
    float flexibleWidth() const override { return -1; }
    float flexibleHeight() const override { return -1; }
    int layoutPriority() const override { return 0; }

private:
    TextLayout layout_;
    TextSettings laidSettings_;
    std::string laidText_;
    bool laid_ = false;
};

}  // namespace mv
