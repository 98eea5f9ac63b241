#pragma once
// A sprite in a rectangle: stretched (Simple, optionally keeping the sprite's
// aspect), nine-sliced by the sprite's border (Sliced), repeated (Tiled), or
// partly shown (Filled: horizontally or vertically from an origin edge, or
// radially around a corner, an edge's middle or the centre, by fillAmount and
// fillClockwise). Without a sprite it is a plain coloured rectangle. As a
// layout element it reports the sprite's size as its preferred size.
#include "engine/render/Sprite.h"
#include "engine/ui/Graphic.h"
#include "engine/ui/layout/LayoutInterfaces.h"

namespace mv {

class Image : public Graphic, public ILayoutElement {
public:
    MV_CLASS(Image, Graphic)

    enum class Type { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
    enum class FillMethod { Horizontal = 0, Vertical = 1, Radial90 = 2, Radial180 = 3, Radial360 = 4 };
    // fillOrigin values: Horizontal Left 0 / Right 1; Vertical Bottom 0 / Top 1;
    // Radial90 BottomLeft 0, TopLeft 1, TopRight 2, BottomRight 3; Radial180 Bottom
    // 0, Left 1, Top 2, Right 3; Radial360 Bottom 0, Right 1, Top 2, Left 3.

    Handle<Sprite> sprite;
    Handle<Sprite> overrideSprite;
    Type type = Type::Simple;
    bool preserveAspect = false;
    bool fillCenter = true;
    FillMethod fillMethod = FillMethod::Radial360;
    float fillAmount = 1;
    bool fillClockwise = true;
    int fillOrigin = 0;
    float pixelsPerUnitMultiplier = 1;

    Sprite* activeSprite() const;
    bool hasBorder() const;
    // Canvas units per sprite pixel.
    float pixelsPerUnit() const;

    const Texture* mainTexture() const override;
    void OnPopulateMesh(UIMesh& m) override;
    void SetNativeSize() override;

    float minWidth() const override { return 0; }
    float minHeight() const override { return 0; }
    float preferredWidth() const override;
    float preferredHeight() const override;
    float flexibleWidth() const override { return -1; }
    float flexibleHeight() const override { return -1; }
    int layoutPriority() const override { return 0; }

private:
    void Simple(UIMesh& m, Rect r, Rect uv) const;
    void Sliced(UIMesh& m, Rect r, Rect uv) const;
    void Tiled(UIMesh& m, Rect r, Rect uv) const;
    void Filled(UIMesh& m, Rect r, Rect uv) const;
};

class RawImage : public Graphic {
public:
    MV_CLASS(RawImage, Graphic)

    Handle<Texture> texture;
    // The part of the texture shown, in texture coordinates.
    Rect uvRect{0, 0, 1, 1};

    const Texture* mainTexture() const override { return texture.Get(); }
    void OnPopulateMesh(UIMesh& m) override;
    void SetNativeSize() override;
};

}  // namespace mv
