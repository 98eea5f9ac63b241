#pragma once
// What the render phase draws from: the enabled renderers, the enabled cameras
// and the registered canvases. Each joins when it is enabled and leaves when
// disabled or destroyed, so a frame never walks the scene. Main thread only.
#include <vector>

namespace mv {

class Camera;
class CanvasDrawSource;
class Renderer;

class RenderSources {
public:
    static void AddRenderer(Renderer* r);
    static void RemoveRenderer(Renderer* r);
    static const std::vector<Renderer*>& Renderers();

    static void AddCamera(Camera* c);
    static void RemoveCamera(Camera* c);
    // In the order they were enabled.
    static const std::vector<Camera*>& Cameras();

    static void AddCanvas(CanvasDrawSource* c);
    static void RemoveCanvas(CanvasDrawSource* c);
    // In the order they registered.
    static const std::vector<CanvasDrawSource*>& Canvases();

    static void Reset();
};

}  // namespace mv
