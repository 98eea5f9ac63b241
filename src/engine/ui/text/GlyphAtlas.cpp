/*
 * Packs rasterised glyphs into one shared texture and remembers where each went. Glyph looks in
 * the face's own index first; on a miss it renders with FreeType, finds room through Place, copies
 * the coverage into the texture's alpha and records the result. A generation number ties the parts
 * together: whenever the atlas is emptied it goes up, and a face whose number differs drops its
 * index on its next use.
 */
#include "engine/ui/text/GlyphAtlas.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <vector>

#include "engine/render/Texture.h"
#include "engine/ui/text/FontFace.h"

namespace mv {

GlyphAtlas::GlyphAtlas() = default;

GlyphAtlas& GlyphAtlas::Get() {
    static GlyphAtlas atlas;
    return atlas;
}

Texture* GlyphAtlas::texture() {
    // Also taken after Reset. A new texture holds no glyphs, so the packing state restarts and the
    // generation rises with it.
    if (!texture_) {
        auto* t = new Texture(size_, size_);
        t->set_name("GlyphAtlas");
        t->filterMode = FilterMode::Bilinear;
        // Every pixel white; glyphs write their coverage into alpha.
        t->Fill({1, 1, 1, 0});
        texture_ = t;
        glyphs_.clear();
        // Packing starts one texel in, which keeps glyphs off the texture's edge.
        shelfX_ = shelfY_ = 1;
        shelfH_ = 0;
        ++generation_;
    }
    return texture_.Get();
}

// Keeps the texture but drops every image, so positions handed out before no longer hold.
void GlyphAtlas::Clear() {
    glyphs_.clear();
    shelfX_ = shelfY_ = 1;
    shelfH_ = 0;
    ++generation_;
    if (Texture* t = texture_.Get()) t->Fill({1, 1, 1, 0});
}

void GlyphAtlas::Reset() {
    GlyphAtlas& a = Get();
    a.glyphs_.clear();
    a.shelfX_ = a.shelfY_ = 1;
    a.shelfH_ = 0;
    ++a.generation_;
    // Only the handle is dropped; the next call to texture() makes a new one.
    a.texture_ = nullptr;
}

bool GlyphAtlas::Place(int w, int h, int& x, int& y) {
    // Refuses a glyph that would not fit even an empty atlas, before the shelves are touched.
    if (w + 2 > size_ || h + 2 > size_) return false;
    // Starts a new shelf when the row is full. With size 64, shelfX_ 50 and a width of 20, 71
    // exceeds 64; a shelf at 1 of height 12 then gives the next one at 14.
    if (shelfX_ + w + 1 > size_) {
        shelfY_ += shelfH_ + 1;
        shelfX_ = 1;
        shelfH_ = 0;
    }
    if (shelfY_ + h + 1 > size_) return false;
    x = shelfX_;
    y = shelfY_;
    // The one-texel gap keeps bilinear filtering from blending in a neighbouring glyph.
    shelfX_ += w + 1;
    shelfH_ = std::max(shelfH_, h);
    return true;
}

const GlyphImage& GlyphAtlas::Glyph(FontFace& face, uint32_t glyphId, bool bold, bool italic) {
    // Must come first: creating the texture raises the generation that the next check compares.
    Texture* tex = texture();
    // The face's own index of this atlas generation: two array reads per glyph.
    if (face.atlasGeneration != generation_) {
        for (auto& pages : face.atlasIndex) pages.clear();
        face.atlasGeneration = generation_;
    }
    auto& pages = face.atlasIndex[(bold ? 1 : 0) | (italic ? 2 : 0)];
    // Glyph 600 is page 2, slot 88. Pages are filled in on demand, so a large font costs memory
    // only for the ranges in use.
    size_t page = glyphId >> 8, slot = glyphId & 0xFF;
    if (page >= pages.size()) pages.resize(page + 1);
    if (pages[page].empty()) pages[page].assign(256, -1);
    if (int32_t at = pages[page][slot]; at >= 0) return glyphs_[static_cast<size_t>(at)];
    // Stores blank and failed glyphs as well, so they are not rasterised again on every request.
    auto remember = [&](const GlyphImage& g) -> const GlyphImage& {
        // A Clear while rasterising started a new generation: index afresh.
        if (face.atlasGeneration != generation_) {
            for (auto& p : face.atlasIndex) p.clear();
            face.atlasGeneration = generation_;
        }
        auto& pg = face.atlasIndex[(bold ? 1 : 0) | (italic ? 2 : 0)];
        if (page >= pg.size()) pg.resize(page + 1);
        if (pg[page].empty()) pg[page].assign(256, -1);
        pg[page][slot] = static_cast<int32_t>(glyphs_.size());
        glyphs_.push_back(g);
        return glyphs_.back();
    };
    GlyphImage img;
    if (FT_Load_Glyph(face.face, glyphId, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING) == 0) {
        FT_GlyphSlot slot = face.face->glyph;
        // Both styles alter the loaded glyph, so they have to be applied before it is rendered.
        if (bold) FT_GlyphSlot_Embolden(slot);
        if (italic) FT_GlyphSlot_Oblique(slot);
        if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) == 0) {
            const FT_Bitmap& bm = slot->bitmap;
            int w = static_cast<int>(bm.width), h = static_cast<int>(bm.rows);
            img.left = static_cast<float>(slot->bitmap_left);
            img.top = static_cast<float>(slot->bitmap_top);
            if (w > 0 && h > 0) {
                int x = 0, y = 0;
                if (!Place(w, h, x, y)) {
                    // Full: start over; text laid out before lays itself out again.
                    Clear();
                    // Too large even for an empty atlas: remembered without a place in the
                    // texture.
                    if (!Place(w, h, x, y)) return remember(img);
                }
                // The texture's own buffer, written in place: a glyph is hundreds of
                // texels and SetPixel converts each from floats.
                std::vector<uint8_t>& px = const_cast<std::vector<uint8_t>&>(tex->pixels());
                // Bitmap rows run top down; the texture's run bottom up.
                for (int r = 0; r < h; ++r) {
                    const uint8_t* src = bm.buffer + static_cast<ptrdiff_t>(r) * bm.pitch;
                    // With y 10 and h 3, bitmap row 0 goes to texture row 12 and row 2 to row 10.
                    int ty = y + (h - 1 - r);
                    for (int c = 0; c < w; ++c)
                        px[(static_cast<size_t>(ty) * size_ + static_cast<size_t>(x + c)) * 4 + 3] = src[c];
                }
                tex->Apply();
                float s = static_cast<float>(size_);
                // Position and size as fractions of the texture: in a 1024 atlas, x 256 and width
                // 128 give 0.25 and 0.125.
                img.uv = {x / s, y / s, w / s, h / s};
                img.width = static_cast<float>(w);
                img.height = static_cast<float>(h);
                img.empty = false;
            }
        }
    }
    return remember(img);
}

}  // namespace mv
