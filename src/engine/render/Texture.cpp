/*
 * Keeps RGBA8 pixels in CPU memory and lets scripts read, write, load and save them, while a
 * render texture holds just a size and a created flag here and leaves its image to the graphics
 * device. Most edits end in MarkChanged, which raises the version a backend compares before it
 * uploads; a run of SetPixel calls therefore needs one Apply at the end. Image files are flipped
 * on loading and on saving to suit the stored row order. Two static stores, the built-in textures
 * and the temporary render textures, are searched before a new object is made.
 */
#include "engine/render/Texture.h"

#include <algorithm>
#include <cstring>
#include <map>

#include <stb_image.h>
#include <stb_image_write.h>

#include "engine/core/Log.h"
#include "engine/render/Graphics.h"

namespace mv {

void Texture::Declare(TypeBuilder<Texture>& t) {
    // The mode setters are lambdas so that they can raise the version; binding the plain fields
    // would let a script change them without a trace.
    t.Module("Engine")
        .Property("width", &Texture::width)
        .Property("height", &Texture::height)
        .Property("filterMode", [](Texture& x) { return x.filterMode; },
                  [](Texture& x, FilterMode m) { x.filterMode = m; x.MarkChanged(); })
        .Property("wrapMode", [](Texture& x) { return x.wrapMode; },
                  [](Texture& x, TextureWrapMode m) { x.wrapMode = m; x.MarkChanged(); })
        .Method("GetPixel", &Texture::GetPixel)
        .Method("SetPixel", &Texture::SetPixel)
        .Method("Apply", &Texture::Apply)
        .Method("Resize", &Texture::Resize)
        .Method("LoadImage", [](Texture& x, std::string bytes) { return x.LoadImage(bytes); })
        .Method("EncodeToPNG", &Texture::EncodeToPNG)
        .Method("ReadPixels", [](Texture& x, RenderTexture* src, int w, int h) {
            return x.ReadPixels(src, RectInt{0, 0, w, h});
        })
        .Enum<FilterMode>("FilterMode", {{"Point", FilterMode::Point}, {"Bilinear", FilterMode::Bilinear},
                                         {"Trilinear", FilterMode::Trilinear}})
        .Enum<TextureWrapMode>("TextureWrapMode", {{"Repeat", TextureWrapMode::Repeat},
                                                   {"Clamp", TextureWrapMode::Clamp},
                                                   {"Mirror", TextureWrapMode::Mirror}});
    // Missing arguments count as 1, so a script's bare constructor gives a 1x1 texture, while the
    // C++ default constructor gives an empty one.
    t.Info().construct = [](std::span<const Variant> args) -> Variant {
        int w = args.size() > 0 ? static_cast<int>(args[0].AsInt(1)) : 1;
        int h = args.size() > 1 ? static_cast<int>(args[1].AsInt(1)) : 1;
        return Variant(static_cast<Object*>(new Texture(w, h)));
    };
}

Texture::Texture(int width, int height) { Resize(width, height); }

// Drops the old pixels even when the size stays the same. Negative sizes become 0 and leave an
// empty buffer.
void Texture::Resize(int width, int height) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    // The cast makes the product size_t: 32768 x 32768 x 4 is 4294967296, too much for an int.
    pixels_.assign(static_cast<size_t>(width_) * height_ * 4, 0);
    MarkChanged();
}

uint32_t Texture::GetPixel32(int x, int y) const {
    if (width_ <= 0 || height_ <= 0) return 0;
    x = std::clamp(x, 0, width_ - 1);
    y = std::clamp(y, 0, height_ - 1);
    uint32_t v;
    // At width 4, pixel (1, 2) starts at byte (2 * 4 + 1) * 4 = 36.
    std::memcpy(&v, &pixels_[(static_cast<size_t>(y) * width_ + x) * 4], 4);
    return v;
}

Color Texture::GetPixel(int x, int y) const {
    if (width_ <= 0 || height_ <= 0) return Color::Clear();
    uint32_t v = GetPixel32(x, y);
    return {(v & 255) / 255.0f, ((v >> 8) & 255) / 255.0f, ((v >> 16) & 255) / 255.0f, ((v >> 24) & 255) / 255.0f};
}

