#pragma once
// Draws a sprite: its texture through the slot-0 material ("Sprites-Default"
// when empty), tinted by `color` (vertex colours), flipped, and simple, sliced
// (nine-patch by the sprite's border, stretched to `size`) or tiled.
// Main thread only.
#include "engine/render/Renderer.h"
#include "engine/render/Sprite.h"

namespace mv {

enum class SpriteDrawMode : uint8_t { Simple, Sliced, Tiled };

class SpriteRenderer : public Renderer {
public:
    MV_CLASS(SpriteRenderer, Renderer)

    Handle<Sprite> sprite;
    Color color = Color::White();
    bool flipX = false;
    bool flipY = false;
    SpriteDrawMode drawMode = SpriteDrawMode::Simple;
    Vector2 size{1, 1};  // world units, for sliced and tiled drawing

    Bounds bounds() const override;
    void CollectDraws(DrawCollector& out) override;
    void FillGeometry(const DrawItem& item, GeometryBuffer& out) const override;
};

// The vertices of a sprite drawn in a rectangle (local units), as sprite
// renderers and UI images both need them: simple, or nine-sliced by the border.
void BuildSpriteQuads(const Sprite& sprite, Rect local, bool sliced, Color color, bool flipX, bool flipY,
                      const Matrix4x4& toWorld, GeometryBuffer& out, float borderScale = 1);

}  // namespace mv
