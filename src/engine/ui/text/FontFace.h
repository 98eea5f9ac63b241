#pragma once
// One font at one pixel size: the FreeType face and the HarfBuzz font over it,
// with the metrics line layout needs. Internal to the text layout.
#include <cstdint>
#include <vector>

typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;

namespace mv {

struct FontFace {
    // Where the glyph atlas keeps each glyph's image, per style (bold, italic
    // bits): pages of 256 glyph ids, -1 for not yet rasterised; valid for the
    // atlas generation `atlasGeneration`.
    std::vector<std::vector<int32_t>> atlasIndex[4];
    uint64_t atlasGeneration = 0;

    FT_Face face = nullptr;
    hb_font_t* hb = nullptr;
    int pixelSize = 0;
    uint32_t serial = 0;  // tells faces apart in caches (addresses are reused)
    float ascender = 0;   // above the baseline, pixels
    float descender = 0;  // below it (negative)
    float lineHeight = 0; // baseline to baseline
    ~FontFace();
};

}  // namespace mv
