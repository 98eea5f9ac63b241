/*
 * Converts points between world, viewport and screen space, and keeps the list of enabled cameras
 * in RenderSources up to date. Sizes flow one way: the target's size and rect give pixelRect,
 * which gives aspect, which shapes both projectionMatrix and ViewportToWorldPoint. World and
 * screen points convert by way of viewport space, so the two directions must stay exact inverses
 * there. OnEnable adds the camera to the list that main and allCameras read; OnDisable and the
 * destructor take it out.
 */
#include "engine/render/Camera.h"

#include <algorithm>
#include <cmath>

#include "engine/core/GameObject.h"
#include "engine/core/Screen.h"
#include "engine/core/Transform.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderSources.h"

namespace mv {

void Camera::Declare(TypeBuilder<Camera>& t) {
    t.Module("Engine")
        .Field("orthographic", &Camera::orthographic)
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Field("nearClipPlane", &Camera::nearClipPlane)
        .Field("farClipPlane", &Camera::farClipPlane)
        .Field("depth", &Camera::depth)
        .Field("cullingMask", &Camera::cullingMask)
        .Field("clearFlags", &Camera::clearFlags)
        .Field("backgroundColor", &Camera::backgroundColor)
        .Field("targetTexture", &Camera::targetTexture)
        // Rects travel as (x, y, width, height).
        .Property("rect", [](Camera& c) { return Vector4{c.rect.x, c.rect.y, c.rect.width, c.rect.height}; },
                  [](Camera& c, Vector4 v) { c.rect = {v.x, v.y, v.z, v.w}; })
        .Property("pixelWidth", &Camera::pixelWidth)
        .Property("pixelHeight", &Camera::pixelHeight)
        .Property("aspect", &Camera::aspect)
        .StaticProperty("main", [] { return Camera::main(); })
        .StaticProperty("allCameras", [] { return Camera::allCameras(); })
        .StaticProperty("allCamerasCount", [] { return Camera::allCamerasCount(); })
        .Method("WorldToScreenPoint", &Camera::WorldToScreenPoint)
        .Method("ScreenToWorldPoint", &Camera::ScreenToWorldPoint)
        .Method("WorldToViewportPoint", &Camera::WorldToViewportPoint)
        .Method("ViewportToWorldPoint", &Camera::ViewportToWorldPoint)
        .Method("ScreenToViewportPoint", &Camera::ScreenToViewportPoint)
        .Method("ViewportToScreenPoint", &Camera::ViewportToScreenPoint)
        .Method("Render", &Camera::Render)
        .Enum<CameraClearFlags>("CameraClearFlags", {{"Skybox", CameraClearFlags::Skybox},
                                                     {"SolidColor", CameraClearFlags::SolidColor},
                                                     {"Depth", CameraClearFlags::Depth},
                                                     {"Nothing", CameraClearFlags::Nothing}});
}

Camera* Camera::main() {
    // When several cameras carry the tag, the order of the RenderSources list decides which one
    // wins.
    for (Camera* c : RenderSources::Cameras())
        if (c->gameObject() && c->gameObject()->tag() == "MainCamera") return c;
    return nullptr;
}

std::vector<Camera*> Camera::allCameras() { return RenderSources::Cameras(); }
int Camera::allCamerasCount() { return static_cast<int>(RenderSources::Cameras().size()); }

int Camera::targetWidth() const {
    // The handle is read on each call, so assigning or clearing targetTexture changes the sizes,
    // the aspect and the projection at once.
    const RenderTexture* rt = targetTexture.Get();
    return rt ? rt->width() : Screen::width;
}
int Camera::targetHeight() const {
    const RenderTexture* rt = targetTexture.Get();
    return rt ? rt->height() : Screen::height;
}

// Rounds the two edges and subtracts, rather than rounding the width, so neighbouring rects leave
// no gap or overlap. On a 101 pixel wide target, the left half ends at 50.5, rounded to 51, and is
// 51 wide; the right half starts at 51 and is 50 wide. Parts of the rect outside 0..1 are cut off,
// and a negative size becomes 0.
RectInt Camera::pixelRect() const {
    float w = static_cast<float>(targetWidth()), h = static_cast<float>(targetHeight());
    float x0 = Mathf::Clamp01(rect.x), y0 = Mathf::Clamp01(rect.y);
    float x1 = Mathf::Clamp01(rect.x + rect.width), y1 = Mathf::Clamp01(rect.y + rect.height);
    int px = static_cast<int>(std::lround(x0 * w)), py = static_cast<int>(std::lround(y0 * h));
    return {px, py, std::max(0, static_cast<int>(std::lround(x1 * w)) - px), std::max(0, static_cast<int>(std::lround(y1 * h)) - py)};
}

float Camera::aspect() const {
    RectInt r = pixelRect();
    // An empty viewport reports 1, which keeps the division and the projections free of a zero
    // height.
    return r.height > 0 ? static_cast<float>(r.width) / static_cast<float>(r.height) : 1.0f;
}

namespace {
// The transform's scale is left out, so scaling a camera's object does not stretch its view.
Matrix4x4 CameraToWorld(const Camera& c) {
    const Transform* t = c.transform();
    return t ? Matrix4x4::TRS(t->position(), t->rotation(), Vector3::One()) : Matrix4x4::Identity();
}
}  // namespace

Matrix4x4 Camera::worldToCameraMatrix() const {
    // Camera space looks down -z, as the projections expect; the world looks along +z.
    return Matrix4x4::Scale({1, 1, -1}) * CameraToWorld(*this).Inverse();
}

Matrix4x4 Camera::projectionMatrix() const {
    float a = aspect();
    if (orthographic)
        return Matrix4x4::Ortho(-orthographicSize * a, orthographicSize * a, -orthographicSize, orthographicSize,
                                nearClipPlane, farClipPlane);
    return Matrix4x4::Perspective(fieldOfView, a, nearClipPlane, farClipPlane);
}

Vector3 Camera::WorldToViewportPoint(Vector3 w) const {
    Matrix4x4 v = worldToCameraMatrix();
    Vector3 cam = v.MultiplyPoint3x4(w);
    Vector4 clip = projectionMatrix() * Vector4{cam.x, cam.y, cam.z, 1};
    // A clip w near zero puts the point at viewport 0.5, 0.5 instead of dividing by zero. The
    // returned z is the view distance, not a depth buffer value, and is negative behind the
    // camera.
    float iw = std::fabs(clip.w) > 1e-12f ? 1.0f / clip.w : 0.0f;
    return {clip.x * iw * 0.5f + 0.5f, clip.y * iw * 0.5f + 0.5f, -cam.z};
}

// Undoes WorldToViewportPoint without inverting the projection. The local point keeps z positive
// in front, so it goes through CameraToWorld directly, without the z flip of worldToCameraMatrix.
Vector3 Camera::ViewportToWorldPoint(Vector3 vp) const {
    float nx = vp.x * 2 - 1, ny = vp.y * 2 - 1, z = vp.z;
    Vector3 local;
    if (orthographic) {
        local = {nx * orthographicSize * aspect(), ny * orthographicSize, z};
    } else {
        // The view's half height at distance 1, which grows with z. With a 90 degree field of view
        // k is 1, so at aspect 2 the viewport point (1, 0.5, 10) becomes local (20, 0, 10). At z =
        // 0 every point collapses onto the camera's position.
        float k = std::tan(fieldOfView * Mathf::Deg2Rad * 0.5f);
        local = {nx * k * aspect() * z, ny * k * z, z};
    }
    return CameraToWorld(*this).MultiplyPoint3x4(local);
}

Vector3 Camera::ViewportToScreenPoint(Vector3 vp) const {
    RectInt r = pixelRect();
    return {r.x + vp.x * r.width, r.y + vp.y * r.height, vp.z};
}

// An empty viewport gives 0 on that axis instead of a division by zero. With a rect starting at
// pixel 400 and 400 wide, x = 600 becomes 0.5.
Vector3 Camera::ScreenToViewportPoint(Vector3 s) const {
    RectInt r = pixelRect();
    return {r.width ? (s.x - r.x) / r.width : 0, r.height ? (s.y - r.y) / r.height : 0, s.z};
}

Vector3 Camera::WorldToScreenPoint(Vector3 w) const { return ViewportToScreenPoint(WorldToViewportPoint(w)); }
Vector3 Camera::ScreenToWorldPoint(Vector3 s) const { return ViewportToWorldPoint(ScreenToViewportPoint(s)); }

void Camera::Render() { Graphics::RenderCamera(this); }

// Keeps the list from holding a dead pointer. It may follow an OnDisable, so RemoveCamera can be
// called for a camera that is already out.
Camera::~Camera() { RenderSources::RemoveCamera(this); }

void Camera::OnEnable() { RenderSources::AddCamera(this); }
void Camera::OnDisable() { RenderSources::RemoveCamera(this); }

}  // namespace mv
