/*
 * Turns a sprite into textured quads in two steps: one call queues a draw item with the texture,
 * the matrix and this renderer as its source, and a later one fills in the vertices from that
 * item. Both skip a renderer without a sprite or texture. The bounds and the geometry start from
 * the same local rectangle, so what is drawn matches what is reported. Simple and sliced drawing
 * share a free function that other code can call, while tiling is done here.
 */
#include "engine/render/SpriteRenderer.h"

#include <algorithm>

namespace mv {

void SpriteRenderer::Declare(TypeBuilder<SpriteRenderer>& t) {
    t.Module("Engine")
        .Field("sprite", &SpriteRenderer::sprite)
        .Field("color", &SpriteRenderer::color)
        .Field("flipX", &SpriteRenderer::flipX)
        .Field("flipY", &SpriteRenderer::flipY)
        .Field("drawMode", &SpriteRenderer::drawMode)
        .Field("size", &SpriteRenderer::size)
        .Enum<SpriteDrawMode>("SpriteDrawMode", {{"Simple", SpriteDrawMode::Simple},
                                                 {"Sliced", SpriteDrawMode::Sliced},
                                                 {"Tiled", SpriteDrawMode::Tiled}});
}

namespace {

// Simple drawing takes the sprite's own extent; the other modes place `size` around the pivot. A
// size of (4, 2) with pivot (0.5, 0) spans x -2 to 2 and y 0 to 2.
Bounds LocalBounds(const SpriteRenderer& r) {
    const Sprite* s = r.sprite.Get();
    if (!s) return {};
    if (r.drawMode == SpriteDrawMode::Simple) return s->bounds();
    Vector2 p = s->pivot();
    Vector3 lo{-p.x * r.size.x, -p.y * r.size.y, 0};
    return Bounds::MinMax(lo, lo + Vector3{r.size.x, r.size.y, 0});
}

// u and v address the texture; lu and lv give the place within the whole drawn rectangle, from 0
// to 1.
Vertex V(const Matrix4x4& m, float x, float y, float u, float v, float lu, float lv, uint32_t c) {
    return Vertex{m.MultiplyPoint3x4({x, y, 0}), {u, v}, {lu, lv}, c};
}

}  // namespace

Bounds SpriteRenderer::bounds() const { return TransformBounds(LocalBounds(*this), LocalToWorld()); }

void SpriteRenderer::CollectDraws(DrawCollector& out) {
    const Sprite* s = sprite.Get();
    if (!s || !s->texture()) return;
    const Matrix4x4& m = LocalToWorld();
    DrawItem& item = out.Add(*this, SlotMaterial(0), 0, m.GetPosition());
    item.mainTexture = s->texture();
    item.source = this;
    item.localToWorld = m;
}

// The sliced path reads the texture's size, so the sprite must have a texture when `sliced` is set
// and it has a border.
void BuildSpriteQuads(const Sprite& s, Rect local, bool sliced, Color color, bool flipX, bool flipY,
                      const Matrix4x4& m, GeometryBuffer& out, float borderScale) {
    const uint32_t c = color.ToRGBA8();
    Rect uv = s.uvRect();
    float u0 = uv.x, u1 = uv.xMax(), v0 = uv.y, v1 = uv.yMax();
    // Only texture coordinates are swapped, so the image mirrors inside its rectangle and the
    // corners stay put.
    if (flipX) std::swap(u0, u1);
    if (flipY) std::swap(v0, v1);
    Vector4 b = s.border();
    if (!sliced || (b.x <= 0 && b.y <= 0 && b.z <= 0 && b.w <= 0)) {
        out.AddQuad(V(m, local.x, local.y, u0, v0, 0, 0, c), V(m, local.x, local.yMax(), u0, v1, 0, 1, c),
                    V(m, local.xMax(), local.yMax(), u1, v1, 1, 1, c), V(m, local.xMax(), local.y, u1, v0, 1, 0, c));
        return;
    }
    // Nine slices: the border keeps its size (in local units), the middle stretches.
    const Texture* tex = s.texture();
    float tw = static_cast<float>(tex->width()), th = static_cast<float>(tex->height());
    float ppu = s.pixelsPerUnit();
    // Pixels become local units: a 20 pixel border at 100 pixels per unit is 0.2, or 0.4 with a
    // borderScale of 2.
    float bl = b.x / ppu * borderScale, bb = b.y / ppu * borderScale, br = b.z / ppu * borderScale, bt = b.w / ppu * borderScale;
    // Borders wider than the rect shrink in proportion.
    if (bl + br > local.width && bl + br > 0) {
        // With width 1 and borders of 0.9 and 0.6, k is 1 / 1.5, giving 0.6 and 0.4; the middle
        // column closes up.
        float k = local.width / (bl + br);
        bl *= k;
        br *= k;
    }
    if (bb + bt > local.height && bb + bt > 0) {
        float k = local.height / (bb + bt);
        bb *= k;
        bt *= k;
    }
    float xs[4] = {local.x, local.x + bl, local.xMax() - br, local.xMax()};
    float ys[4] = {local.y, local.y + bb, local.yMax() - bt, local.yMax()};
    Rect r = s.rect();
    // Uses the full pixel borders even when the drawn ones were shrunk, so corners are squeezed
    // rather than cropped.
    float us[4] = {r.x / tw, (r.x + b.x) / tw, (r.xMax() - b.z) / tw, r.xMax() / tw};
    float vs[4] = {r.y / th, (r.y + b.y) / th, (r.yMax() - b.w) / th, r.yMax() / th};
    if (flipX) std::reverse(std::begin(us), std::end(us));
    if (flipY) std::reverse(std::begin(vs), std::end(vs));
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // A zero border or a closed middle leaves a cell without area, which needs no quad.
            if (xs[i + 1] <= xs[i] || ys[j + 1] <= ys[j]) continue;
            // Measured over the whole rectangle, not per cell, so the values run on smoothly
            // across all nine.
            auto lx = [&](int k) { return local.width > 0 ? (xs[k] - local.x) / local.width : 0; };
            auto ly = [&](int k) { return local.height > 0 ? (ys[k] - local.y) / local.height : 0; };
            out.AddQuad(V(m, xs[i], ys[j], us[i], vs[j], lx(i), ly(j), c),
                        V(m, xs[i], ys[j + 1], us[i], vs[j + 1], lx(i), ly(j + 1), c),
                        V(m, xs[i + 1], ys[j + 1], us[i + 1], vs[j + 1], lx(i + 1), ly(j + 1), c),
                        V(m, xs[i + 1], ys[j], us[i + 1], vs[j], lx(i + 1), ly(j), c));
        }
}

