/*
 * Builds the quads and triangle fans for sprites and raw textures. OnPopulateMesh takes the
 * graphic's rectangle and the sprite's UV rectangle and hands both to the builder for the image
 * type: one quad, a nine-part grid, repeated tiles or a partial fill. Sliced and tiled images and
 * the preferred sizes all divide sprite pixels by pixelsPerUnit, so they agree on how large a
 * sprite pixel is. Radial fills reduce to a centre, a start angle and a signed sweep, which Fan
 * turns into triangles.
 */
#include "engine/ui/Image.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/ui/Canvas.h"
#include "engine/ui/RectTransform.h"

namespace mv {

namespace {

// uv at a position inside `r` mapping linearly onto `uv`.
Vector2 UvAt(Vector2 p, Rect r, Rect uv) {
    // A rectangle without width would divide by zero; its points all take the left edge of the
    // UVs.
    float tx = r.width != 0 ? (p.x - r.x) / r.width : 0;
    float ty = r.height != 0 ? (p.y - r.y) / r.height : 0;
    return {uv.x + tx * uv.width, uv.y + ty * uv.height};
}

// Where a ray from `c` at `angle` (radians, 0 = +x, counter-clockwise) leaves `r`.
Vector2 RayExit(Vector2 c, float angle, Rect r) {
    Vector2 d{std::cos(angle), std::sin(angle)};
    float t = 1e30f;
    // Takes the nearest side the ray heads for. The threshold matters when the centre lies on a
    // side: the cosine of a float pi/2 comes out near -4e-8 instead of 0, and without it a ray
    // going straight up from the bottom-left corner would meet the left side at distance 0 and
    // stay at the corner.
    if (d.x > 1e-6f) t = std::min(t, (r.xMax() - c.x) / d.x);
    if (d.x < -1e-6f) t = std::min(t, (r.xMin() - c.x) / d.x);
    if (d.y > 1e-6f) t = std::min(t, (r.yMax() - c.y) / d.y);
    if (d.y < -1e-6f) t = std::min(t, (r.yMin() - c.y) / d.y);
    if (t > 1e29f) t = 0;
    Vector2 p = c + d * t;
    // Pulls rounding errors back in, so no vertex lands outside the rectangle.
    return {std::clamp(p.x, r.xMin(), r.xMax()), std::clamp(p.y, r.yMin(), r.yMax())};
}

// A fan from `c` over [start, start + sweep] (sweep signed), bounded by `r`.
void Fan(UIMesh& m, Rect r, Rect uv, Vector2 c, float start, float sweep, Color col) {
    if (std::fabs(sweep) < 1e-6f) return;
    std::vector<float> angles{start};
    // The rectangle's corners inside the sweep keep the outline straight.
    const Vector2 corners[4] = {r.min(), {r.xMax(), r.yMin()}, r.max(), {r.xMin(), r.yMax()}};
    std::vector<float> inner;
    for (const Vector2& k : corners) {
        Vector2 d = k - c;
        // A corner that coincides with the centre has no direction; this happens in Radial90
        // fills, which turn about a corner.
        if (d.SqrMagnitude() < 1e-8f) continue;
        float a = std::atan2(d.y, d.x);
        // Bring the corner's angle into the sweep's range.
        float rel = a - start;
        float twoPi = 2 * Mathf::PI;
        // fmod keeps the sign of its argument, so a turn is added and the remainder taken again to
        // land between 0 and a full turn. A corner at -3pi/4 with a start of pi/2 gives -5pi/4,
        // which becomes 3pi/4. Clockwise sweeps do the same mirrored, giving zero or negative
        // values.
        if (sweep > 0) rel = std::fmod(std::fmod(rel, twoPi) + twoPi, twoPi);
        else rel = -std::fmod(std::fmod(-rel, twoPi) + twoPi, twoPi);
        // Corners at either end of the sweep are left out, since the end points are added anyway
        // and would yield triangles with no area.
        if (std::fabs(rel) > 1e-5f && std::fabs(rel) < std::fabs(sweep) - 1e-5f) inner.push_back(start + rel);
    }
    // Sorted in the direction of the sweep, so that neighbouring outline points form each triangle
    // and none overlap.
    std::sort(inner.begin(), inner.end(), [&](float a, float b) { return sweep > 0 ? a < b : a > b; });
    angles.insert(angles.end(), inner.begin(), inner.end());
    angles.push_back(start + sweep);
    uint32_t centre = m.AddVertex(c, UvAt(c, r, uv), col);
    uint32_t prev = m.AddVertex(RayExit(c, angles[0], r), UvAt(RayExit(c, angles[0], r), r, uv), col);
    for (size_t i = 1; i < angles.size(); ++i) {
        Vector2 p = RayExit(c, angles[i], r);
        uint32_t cur = m.AddVertex(p, UvAt(p, r, uv), col);
        m.AddTriangle(centre, prev, cur);
        prev = cur;
    }
}

}  // namespace

void Image::Declare(TypeBuilder<Image>& t) {
    t.Module("Engine")
        .Field("sprite", &Image::sprite)
        .Field("overrideSprite", &Image::overrideSprite)
        .Field("type", &Image::type)
        .Field("preserveAspect", &Image::preserveAspect)
        .Field("fillCenter", &Image::fillCenter)
        .Field("fillMethod", &Image::fillMethod)
        .Field("fillAmount", &Image::fillAmount)
        .Check("a number from 0 to 1", [](const Variant& v) { return v.AsFloat() >= 0 && v.AsFloat() <= 1; })
        .Field("fillClockwise", &Image::fillClockwise)
        .Field("fillOrigin", &Image::fillOrigin)
        .Field("pixelsPerUnitMultiplier", &Image::pixelsPerUnitMultiplier)
        .Property("hasBorder", &Image::hasBorder)
        .Property("pixelsPerUnit", &Image::pixelsPerUnit)
        .Property("preferredWidth", [](Image& i) { return i.preferredWidth(); })
        .Property("preferredHeight", [](Image& i) { return i.preferredHeight(); })
        .Enum<Type>("Type", {{"Simple", Type::Simple}, {"Sliced", Type::Sliced}, {"Tiled", Type::Tiled}, {"Filled", Type::Filled}})
        .Enum<FillMethod>("FillMethod", {{"Horizontal", FillMethod::Horizontal}, {"Vertical", FillMethod::Vertical},
                                         {"Radial90", FillMethod::Radial90}, {"Radial180", FillMethod::Radial180},
                                         {"Radial360", FillMethod::Radial360}});
}

Sprite* Image::activeSprite() const { return overrideSprite ? overrideSprite.Get() : sprite.Get(); }

bool Image::hasBorder() const {
    Sprite* s = activeSprite();
    if (!s) return false;
    Vector4 b = s->border();
    return b.x > 0 || b.y > 0 || b.z > 0 || b.w > 0;
}

// Sprite pixels per canvas unit, not per world unit: a sprite of 200 on a canvas with a reference
// of 100 gives 2, so 64 sprite pixels span 32 units. The multiplier has a small floor because
// callers divide by the result.
float Image::pixelsPerUnit() const {
    Sprite* s = activeSprite();
    float spritePpu = s ? s->pixelsPerUnit() : 100.0f;
    Canvas* c = canvas();
    float refPpu = c ? c->referencePixelsPerUnit : 100.0f;
    float ppu = refPpu > 0 ? spritePpu / refPpu : 1.0f;
    return ppu * std::max(pixelsPerUnitMultiplier, 1e-4f);
}

const Texture* Image::mainTexture() const {
    Sprite* s = activeSprite();
    return s ? s->texture() : nullptr;
}

float Image::preferredWidth() const {
    Sprite* s = activeSprite();
    if (!s) return 0;
    // Sliced and tiled images can stretch or repeat, so they ask just for the room their left and
    // right borders take.
    if (type == Type::Sliced || type == Type::Tiled) return (s->border().x + s->border().z) / pixelsPerUnit();
    return s->rect().width / pixelsPerUnit();
}

float Image::preferredHeight() const {
    Sprite* s = activeSprite();
    if (!s) return 0;
    if (type == Type::Sliced || type == Type::Tiled) return (s->border().y + s->border().w) / pixelsPerUnit();
    return s->rect().height / pixelsPerUnit();
}

void Image::SetNativeSize() {
    Sprite* s = activeSprite();
    RectTransform* rt = rectTransform();
    if (!s || !rt) return;
    float ppu = pixelsPerUnit();
    // Joining the anchors takes out stretching with the parent, so that the size delta alone sets
    // the size.
    rt->anchorMax = rt->anchorMin;
    rt->SetSizeDelta({s->rect().width / ppu, s->rect().height / ppu});
}

void Image::OnPopulateMesh(UIMesh& m) {
    Rect r = GetPixelAdjustedRect();
    Sprite* s = activeSprite();
    Rect uv = s ? s->uvRect() : Rect{0, 0, 1, 1};
    switch (type) {
        case Type::Simple: Simple(m, r, uv); break;
        case Type::Sliced:
            // Sliced reads the sprite without a null check; hasBorder is false without a sprite,
            // so this test also guards that call.
            if (hasBorder()) Sliced(m, r, uv);
            else Simple(m, r, uv);
            break;
        case Type::Tiled: Tiled(m, r, uv); break;
        case Type::Filled: Filled(m, r, uv); break;
    }
}

void Image::Simple(UIMesh& m, Rect r, Rect uv) const {
    Sprite* s = activeSprite();
    if (preserveAspect && s && s->rect().height > 0 && r.height > 0) {
        float spriteRatio = s->rect().width / s->rect().height;
        float rectRatio = r.width / r.height;
        RectTransform* rt = rectTransform();
        Vector2 pivot = rt ? rt->pivot : Vector2{0.5f, 0.5f};
        // The longer side of the sprite's shape fills the rectangle and the pivot shares out the
        // rest. A 200x100 sprite in a 100x100 rectangle has ratio 2 against 1, so the height
        // becomes 50, and a pivot of 0.5 moves the quad up by 25.
        if (spriteRatio > rectRatio) {
            float h = r.width / spriteRatio;
            r.y += (r.height - h) * pivot.y;
            r.height = h;
        } else {
            float w = r.height * spriteRatio;
            r.x += (r.width - w) * pivot.x;
            r.width = w;
        }
    }
    m.AddQuad(r.min(), r.max(), uv.min(), uv.max(), color);
}

void Image::Sliced(UIMesh& m, Rect r, Rect uv) const {
    Sprite* s = activeSprite();
    Vector4 b = s->border();  // left, bottom, right, top in sprite pixels
    float ppu = pixelsPerUnit();
    Rect sr = s->rect();
    // Borders in canvas units, shrunk together when the rectangle is smaller.
    float l = b.x / ppu, bo = b.y / ppu, ri = b.z / ppu, to = b.w / ppu;
    // Borders of 30 and 10 in a width of 20 are scaled by 0.5 to 15 and 5, which keeps their
    // proportion and stops the inner edges from crossing. The middle column then has no width and
    // is skipped below.
    if (l + ri > r.width && l + ri > 0) {
        float k = r.width / (l + ri);
        l *= k;
        ri *= k;
    }
    if (bo + to > r.height && bo + to > 0) {
        float k = r.height / (bo + to);
        bo *= k;
        to *= k;
    }
    float xs[4] = {r.xMin(), r.xMin() + l, r.xMax() - ri, r.xMax()};
    float ys[4] = {r.yMin(), r.yMin() + bo, r.yMax() - to, r.yMax()};
    // UV cuts use the unscaled borders, so a shrunken border shows its whole strip of the sprite
    // squeezed and not cropped.
    float us[4] = {uv.xMin(), uv.xMin() + uv.width * (b.x / sr.width), uv.xMax() - uv.width * (b.z / sr.width), uv.xMax()};
    float vs[4] = {uv.yMin(), uv.yMin() + uv.height * (b.y / sr.height), uv.yMax() - uv.height * (b.w / sr.height), uv.yMax()};
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y) {
            if (!fillCenter && x == 1 && y == 1) continue;
            if (xs[x + 1] - xs[x] <= 0 || ys[y + 1] - ys[y] <= 0) continue;
            m.AddQuad({xs[x], ys[y]}, {xs[x + 1], ys[y + 1]}, {us[x], vs[y]}, {us[x + 1], vs[y + 1]}, color);
        }
}

