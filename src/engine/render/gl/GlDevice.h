#pragma once
// The OpenGL ES 3.0 backend. Headless it draws through EGL's surfaceless
// platform (no display, no GPU: Mesa's software rasteriser); with a window it
// draws through SDL2 and feeds the window's mouse, touch and key events to the
// input module. Either way the frame is drawn into an offscreen "screen" target
// that snapshots read back (a window then shows it). Consecutive items that
// SameBatch joins go out as one draw call from a shared vertex buffer.
//
// The GL context lives on the main thread: every call here is made there.
#include <memory>
#include <string>

#include "engine/render/RenderDevice.h"

namespace mv {

class GlDevice : public RenderDevice {
public:
    // Null with `error` set when no context can be made.
    static std::shared_ptr<GlDevice> CreateHeadless(int width, int height, std::string& error);
    static std::shared_ptr<GlDevice> CreateWindow(int width, int height, const std::string& title, std::string& error);
    ~GlDevice() override;

    const char* Name() const override;
    bool HasPixels() const override { return true; }
    void Submit(const Frame& frame) override;
    void Present() override;
    bool ReadPixels(RenderTexture* target, RectInt rect, std::vector<uint8_t>& rgba) override;
    void Release(int64_t assetId) override;
    void PollEvents() override;
    int LastDrawCalls() const override;

    // Resizes the screen target (the window keeps its own size).
    void SetScreenSize(int width, int height);
    // The GL renderer's name ("llvmpipe ...").
    std::string RendererName() const;

    struct Impl;

private:
    GlDevice();
    std::unique_ptr<Impl> impl_;
};

}  // namespace mv
