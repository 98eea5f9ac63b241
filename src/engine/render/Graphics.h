#pragma once
// The render module: the Render phase of every frame. It takes the enabled
// cameras by depth (render-texture cameras first), collects for each the enabled
// renderers its culling mask sees and whose bounds reach into its view (they
// joined RenderSources when enabled; no scene walk) and the canvases it draws, sorts them by sorting layer, sorting
// order, render queue and depth (a canvas's quads stay together, in its own
// order, placed by the canvas's layer and order), runs the camera's image
// effects, adds the overlay canvases last, and hands the one ordered Frame to
// the installed backend, then presents. Frame requests (a PNG snapshot, a JSON
// dump of frame N) are served right after that frame's submit.
// Main thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/EngineModule.h"
#include "engine/render/DrawList.h"
#include "engine/render/RenderDevice.h"

namespace mv {

class Camera;

class Graphics {
public:
    MV_CLASS(Graphics, void)

    // Installs the render module (once) with `device`; null keeps the present
    // backend (the recording one by default). Returns the module's device.
    static RenderDevice& Install(std::shared_ptr<RenderDevice> device = nullptr);
    static RenderDevice& Device();
    static std::shared_ptr<RenderDevice> DeviceShared();

    // The last frame the render phase made (its pointers are stale after the
    // phase; the recording backend keeps the data).
    static const Frame& LastFrame();
    static int64_t LastRenderedFrame();

    // Builds the frame of these cameras (all enabled cameras and the overlay
    // canvases when `cameras` is null) without submitting it.
    static void BuildFrame(Frame& out, const std::vector<Camera*>* cameras, bool overlays);
    // The render phase's work: build, submit, present, serve requests.
    static void RenderFrame();
    // Draws one camera now (Camera::Render).
    static void RenderCamera(Camera* camera);

    // Draws `source` through `material` (null: a plain copy) into `dest` (null:
    // the screen) as a full-screen quad; in OnRenderImage it joins the frame
    // under construction.
    static void Blit(Texture* source, RenderTexture* dest, Material* material = nullptr);

    // Calls `fn` with the frame right after frame `number` is submitted.
    static void OnFrame(int64_t number, std::function<void(const Frame&)> fn);
    // The screen as RGBA8 (bottom row first); false when the backend has no pixels.
    static bool ReadScreen(std::vector<uint8_t>& rgba, int& width, int& height);

    // Counts of the last frame.
    static int lastDrawItems();
    static int lastBatches();
};

}  // namespace mv
