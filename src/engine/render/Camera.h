#pragma once
// A camera draws the renderers whose object layer is in its culling mask, from
// its transform (looking along +z, y up), orthographic or perspective, into the
// screen or a render texture, within its viewport rect. Cameras draw in order of
// depth (render-texture cameras first). A disabled camera draws only when asked
// (Render). Screen points are pixels from the bottom-left; viewport points are
// 0..1 of the camera's rect; z is the distance in front of the camera.
// Main thread only.
#include <vector>

#include "engine/core/Component.h"
#include "engine/render/RenderTypes.h"
#include "engine/render/Texture.h"

namespace mv {

enum class CameraClearFlags : uint8_t { Skybox = 1, SolidColor = 2, Depth = 3, Nothing = 4 };

class Camera : public Component {
public:
    MV_CLASS(Camera, Component)
    ~Camera() override;

    bool orthographic = false;
    float orthographicSize = 5;  // half the view's height in world units
    float fieldOfView = 60;      // vertical, degrees
    float nearClipPlane = 0.3f;
    float farClipPlane = 1000;
    float depth = 0;
    int cullingMask = -1;
    CameraClearFlags clearFlags = CameraClearFlags::Skybox;
    Color backgroundColor{0.19f, 0.3f, 0.47f, 0};
    Rect rect{0, 0, 1, 1};
    Handle<RenderTexture> targetTexture;

    // The first enabled camera tagged "MainCamera"; null when none.
    static Camera* main();
    static std::vector<Camera*> allCameras();
    static int allCamerasCount();

    // The target's size (the screen's, or the render texture's).
    int targetWidth() const;
    int targetHeight() const;
    RectInt pixelRect() const;
    int pixelWidth() const { return pixelRect().width; }
    int pixelHeight() const { return pixelRect().height; }
    float aspect() const;

    Matrix4x4 worldToCameraMatrix() const;
    Matrix4x4 projectionMatrix() const;

    Vector3 WorldToScreenPoint(Vector3 world) const;
    Vector3 ScreenToWorldPoint(Vector3 screen) const;
    Vector3 WorldToViewportPoint(Vector3 world) const;
    Vector3 ViewportToWorldPoint(Vector3 viewport) const;
    Vector3 ScreenToViewportPoint(Vector3 screen) const;
    Vector3 ViewportToScreenPoint(Vector3 viewport) const;

    // Draws this camera now (enabled or not) through the installed backend.
    void Render();

protected:
    void OnEnable() override;
    void OnDisable() override;
};

}  // namespace mv
