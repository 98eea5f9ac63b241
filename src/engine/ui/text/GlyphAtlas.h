#pragma once
// The glyph atlas: glyphs rasterised by FreeType into one RGBA texture (white,
// coverage in alpha) that the UI/Text shader samples. Glyphs are packed in
// shelves; when the texture is full it is cleared and its generation grows, and
// text laid out for an older generation lays itself out again. Main thread only.
#include <cstdint>
#include <vector>

#include "engine/core/Object.h"
#include "engine/math/Math.h"

namespace mv {

class Texture;
struct FontFace;

struct GlyphImage {
    Rect uv;                 // in the atlas, 0..1
    float width = 0, height = 0;  // pixels
    float left = 0, top = 0;      // bearing: from the pen to the bitmap's left and top
    bool empty = true;       // nothing to draw (a space)
};

class GlyphAtlas {
public:
    static GlyphAtlas& Get();
    Texture* texture();
    uint64_t generation() const { return generation_; }
    // The glyph's image, rasterised on first use; bold thickens and italic slants.
    const GlyphImage& Glyph(FontFace& face, uint32_t glyphId, bool bold, bool italic);
    int size() const { return size_; }
    // Tests: empty it and start a new generation.
    void Clear();
    static void Reset();

private:
    GlyphAtlas();
    bool Place(int w, int h, int& x, int& y);

    int size_ = 1024;
    Handle<Texture> texture_;
    uint64_t generation_ = 1;
    int shelfX_ = 1, shelfY_ = 1, shelfH_ = 0;
    std::vector<GlyphImage> glyphs_;
};

}  // namespace mv
