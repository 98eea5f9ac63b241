#pragma once
// A font asset: the bytes of a TrueType or OpenType file or collection (TTF,
// OTF, TTC; face 0 of a collection unless the sidecar says "face"). Faces are
// opened with FreeType and shaped with HarfBuzz, one per pixel size, on first
// use. The default font is WenQuanYi Micro Hei from Debian's fonts-wqy-microhei
// (found at its Debian path, else through fontconfig), so Chinese text lays out
// out of the box. Main thread only.
#include <map>
#include <memory>
#include <string>

#include "engine/core/Object.h"
#include "engine/core/TypeRegistry.h"
#include "engine/ui/text/FontFace.h"

namespace mv {



class Font : public Object {
public:
    MV_CLASS(Font, Object)
    Font() = default;
    ~Font() override;

    // Takes the file's bytes; false (and `error`) when FreeType cannot read them.
    bool Load(std::string bytes, int faceIndex, std::string* error);
    // Reads the font from its file as it needs it (FreeType maps the file: a
    // CJK font is megabytes, of which a screen of text touches little).
    bool LoadFile(const std::string& path, int faceIndex, std::string* error);
    bool loaded() const { return !bytes_.empty() || !path_.empty(); }
    std::string fontName() const { return familyName_; }
    // Whether the font has a glyph for the code point.
    bool HasCharacter(char32_t c) const;
    // Its advance at a pixel size, unshaped (0 when it has no glyph).
    float GetAdvance(char32_t c, int pixelSize);

    // The face at a pixel size (null when the font is not loaded).
    FontFace* Face(int pixelSize);

    // The default font; null (logged once, naming the package) when missing.
    static Font* Default();
    // Where the default font file is, or empty.
    static std::string DefaultFontPath();
    static Font* FromFile(const std::string& path, std::string* error);

    // The "font" asset kind (.ttf, .otf, .ttc).
    static void RegisterImporter();

private:
    bool Take(std::string bytes, std::string path, int faceIndex, std::string* error);
    std::string bytes_, path_;  // the font's bytes, or else its file
    int faceIndex_ = 0;
    std::string familyName_;
    std::map<int, std::unique_ptr<FontFace>> faces_;
};

}  // namespace mv
