/*
 * Loads font files through FreeType and hands out one cached face per pixel size, each with a
 * HarfBuzz font over it for shaping. Load and LoadFile both end in Take, which proves that the
 * data opens before replacing what the font held. Face then opens the same source again for each
 * new size, and the glyph and advance queries go through it. Default finds, loads and keeps the
 * shared fallback font, while RegisterImporter connects loading to the asset system.
 */
#include "engine/ui/text/Font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <filesystem>

#include "engine/core/Log.h"
#include "engine/io/Files.h"
#include "engine/scene/AssetImport.h"
#include "engine/ui/text/FontFace.h"
#include "engine/ui/text/RichText.h"

namespace mv {

namespace {

// Started once, on first use, and shared by every face opened here. A failed start is logged once
// and leaves a null handle.
FT_Library Library() {
    static FT_Library lib = [] {
        FT_Library l = nullptr;
        if (FT_Init_FreeType(&l) != 0) LogError("Font: FreeType could not start");
        return l;
    }();
    return lib;
}

constexpr const char* kDefaultPath = "/usr/share/fonts/truetype/wqy/wqy-microhei.ttc";
constexpr const char* kDefaultFamily = "WenQuanYi Micro Hei";

// A face of the font's bytes, or else of its file.
FT_Error OpenFace(const std::string& bytes, const std::string& path, int faceIndex, FT_Face* face) {
    // FreeType reads from this buffer without copying it, so the bytes must outlive the face.
    if (!bytes.empty())
        return FT_New_Memory_Face(Library(), reinterpret_cast<const FT_Byte*>(bytes.data()),
                                  static_cast<FT_Long>(bytes.size()), faceIndex, face);
    return FT_New_Face(Library(), path.c_str(), faceIndex, face);
}

}  // namespace

// The HarfBuzz font holds its own reference to the face, so FreeType frees the face only after
// both have let go.
FontFace::~FontFace() {
    if (hb) hb_font_destroy(hb);
    if (face) FT_Done_Face(face);
}

void Font::Declare(TypeBuilder<Font>& t) {
    t.Module("Engine")
        .Property("fontName", &Font::fontName)
        .Method("HasCharacter", [](Font& f, std::string s) {
            std::u32string cps = DecodeUtf8(s);
            return !cps.empty() && f.HasCharacter(cps[0]);  // the first character
        })
        .StaticProperty("defaultFont", &Font::Default);
}

Font::~Font() = default;

bool Font::Load(std::string bytes, int faceIndex, std::string* error) {
    return Take(std::move(bytes), {}, faceIndex, error);
}

bool Font::LoadFile(const std::string& path, int faceIndex, std::string* error) {
    // Checked up front so that a missing file is reported by its path and not by a FreeType error
    // number.
    if (!Files::IsFile(path)) {
        if (error) *error = "cannot read " + path;
        return false;
    }
    return Take({}, path, faceIndex, error);
}

bool Font::Take(std::string bytes, std::string path, int faceIndex, std::string* error) {
    // Opens a trial face first. If that fails, the function returns before touching any member,
    // and a font loaded earlier keeps working.
    FT_Face probe = nullptr;
    FT_Error e = OpenFace(bytes, path, faceIndex, &probe);
    if (e != 0 || !probe) {
        if (error) *error = "not a font FreeType can read (error " + std::to_string(e) + ")";
        return false;
    }
    familyName_ = probe->family_name ? probe->family_name : "";
    FT_Done_Face(probe);
    // Cached faces still read from the old bytes, so they must go before bytes_ is replaced.
    // Pointers that Face returned earlier are invalid from here on.
    faces_.clear();
    bytes_ = std::move(bytes);
    path_ = std::move(path);
    faceIndex_ = faceIndex;
    // A name set before loading is kept; only an unnamed font takes its family name.
    if (name().empty()) set_name(familyName_);
    return true;
}

FontFace* Font::Face(int px) {
    if (!loaded()) return nullptr;
    // The clamped size is the cache key, so requests for 1000 and 5000 pixels share one face.
    px = std::clamp(px, 1, 1000);
    auto it = faces_.find(px);
    if (it != faces_.end()) return it->second.get();
    static uint32_t serial = 0;
    auto f = std::make_unique<FontFace>();
    if (OpenFace(bytes_, path_, faceIndex_, &f->face) != 0) return nullptr;
    // The size must be set before the HarfBuzz font is created, because that takes its scale from
    // the face at that moment.
    FT_Set_Pixel_Sizes(f->face, 0, static_cast<FT_UInt>(px));
    f->hb = hb_ft_font_create_referenced(f->face);
    // The same load flags as GlyphAtlas uses, so shaped advances fit the drawn glyphs.
    hb_ft_font_set_load_flags(f->hb, FT_LOAD_DEFAULT | FT_LOAD_NO_HINTING);
    f->pixelSize = px;
    f->serial = ++serial;
    const FT_Size_Metrics& m = f->face->size->metrics;
    // FreeType gives these metrics in 1/64 pixel: 960 becomes 15.
    f->ascender = static_cast<float>(m.ascender) / 64.0f;
    f->descender = static_cast<float>(m.descender) / 64.0f;
    f->lineHeight = static_cast<float>(m.height) / 64.0f;
    // For fonts that state no line height. The descender is negative, so 15 and -4 give 19.
    if (f->lineHeight <= 0) f->lineHeight = f->ascender - f->descender;
    FontFace* raw = f.get();
    faces_[px] = std::move(f);
    return raw;
}

bool Font::HasCharacter(char32_t c) const {
    auto* self = const_cast<Font*>(this);
    // Which glyphs exist does not depend on the size, so one fixed size serves. Opening it may
    // fill the face cache, hence the const_cast.
    FontFace* f = self->Face(16);
    return f && FT_Get_Char_Index(f->face, c) != 0;
}

float Font::GetAdvance(char32_t c, int px) {
    FontFace* f = Face(px);
    if (!f) return 0;
    FT_UInt g = FT_Get_Char_Index(f->face, c);
    FT_Fixed adv = 0;
    if (!g || FT_Get_Advance(f->face, g, FT_LOAD_NO_HINTING, &adv) != 0) return 0;
    // Advances come in 16.16 fixed point: 655360 is 10 pixels.
    return static_cast<float>(adv) / 65536.0f;
}

std::string Font::DefaultFontPath() {
    std::error_code ec;
    // The error_code overload reports a failed check as false instead of throwing.
    if (std::filesystem::exists(kDefaultPath, ec)) return kDefaultPath;
    // Elsewhere than Debian puts it: ask fontconfig for the family.
    std::string found;
    if (FcInit()) {
        FcPattern* pat = FcNameParse(reinterpret_cast<const FcChar8*>(kDefaultFamily));
        FcConfigSubstitute(nullptr, pat, FcMatchPattern);
        FcDefaultSubstitute(pat);
        FcResult res;
        // Fontconfig returns its nearest match even when the family is not installed, so the
        // family name is compared before the file is accepted.
        if (FcPattern* match = FcFontMatch(nullptr, pat, &res)) {
            FcChar8* family = nullptr;
            FcChar8* file = nullptr;
            if (FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
                FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
                std::string(reinterpret_cast<char*>(family)) == kDefaultFamily)
                found = reinterpret_cast<char*>(file);
            // Both strings belong to the pattern; the path has been copied into found by now.
            FcPatternDestroy(match);
        }
        FcPatternDestroy(pat);
    }
    return found;
}

Font* Font::FromFile(const std::string& path, std::string* error) {
    auto* f = new Font();
    if (!f->LoadFile(path, 0, error)) {
        Object::DestroyImmediate(f);
        return nullptr;
    }
    return f;
}

Font* Font::Default() {
    static Handle<Font> font;
    static bool reported = false;
    // Once the handle no longer yields a font, the default is loaded again.
    if (Font* f = font.Get()) return f;
    std::string path = DefaultFontPath();
    std::string err;
    Font* f = path.empty() ? nullptr : FromFile(path, &err);
    if (!f) {
        // Each call tries again after a failure, but only the first failure is logged.
        if (!reported)
            LogError(path.empty() ? std::string("Font: the default font (") + kDefaultFamily + ", " + kDefaultPath +
                                        ") is missing: install the Debian package fonts-wqy-microhei "
                                        "(scripts/install-deps.sh does)"
                                  : "Font: the default font " + path + " cannot be read: " + err);
        reported = true;
        return nullptr;
    }
    f->set_name(kDefaultFamily);
    font = f;
    return f;
}

void Font::RegisterImporter() {
    AssetImporters::Register(
        "font",
        [](const AssetSource& src, std::string& error) -> Object* {
            int face = 0;
            // Missing or non-integer metadata means face 0; {"face": 1} picks the second font of a
            // collection.
            if (src.meta.is_object())
                if (auto it = src.meta.find("face"); it != src.meta.end() && it->is_number_integer()) face = it->get<int>();
            auto* f = new Font();
            if (!f->Load(src.bytes, face, &error)) {
                Object::DestroyImmediate(f);
                return nullptr;
            }
            return f;
        },
        {".ttf", ".otf", ".ttc"});
}

}  // namespace mv
