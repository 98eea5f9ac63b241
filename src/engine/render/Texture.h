#pragma once
// Textures: RGBA8 pixels kept on the CPU side (tests and scripts read them back),
// a filter and wrap mode, and a version that grows with every change so a backend
// knows when to upload again. Rows are stored bottom row first, so GetPixel(x, y)
// and texture coordinates share their origin (bottom-left).
//
// A RenderTexture is a texture a camera draws into; its pixels live in the
// backend (ReadPixels copies them back into a Texture). Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math/Math.h"
#include "engine/render/RenderAsset.h"
#include "engine/render/RenderTypes.h"

namespace mv {

class RenderTexture;

class Texture : public RenderAsset {
public:
    MV_CLASS(Texture, RenderAsset)
    Texture() = default;
    Texture(int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    FilterMode filterMode = FilterMode::Bilinear;
    TextureWrapMode wrapMode = TextureWrapMode::Clamp;
    // Grows with every change of pixels, size or sampling settings.
    uint64_t version() const { return version_; }
    void MarkChanged() { ++version_; }

    // Resizes to width x height of transparent black.
    void Resize(int width, int height);
    Color GetPixel(int x, int y) const;  // clamped to the edges; clear when empty
    void SetPixel(int x, int y, Color c);
    uint32_t GetPixel32(int x, int y) const;  // RGBA8, r in the low byte
    const std::vector<uint8_t>& pixels() const { return pixels_; }
    // Replaces the pixels (width * height * 4 bytes, bottom row first).
    bool SetPixels(int width, int height, std::vector<uint8_t> rgba);
    // Trades the pixels for `rgba` of the same size and layout, without a copy;
    // false (nothing changes) when the sizes differ.
    bool SwapPixels(std::vector<uint8_t>& rgba) {
        if (rgba.size() != pixels_.size()) return false;
        pixels_.swap(rgba);
        MarkChanged();
        return true;
    }
    void Fill(Color c);
    // Pushes pixel changes to the backend (SetPixel marks nothing by itself).
    void Apply() { MarkChanged(); }

    // Decodes PNG or JPEG bytes into this texture; false (and `error`) when they
    // are not an image.
    bool LoadImage(std::string_view bytes, std::string* error = nullptr);
    // PNG bytes of the pixels.
    std::string EncodeToPNG() const;

    // Copies `source` (a render texture, or the screen when null) into this
    // texture at (destX, destY), through the installed backend.
    bool ReadPixels(RenderTexture* source, RectInt rect, int destX = 0, int destY = 0);

    // A 1x1 texture shared by every default ("white", "black", "grey", "bump").
    static Texture* Builtin(std::string_view name);

    virtual bool IsRenderTexture() const { return false; }

protected:
    int width_ = 0;
    int height_ = 0;
    uint64_t version_ = 1;
    std::vector<uint8_t> pixels_;
};

class RenderTexture : public Texture {
public:
    MV_CLASS(RenderTexture, Texture)
    RenderTexture() = default;
    RenderTexture(int width, int height, int depth = 24);

    int depth = 24;         // depth buffer bits (0, 16, 24); 24 comes with 8 stencil bits
    bool IsRenderTexture() const override { return true; }
    bool hasStencil() const { return depth >= 24; }

    // The backend makes its image on first use or on Create; Release frees it
    // (the next use makes it again).
    bool Create();
    void Release();
    bool IsCreated() const { return created_; }
    // Changes the size; the image is made again on next use.
    void SetSize(int width, int height);

    // Temporary targets (image effects): reused across frames by size.
    static RenderTexture* GetTemporary(int width, int height, int depth = 24);
    static void ReleaseTemporary(RenderTexture* rt);
    static void ClearTemporaries();

private:
    bool created_ = false;
};

}  // namespace mv
