#pragma once
// The drawing backend behind the render module: the recording backend (record/,
// the headless default) keeps frames as data, the OpenGL ES backend (gl/) draws
// them. The composition root picks one; components never see it. Resources of
// the backend are kept per asset instance id and freed by Release. Main thread
// only (the GL backend owns its context on the main thread).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/render/DrawList.h"

namespace mv {

class RenderDevice {
public:
    virtual ~RenderDevice() = default;
    virtual const char* Name() const = 0;
    // Whether ReadPixels gives real pixels (snapshots need it).
    virtual bool HasPixels() const { return false; }

    // Draws the frame's passes in order; for each pass, its items in order.
    virtual void Submit(const Frame& frame) = 0;
    // Shows the finished frame (a window swaps; headless: nothing).
    virtual void Present() {}
    // RGBA8 of `rect` of the target (null: the screen), bottom row first; false
    // when the backend has no pixels.
    virtual bool ReadPixels(RenderTexture* target, RectInt rect, std::vector<uint8_t>& rgba) { return false; }
    // An asset went: free what was made for it.
    virtual void Release(int64_t assetId) {}
    // Once per frame before input is taken up: a window pumps its events here.
    virtual void PollEvents() {}
    // Draw calls the last submitted frame took.
    virtual int LastDrawCalls() const { return 0; }
};

}  // namespace mv