// Points outside are ignored, where GetPixel would clamp them to the edge.
void Texture::SetPixel(int x, int y, Color c) {
    if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
    uint32_t v = c.ToRGBA8();
    std::memcpy(&pixels_[(static_cast<size_t>(y) * width_ + x) * 4], &v, 4);
}

bool Texture::SetPixels(int width, int height, std::vector<uint8_t> rgba) {
    // Checked before any member changes, so a refused call leaves the texture as it was. A 2x2
    // image needs exactly 16 bytes.
    if (width < 0 || height < 0 || rgba.size() != static_cast<size_t>(width) * height * 4) return false;
    width_ = width;
    height_ = height;
    pixels_ = std::move(rgba);
    MarkChanged();
    return true;
}

void Texture::Fill(Color c) {
    uint32_t v = c.ToRGBA8();
    for (size_t i = 0; i + 4 <= pixels_.size(); i += 4) std::memcpy(&pixels_[i], &v, 4);
    MarkChanged();
}

// The texture changes only in the final SetPixels, so a failed decode keeps the old image.
bool Texture::LoadImage(std::string_view bytes, std::string* error) {
    int w = 0, h = 0, n = 0;
    // The decoder takes its length as an int, so a larger size must not reach the cast below.
    if (bytes.size() > static_cast<size_t>(INT32_MAX)) {
        if (error) *error = "image too large";
        return false;
    }
    // The last argument asks for four channels whatever the file holds, which is why the copy can
    // count on 4 bytes a pixel.
    stbi_uc* data = stbi_load_from_memory(reinterpret_cast<const stbi_uc*>(bytes.data()), static_cast<int>(bytes.size()),
                                          &w, &h, &n, 4);
    if (!data) {
        if (error) *error = std::string("not a PNG or JPEG image (") + stbi_failure_reason() + ")";
        return false;
    }
    std::vector<uint8_t> px(static_cast<size_t>(w) * h * 4);
    // Files store the top row first; textures keep the bottom row first.
    const size_t row = static_cast<size_t>(w) * 4;
    for (int y = 0; y < h; ++y) std::memcpy(&px[static_cast<size_t>(h - 1 - y) * row], data + static_cast<size_t>(y) * row, row);
    stbi_image_free(data);
    return SetPixels(w, h, std::move(px));
}

namespace {
// The PNG writer's callback: ctx is the output string, and appending lets the data arrive in
// several pieces.
void AppendBytes(void* ctx, void* data, int size) {
    static_cast<std::string*>(ctx)->append(static_cast<const char*>(data), static_cast<size_t>(size));
}
}  // namespace

std::string Texture::EncodeToPNG() const {
    std::string out;
    if (width_ <= 0 || height_ <= 0) return out;
    // A 3x2 image has a stride of 12: writing starts at byte 12 and steps back to byte 0.
    const int stride = width_ * 4;
    // Written top row first: start at the last stored row and step back.
    stbi_write_png_to_func(AppendBytes, &out, width_, height_, 4,
                           pixels_.data() + static_cast<size_t>(height_ - 1) * stride, -stride);
    return out;
}

bool Texture::ReadPixels(RenderTexture* source, RectInt rect, int destX, int destY) {
    // The device fills this buffer first, so a failed read leaves the texture's size and pixels
    // alone.
    std::vector<uint8_t> px;
    if (rect.width <= 0 || rect.height <= 0) return false;
    if (!Graphics::Device().ReadPixels(source, rect, px)) {
        static bool warned = false;
        if (!warned) LogWarning(std::string("Texture.ReadPixels: the ") + Graphics::Device().Name() + " backend has no pixels");
        warned = true;
        return false;
    }
    // Grows but never shrinks: 32x32 pixels put at (48, 0) in a 64x64 texture make it 80x64.
    if (destX + rect.width > width_ || destY + rect.height > height_)
        Resize(std::max(width_, destX + rect.width), std::max(height_, destY + rect.height));
    for (int y = 0; y < rect.height; ++y)
        std::memcpy(&pixels_[(static_cast<size_t>(destY + y) * width_ + destX) * 4],
                    &px[static_cast<size_t>(y) * rect.width * 4], static_cast<size_t>(rect.width) * 4);
    MarkChanged();
    return true;
}