void Image::Tiled(UIMesh& m, Rect r, Rect uv) const {
    Sprite* s = activeSprite();
    if (!s) {
        Simple(m, r, uv);
        return;
    }
    float ppu = pixelsPerUnit();
    float tw = s->rect().width / ppu, th = s->rect().height / ppu;
    if (tw <= 0 || th <= 0 || r.width <= 0 || r.height <= 0) return;
    // Too many tiles would be a mesh nobody wants: cap it.
    const int maxTiles = 10000;
    // Counts tiles by area: 5x5 tiles in a 1000x1000 rectangle would need 40000 quads, so one
    // stretched quad is drawn instead.
    if ((r.width / tw) * (r.height / th) > maxTiles) {
        Simple(m, r, uv);
        return;
    }
    // The small slack keeps accumulated rounding from adding a sliver of a tile at the far edge.
    for (float y = r.yMin(); y < r.yMax() - 1e-4f; y += th) {
        float y1 = std::min(y + th, r.yMax());
        for (float x = r.xMin(); x < r.xMax() - 1e-4f; x += tw) {
            float x1 = std::min(x + tw, r.xMax());
            // A tile cut off by the edge is cropped, not squeezed: with 16 units left for a tile
            // 32 wide, it takes half of the UV width.
            Vector2 uv1{uv.x + uv.width * (x1 - x) / tw, uv.y + uv.height * (y1 - y) / th};
            m.AddQuad({x, y}, {x1, y1}, uv.min(), uv1, color);
        }
    }
}

