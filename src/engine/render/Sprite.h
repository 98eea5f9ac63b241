#pragma once
// A sprite is a rectangle of a texture with a pivot, a border for sliced
// (nine-patch) drawing and a number of texture pixels per world unit. A sprite
// sheet is one texture with named sprites (from the sheet's sidecar JSON).
// Main thread only.
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.h"
#include "engine/render/RenderAsset.h"
#include "engine/render/Texture.h"

namespace mv {

class Sprite : public RenderAsset {
public:
    MV_CLASS(Sprite, RenderAsset)
    Sprite() = default;

    // rect in texture pixels (x, y from the bottom-left); pivot in parts of the
    // rect (0.5, 0.5 is the centre); border: left, bottom, right, top in pixels.
    static Sprite* Create(Texture* texture, Rect rect, Vector2 pivot = {0.5f, 0.5f}, float pixelsPerUnit = 100,
                          Vector4 border = {});

    Texture* texture() const { return texture_.Get(); }
    Rect rect() const { return rect_; }
    Vector2 pivot() const { return pivot_; }         // in parts of the rect
    Vector2 pivotPixels() const { return {pivot_.x * rect_.width, pivot_.y * rect_.height}; }
    Vector4 border() const { return border_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    // The rect in texture coordinates (0..1).
    Rect uvRect() const;
    // The sprite's extent in world units around its pivot.
    Bounds bounds() const { return bounds_; }

private:
    Handle<Texture> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    Vector4 border_;
    float pixelsPerUnit_ = 100;
    Bounds bounds_;  // from the rect, pivot and pixels per unit, fixed at Create
};

class SpriteSheet : public RenderAsset {
public:
    MV_CLASS(SpriteSheet, RenderAsset)
    Texture* texture() const { return texture_.Get(); }
    void set_texture(Texture* t) { texture_ = t; }
    // By name; null when the sheet has none.
    Sprite* GetSprite(std::string_view name) const;
    const std::vector<Handle<Sprite>>& sprites() const { return sprites_; }
    void Add(Sprite* s) { sprites_.emplace_back(s); }

private:
    Handle<Texture> texture_;
    std::vector<Handle<Sprite>> sprites_;
};

}  // namespace mv