// An unknown name gives white, cached under that name. A handle that no longer yields a texture is
// replaced by a new one.
Texture* Texture::Builtin(std::string_view name) {
    static std::map<std::string, Handle<Texture>, std::less<>> cache;
    if (auto it = cache.find(name); it != cache.end())
        if (Texture* t = it->second.Get()) return t;
    Color c = Color::White();
    if (name == "black") c = Color::Black();
    else if (name == "grey" || name == "gray") c = {0.5f, 0.5f, 0.5f, 1};
    else if (name == "bump") c = {0.5f, 0.5f, 1, 1};
    else if (name == "clear") c = Color::Clear();
    auto* t = new Texture(1, 1);
    t->Fill(c);
    t->set_name(std::string(name));
    cache[std::string(name)] = t;
    return t;
}

void RenderTexture::Declare(TypeBuilder<RenderTexture>& t) {
    t.Module("Engine")
        .Field("depth", &RenderTexture::depth)
        .Method("Create", &RenderTexture::Create)
        .Method("Release", &RenderTexture::Release)
        .Method("IsCreated", &RenderTexture::IsCreated)
        .Method("SetSize", &RenderTexture::SetSize)
        .Static("GetTemporary", [](int w, int h) { return GetTemporary(w, h); })
        .Static("ReleaseTemporary", [](RenderTexture* rt) { ReleaseTemporary(rt); });
    t.Info().construct = [](std::span<const Variant> args) -> Variant {
        int w = args.size() > 0 ? static_cast<int>(args[0].AsInt(256)) : 256;
        int h = args.size() > 1 ? static_cast<int>(args[1].AsInt(256)) : 256;
        int d = args.size() > 2 ? static_cast<int>(args[2].AsInt(24)) : 24;
        return Variant(static_cast<Object*>(new RenderTexture(w, h, d)));
    };
}

// Sizes start at 1 because a framebuffer needs a non-empty image. The CPU pixel buffer stays
// empty.
RenderTexture::RenderTexture(int width, int height, int depthBits) : depth(depthBits) {
    width_ = std::max(1, width);
    height_ = std::max(1, height);
}

// Sets the flag that lets Release reach the device; the image itself is made when the device first
// needs the target.
bool RenderTexture::Create() {
    created_ = true;
    return true;
}

void RenderTexture::Release() {
    if (!created_) return;
    created_ = false;
    Graphics::Device().Release(GetInstanceID());
}

void RenderTexture::SetSize(int width, int height) {
    if (width == width_ && height == height_) return;
    width_ = std::max(1, width);
    height_ = std::max(1, height);
    // Frees the image of the old size; the device makes one of the new size at the next use.
    Release();
    MarkChanged();
}

namespace {
struct TempPool {
    std::vector<std::pair<Handle<RenderTexture>, bool>> items;  // texture, in use
};
TempPool& Temps() {
    static TempPool p;
    return p;
}
}  // namespace

// Width, height and depth must all match a free entry; otherwise the pool gains a new texture,
// already marked as in use.
RenderTexture* RenderTexture::GetTemporary(int width, int height, int depthBits) {
    for (auto& [h, used] : Temps().items) {
        RenderTexture* rt = h.Get();
        if (rt && !used && rt->width() == width && rt->height() == height && rt->depth == depthBits) {
            used = true;
            return rt;
        }
    }
    auto* rt = new RenderTexture(width, height, depthBits);
    rt->set_name("TempBuffer " + std::to_string(width) + "x" + std::to_string(height));
    Temps().items.emplace_back(rt, true);
    return rt;
}

// Just clears the mark: the image stays for the next GetTemporary of the same shape.
void RenderTexture::ReleaseTemporary(RenderTexture* rt) {
    for (auto& [h, used] : Temps().items)
        if (h.Get() == rt) used = false;
}

// Textures handed out earlier are then unknown to the pool, so ReleaseTemporary on them does
// nothing.
void RenderTexture::ClearTemporaries() { Temps().items.clear(); }

}  // namespace mv