void SpriteRenderer::FillGeometry(const DrawItem& item, GeometryBuffer& out) const {
    const Sprite* s = sprite.Get();
    if (!s || !s->texture()) return;
    Bounds b = LocalBounds(*this);
    Rect local{b.min().x, b.min().y, b.size().x, b.size().y};
    if (drawMode != SpriteDrawMode::Tiled) {
        BuildSpriteQuads(*s, local, drawMode == SpriteDrawMode::Sliced, color, flipX, flipY, item.localToWorld, out);
        return;
    }
    // Tiled: whole copies of the sprite from the bottom-left, the last ones cut.
    Bounds one = s->bounds();
    float tw = one.size().x, th = one.size().y;
    // These are the loop steps below; a step of zero would never reach the end.
    if (tw <= 0 || th <= 0) return;
    Rect uv = s->uvRect();
    const uint32_t c = color.ToRGBA8();
    const Matrix4x4& m = item.localToWorld;
    // The small margin keeps rounding errors from adding a sliver of a tile at the far edge.
    for (float y = local.y; y < local.yMax() - 1e-5f; y += th)
        for (float x = local.x; x < local.xMax() - 1e-5f; x += tw) {
            // A width of 2.5 with tiles 1 wide starts columns at 0, 1 and 2 from the left edge;
            // the last is cut to 0.5 and shows the left half of the sprite.
            float x1 = std::min(x + tw, local.xMax()), y1 = std::min(y + th, local.yMax());
            float u1 = uv.x + uv.width * (x1 - x) / tw, v1 = uv.y + uv.height * (y1 - y) / th;
            auto lx = [&](float v) { return (v - local.x) / local.width; };
            auto ly = [&](float v) { return (v - local.y) / local.height; };
            out.AddQuad(V(m, x, y, uv.x, uv.y, lx(x), ly(y), c), V(m, x, y1, uv.x, v1, lx(x), ly(y1), c),
                        V(m, x1, y1, u1, v1, lx(x1), ly(y1), c), V(m, x1, y, u1, uv.y, lx(x1), ly(y), c));
        }
}

}  // namespace mv