void Image::Filled(UIMesh& m, Rect r, Rect uv) const {
    float amount = Mathf::Clamp01(fillAmount);
    if (amount <= 0) return;
    if (fillMethod == FillMethod::Horizontal || fillMethod == FillMethod::Vertical) {
        bool h = fillMethod == FillMethod::Horizontal;
        Rect q = r;
        if (h) {
            q.width = r.width * amount;
            // Origin 1 fills from the right, or from the top in the vertical case. At an amount of
            // 0.25 a rectangle 200 wide from x 0 keeps x 150 to 200, and UvAt gives it the last
            // quarter of the UVs, so the picture is uncovered and not compressed.
            if (fillOrigin == 1) q.x = r.xMax() - q.width;
        } else {
            q.height = r.height * amount;
            if (fillOrigin == 1) q.y = r.yMax() - q.height;
        }
        m.AddQuad(q.min(), q.max(), UvAt(q.min(), r, uv), UvAt(q.max(), r, uv), color);
        return;
    }
    const float pi = Mathf::PI;
    float dir = fillClockwise ? -1.0f : 1.0f;  // clockwise turns towards negative angles
    Vector2 c;
    float start, total;
    int o = fillOrigin;
    if (fillMethod == FillMethod::Radial360) {
        c = r.center();
        const float starts[4] = {-pi / 2, 0, pi / 2, pi};  // Bottom, Right, Top, Left
        // The remainder of a negative number is negative in C++, so 4 is added and the remainder
        // taken again; an origin of -1 becomes 3 and the index stays inside the table.
        start = starts[((o % 4) + 4) % 4];
        total = 2 * pi;
    } else if (fillMethod == FillMethod::Radial180) {
        const Vector2 centres[4] = {{r.center().x, r.yMin()}, {r.xMin(), r.center().y}, {r.center().x, r.yMax()},
                                    {r.xMax(), r.center().y}};  // Bottom, Left, Top, Right
        int k = ((o % 4) + 4) % 4;
        c = centres[k];
        // Clockwise from the edge's left end as seen from inside.
        const float cwStart[4] = {pi, pi / 2, 0, -pi / 2};
        // The counter-clockwise start is where the clockwise sweep ends, so both cover the same
        // half turn inside the rectangle. From the bottom edge, clockwise runs from pi to 0 and
        // counter-clockwise from 0 to pi.
        start = fillClockwise ? cwStart[k] : cwStart[k] - pi;
        total = pi;
    } else {
        const Vector2 corners[4] = {r.min(), {r.xMin(), r.yMax()}, r.max(), {r.xMax(), r.yMin()}};
        int k = ((o % 4) + 4) % 4;  // BottomLeft, TopLeft, TopRight, BottomRight
        c = corners[k];
        // Each start lies along a side that meets the chosen corner, and a quarter turn brings the
        // sweep to the other side. Half a clockwise fill from the bottom left runs from pi/2 to
        // pi/4.
        const float cwStart[4] = {pi / 2, 0, -pi / 2, pi};
        start = fillClockwise ? cwStart[k] : cwStart[k] - pi / 2;
        total = pi / 2;
    }
    // The sign of the sweep carries the direction and the amount its length: a clockwise Radial360
    // fill of 0.25 from the bottom goes from -pi/2 to -pi, the lower left quarter.
    Fan(m, r, uv, c, start, dir * total * amount, color);
}

void RawImage::Declare(TypeBuilder<RawImage>& t) {
    t.Module("Engine").Field("texture", &RawImage::texture).Field("uvRect", &RawImage::uvRect);
}

void RawImage::OnPopulateMesh(UIMesh& m) {
    Rect r = GetPixelAdjustedRect();
    m.AddQuad(r.min(), r.max(), uvRect.min(), uvRect.max(), color);
}

// Sized to the part of the texture that uvRect shows: a texture 256 wide with a uvRect width of
// 0.5 gives 128. Without a texture the size is left alone.
void RawImage::SetNativeSize() {
    Texture* t = texture.Get();
    RectTransform* rt = rectTransform();
    if (!t || !rt) return;
    rt->anchorMax = rt->anchorMin;
    rt->SetSizeDelta({t->width() * uvRect.width, t->height() * uvRect.height});
}

}  // namespace mv
