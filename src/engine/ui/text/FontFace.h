#pragma once
// One font at one pixel size: the FreeType face and the HarfBuzz font over it,
// with the metrics line layout needs. Internal to the text layout.
#include <cstdint>

typedef struct FT_FaceRec_* FT_Face;
typedef struct hb_font_t hb_font_t;

namespace mv {

struct FontFace {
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
