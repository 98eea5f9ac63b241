/*
 * Builds sprites from a texture rectangle and works out their size in world units and their
 * texture coordinates. The world extent is computed once at creation, while texture coordinates
 * are derived from the texture's current size on each call. Sheets find their sprites by a linear
 * search on the name.
 */
#include "engine/render/Sprite.h"

namespace mv {

void Sprite::Declare(TypeBuilder<Sprite>& t) {
    t.Module("Engine")
        .Property("texture", &Sprite::texture)
        // Rects travel as (x, y, width, height).
        .Property("rect", [](Sprite& s) { Rect r = s.rect(); return Vector4{r.x, r.y, r.width, r.height}; })
        .Property("pivot", [](Sprite& s) { return s.pivotPixels(); })
        .Property("border", &Sprite::border)
        .Property("pixelsPerUnit", &Sprite::pixelsPerUnit)
        .Static("Create", [](Texture* tex, Vector4 r, Vector2 pivot, float ppu) {
            return Sprite::Create(tex, {r.x, r.y, r.z, r.w}, pivot, ppu > 0 ? ppu : 100);
        })
        .Static("Create", [](Texture* tex, Vector4 r, Vector2 pivot, float ppu, Vector4 border) {
            return Sprite::Create(tex, {r.x, r.y, r.z, r.w}, pivot, ppu > 0 ? ppu : 100, border);
        });
}

// A 200 by 100 pixel rect at 100 pixels per unit with a centred pivot is 2 by 1 units, so its
// bounds run from (-1, -0.5) to (1, 0.5).
Sprite* Sprite::Create(Texture* texture, Rect rect, Vector2 pivot, float pixelsPerUnit, Vector4 border) {
    auto* s = new Sprite();
    s->texture_ = texture;
    s->rect_ = rect;
    s->pivot_ = pivot;
    s->pixelsPerUnit_ = pixelsPerUnit > 0 ? pixelsPerUnit : 100;
    s->border_ = border;
    float w = rect.width / s->pixelsPerUnit_, h = rect.height / s->pixelsPerUnit_;
    Vector3 lo{-pivot.x * w, -pivot.y * h, 0};
    s->bounds_ = Bounds::MinMax(lo, lo + Vector3{w, h, 0});
    if (texture) s->set_name(texture->name());
    return s;
}

Rect Sprite::uvRect() const {
    const Texture* t = texture_.Get();
    // Avoids dividing by zero; the whole texture range stands in. Otherwise x 64 and width 128 in
    // a 256 pixel wide texture give 0.25 and 0.5.
    if (!t || t->width() <= 0 || t->height() <= 0) return {0, 0, 1, 1};
    float w = static_cast<float>(t->width()), h = static_cast<float>(t->height());
    return {rect_.x / w, rect_.y / h, rect_.width / w, rect_.height / h};
}


void SpriteSheet::Declare(TypeBuilder<SpriteSheet>& t) {
    t.Module("Engine")
        .Property("texture", &SpriteSheet::texture)
        .Property("spriteCount", [](SpriteSheet& s) { return static_cast<int>(s.sprites().size()); })
        .Method("GetSprite", [](SpriteSheet& s, std::string name) { return s.GetSprite(name); })
        .Method("GetSprites", [](SpriteSheet& s) {
            std::vector<Sprite*> out;
            // Empty handles are left out, so the list can be shorter than spriteCount.
            for (auto& h : s.sprites())
                if (h) out.push_back(h.Get());
            return out;
        });
}

Sprite* SpriteSheet::GetSprite(std::string_view name) const {
    // With duplicate names the first one added wins.
    for (auto& h : sprites_)
        if (Sprite* s = h.Get(); s && s->name() == name) return s;
    return nullptr;
}

}  // namespace mv
